#pragma once
// Fortnite's cover, picked from the pictures of its own content cache.

#include <vector>

#include "orbel/library/stores/store_game.hpp"

namespace orbel {

// Gives the first Fortnite record without a cover (in list order) the best
// art picture of the cache's latest day, as "local:fortnite/<file>": at
// least 1200 × 600 and at most three heights wide, scored by its area and
// the keywords of its address; the sizes come from the pictures' headers.
// Leaves the list as it is when nothing qualifies.
void set_fortnite_cover(std::vector<StoreGame>& games);

}  // namespace orbel
