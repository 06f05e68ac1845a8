#pragma once
// The Steam half of the owned games: the chosen user's owned app ids, the
// application information of the wanted ones (cached for the process), the
// installed games' workshop flags.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/base/json.hpp"
#include "orbel/library/stores/steam/appinfo.hpp"
#include "orbel/library/stores/store_game.hpp"

namespace orbel {

// The application information of the sorted `wanted` ids from the
// "appinfo.vdf" at a Windows path. A repeated call with the same file (path
// and write time to the nanosecond) and the same ids copies the last answer
// instead of reading the file again. Empty when the file cannot be read.
SteamAppInfoMap load_appinfo(std::string_view windows_path, const std::vector<std::uint32_t>& wanted);

// Steam's owned-but-not-installed games (ascending app id), with the
// installed games' `workshop` flags set; nothing, and the flags untouched,
// when no library holds "appcache\appinfo.vdf".
std::vector<Json> scan_steam_owned(std::vector<StoreGame>& installed);

}  // namespace orbel
