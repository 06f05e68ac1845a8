#pragma once
// What the web client reads from and writes to the settings: the interface
// language and the signed-in user.

#include <expected>
#include <optional>
#include <string>

#include "orbel/base/json.hpp"
#include "orbel/core/error.hpp"

namespace orbel {

// The `lang` of the settings, read from the file on every call.
std::string settings_lang();
// The signed-in user kept in the settings; none when none.
std::optional<Json> settings_user();
// Load, set `user`, save; a file error gives `io_error`.
std::expected<void, CommandError> store_signed_in_user(std::optional<Json> user);

}  // namespace orbel
