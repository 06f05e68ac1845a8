#pragma once
// Which catalogue project type holds mods for a store game.

#include <optional>
#include <string_view>

namespace orbel {

// "gtav_legacy", "gtav_enhanced", "rdr2_sp", "gtaiv", "fallout",
// "minecraft_mod" or "fortnite_island"; none for other games. `id` is the
// store's own id (Steam app id, Epic AppName, registry key name): Steam's
// known app ids decide before the name does.
std::optional<std::string_view> mod_type_for(std::string_view store, std::string_view id, std::string_view name);

}  // namespace orbel
