#pragma once
// What the page sees of the settings: the slot folders expanded into one entry
// per game slot, the games folder resolved, and per FTP server whether a
// password is stored (never the password).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/base/json.hpp"
#include "orbel/core/settings.hpp"

namespace orbel {

Json settings_view(const Settings& settings);

// "Enhanced"/"Legacy" for the GTA V slots, the game's name for `fallout`,
// from the executables the folder holds; none for other keys.
std::optional<std::string> slot_edition(std::string_view key, const std::filesystem::path& folder);

// The slot's other detected folders that fit it, each {path, edition}; the
// current folder is left out whatever its letter case.
Json slot_alternatives(std::string_view key, const std::optional<std::string>& path,
                       const std::map<std::string, std::vector<std::string>>& detected);

// True when the path's metadata can be read (file or folder).
bool path_exists(const std::filesystem::path& path);

}  // namespace orbel
