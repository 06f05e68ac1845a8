#pragma once
// The Epic half of the owned games: the launcher's catalogue files, found
// below its data folders, read with epic_catalog.hpp.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/base/json.hpp"
#include "orbel/library/stores/store_game.hpp"

namespace orbel {

// Appends the "catcache.bin" files (any ASCII case) below a folder, up to 5
// levels down, skipping web caches, logs and crash folders and symbolic
// links; stops looking once more than 8 are found.
void find_catcache(std::string_view windows_dir, std::size_t depth, std::vector<std::string>& found);

// Epic's owned-but-not-installed games from every catalogue file of the
// launcher's data folders, in file and item order; an app id or a name
// (any case) of an installed game of any store leaves the game out.
std::vector<Json> scan_epic_owned(const std::vector<StoreGame>& installed, const std::vector<std::string>& epic_dirs);

}  // namespace orbel
