#pragma once
// The games installed in Steam's libraries (their app manifests) and the play
// time Steam counted for them (every user's local configuration).

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orbel/library/stores/store_game.hpp"

namespace orbel {

struct SteamPlaytime {
  std::uint64_t minutes = 0;
  std::int64_t last_played = 0;  // Unix seconds
};

// App id to play time: of every user of every library, the highest minutes
// and the latest time.
using SteamPlaytimeMap = std::unordered_map<std::string, SteamPlaytime>;

SteamPlaytimeMap read_steam_playtime(const std::vector<std::string>& libraries);

// One record per fully installed game, in library order and, within a
// library, in the folder's listing order. Tools, runtimes and
// redistributables are left out.
std::vector<StoreGame> read_app_manifests(const std::vector<std::string>& libraries, const SteamPlaytimeMap& playtime);

// Steam entries that are tools rather than games (Proton, the Linux runtimes,
// redistributables, dedicated servers).
bool is_excluded_steam_app(std::string_view app_id, std::string_view name);

}  // namespace orbel
