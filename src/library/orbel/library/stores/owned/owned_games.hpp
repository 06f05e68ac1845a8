#pragma once
// Games owned on Steam or the Epic Games store but not installed.

#include <string>
#include <vector>

#include "orbel/base/json.hpp"
#include "orbel/library/stores/store_game.hpp"

namespace orbel {

// The owned games as the page gets them ({cover, header, id, install_url,
// name, store}); also sets the installed Steam games' `workshop` flags. None
// yet: Steam's and Epic's caches are not read so far, and the flags stay.
std::vector<Json> scan_owned_games(std::vector<StoreGame>& installed, const std::vector<std::string>& epic_dirs);

}  // namespace orbel
