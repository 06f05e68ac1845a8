#pragma once
// Stores whose games are found in the registry: GOG, Ubisoft Connect, and
// the EA app, the Blizzard launcher and Rockstar Games Launcher through the
// Uninstall keys.

#include <string>
#include <unordered_map>
#include <vector>

#include "orbel/library/stores/store_game.hpp"

namespace orbel {

// Each gives its store's records; none yet: the registry is not read so far.
std::vector<StoreGame> scan_gog_games();
std::vector<StoreGame> scan_ubisoft_games();
std::vector<StoreGame> scan_uninstall_games();

// normalize_dir of an install folder to its UninstallString; empty yet.
std::unordered_map<std::string, std::string> read_uninstall_commands();

}  // namespace orbel
