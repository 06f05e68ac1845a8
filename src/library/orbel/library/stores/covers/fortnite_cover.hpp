#pragma once
// Fortnite's cover, picked from the pictures of its own content cache.

#include <vector>

#include "orbel/library/stores/store_game.hpp"

namespace orbel {

// Gives the first Fortnite record without a cover a picture of the cache;
// leaves the list as it is yet: the cache is not read so far.
void set_fortnite_cover(std::vector<StoreGame>& games);

}  // namespace orbel
