#pragma once
// Signing in and out: by password or by device code, the session token kept in
// the credential store and the signed-in user in the settings.

#include <optional>
#include <string>
#include <string_view>

#include "orbel/base/json.hpp"
#include "orbel/base/utf8.hpp"  // trim_unicode_space

namespace orbel {

// The address the device sign-in may open in the browser: only an http or
// https address; none for anything else the site might send.
std::optional<std::string> openable_verify_url(const Json& value);

}  // namespace orbel
