#pragma once
// Games installed through the Epic Games launcher.

#include <string>
#include <vector>

#include "orbel/library/stores/store_game.hpp"

namespace orbel {

// The Epic records; none yet: the launcher's files are not read so far.
std::vector<StoreGame> scan_epic_games();

// The Epic launcher's data folders (Windows path texts); none yet.
std::vector<std::string> epic_data_dir();

}  // namespace orbel
