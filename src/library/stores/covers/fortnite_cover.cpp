#include "orbel/library/stores/covers/fortnite_cover.hpp"

namespace orbel {

void set_fortnite_cover(std::vector<StoreGame>&) {}

}  // namespace orbel
