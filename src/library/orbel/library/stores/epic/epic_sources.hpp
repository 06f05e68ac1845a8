#pragma once
// The four sources of the Epic scan, each adding to one scan's records; for
// the scan itself (scan_epic_games) and its tests.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "orbel/base/json.hpp"
#include "orbel/library/stores/scan_log.hpp"
#include "orbel/library/stores/store_game.hpp"

namespace orbel::epic {

// What the launcher's game addresses begin with.
inline constexpr std::string_view kEpicLaunchPrefix = "com.epicgames.launcher://apps/";

// One call of scan_epic_games: its records so far and the lower-cased
// AppNames they carry.
struct EpicScan {
  std::vector<StoreGame> games;
  std::unordered_set<std::string> seen;

  // True the first time an AppName (in any case) is met.
  bool first_sight(std::string_view app_name);
};

// A JSON document of the launcher's (parse_json_bytes), read from a file of
// at most 64 MiB; none when it cannot be read or is no JSON.
std::optional<Json> read_json_file(std::string_view windows_path);
std::optional<Json> read_native_json_file(const std::filesystem::path& native);

// A member as the launcher's files give texts: the string trimmed, "" for
// anything else.
std::string json_text(const Json& object, std::string_view key);

// The folders of `candidates` that exist, the first of each normalize_dir
// kept, in their order.
std::vector<std::string> distinct_existing_folders(const std::vector<std::string>& candidates);

template <class... Args>
void log_line(fmt::format_string<Args...> format, Args&&... args) {
  push_scan_log(fmt::format(format, std::forward<Args>(args)...));
}

void scan_launcher_manifests(EpicScan& scan);  // the launcher's ".item" files
void scan_launcher_installed(EpicScan& scan);  // "LauncherInstalled.dat"
void scan_egstore_folders(EpicScan& scan);     // game folders holding ".egstore"
void scan_epic_shortcuts(EpicScan& scan);      // the launcher's ".url" shortcuts

}  // namespace orbel::epic
