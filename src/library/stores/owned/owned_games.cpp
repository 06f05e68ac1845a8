#include "orbel/library/stores/owned/owned_games.hpp"

namespace orbel {

std::vector<Json> scan_owned_games(std::vector<StoreGame>&, const std::vector<std::string>&) { return {}; }

}  // namespace orbel
