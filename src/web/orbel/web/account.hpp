#pragma once
// Signing in and out: by password or by device code, the session token kept in
// the credential store and the signed-in user in the settings.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orbel/base/json.hpp"

namespace orbel {

// The text without Unicode white space at either end.
std::string trim_unicode_space(std::string_view text);

// The address the device sign-in may open in the browser: only an http or
// https address; none for anything else the site might send.
std::optional<std::string> openable_verify_url(const Json& value);

// How the device sign-in opens the confirmation page; false when nothing
// opened it. None is set until the desktop opener is wired in, and then the
// page's own display of the user code is the only path.
using BrowserOpener = std::function<bool(const std::string& url)>;
void set_browser_opener(BrowserOpener opener);

}  // namespace orbel
