#include "orbel/library/stores/registry_stores/registry_stores.hpp"

namespace orbel {

std::vector<StoreGame> scan_gog_games() { return {}; }

std::vector<StoreGame> scan_ubisoft_games() { return {}; }

std::vector<StoreGame> scan_uninstall_games() { return {}; }

std::unordered_map<std::string, std::string> read_uninstall_commands() { return {}; }

}  // namespace orbel
