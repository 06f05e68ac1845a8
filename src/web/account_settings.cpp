#include "orbel/web/account_settings.hpp"

namespace orbel {

std::string settings_lang() { return {}; }
std::optional<Json> settings_user() { return std::nullopt; }
std::expected<void, CommandError> store_signed_in_user(std::optional<Json>) { return {}; }

}  // namespace orbel
