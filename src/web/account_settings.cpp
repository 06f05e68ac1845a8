/*
 * Reads the language and signed-in user from the settings, and writes the user back through
 * update_settings, passing on its error; storing nullopt clears the user.
 */
#include "orbel/web/account_settings.hpp"

#include "orbel/core/settings.hpp"

namespace orbel {

std::string settings_lang() { return load_settings().lang; }

std::optional<Json> settings_user() { return load_settings().user; }

std::expected<void, CommandError> store_signed_in_user(std::optional<Json> user) {
  auto saved = update_settings([&](Settings& s) -> std::expected<void, CommandError> {
    s.user = std::move(user);
    return {};
  });
  if (!saved) return std::unexpected(saved.error());
  return {};
}

}  // namespace orbel
