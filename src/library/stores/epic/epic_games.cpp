#include "orbel/library/stores/epic/epic_games.hpp"

namespace orbel {

std::vector<StoreGame> scan_epic_games() { return {}; }

std::vector<std::string> epic_data_dir() { return {}; }

}  // namespace orbel
