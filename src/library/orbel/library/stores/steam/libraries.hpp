#pragma once
// Where Steam keeps games: its library folders, found from the registry, the
// usual install folders on every drive and Steam's own list of libraries.

#include <string>
#include <string_view>
#include <vector>

namespace orbel {

// The library folders (Windows path texts), in the order they were found,
// each once in the sense of same_path. Empty when there is no Steam.
std::vector<std::string> steam_libraries();

// Appends `dir` when it holds a folder "steamapps" and no folder of the list
// is the same_path of it.
void add_library_dir(std::string_view dir, std::vector<std::string>& list);

}  // namespace orbel
