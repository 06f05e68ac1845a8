/*
 * Finds Steam library folders. Candidates come from the registry, the default install path, and
 * Steam or SteamLibrary on each drive root, plus every "path" listed in their libraryfolders.vdf
 * files. A folder is kept only when it holds a steamapps folder, once per path and in the order
 * found.
 */
#include "orbel/library/stores/steam/libraries.hpp"

#include <algorithm>
#include <filesystem>

#include <re2/re2.h>

#include "orbel/library/stores/store_text.hpp"
#include "orbel/library/windows_path.hpp"
#include "orbel/platform/drives.hpp"
#include "orbel/platform/registry.hpp"

namespace orbel {
namespace {

using platform::Hive;

// A registry path as Steam writes it ("c:/program files (x86)/steam"), with
// Windows separators; otherwise untouched (not trimmed).
std::optional<std::string> registry_folder(Hive hive, std::string_view key, std::string_view name) {
  auto value = platform::registry().value(hive, key, name);
  if (!value) return std::nullopt;
  auto text = value->text();
  if (!text) return std::nullopt;
  std::replace(text->begin(), text->end(), '/', '\\');
  return text;
}

// Each doubled backslash becomes one, as the library lists escape them: D:\\SteamLibrary becomes
// D:\SteamLibrary.
std::string single_backslashes(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return out;
}

}  // namespace

// Nothing is added when steamapps is missing or same_path matches an earlier entry, so the first
// spelling of a folder is kept.
void add_library_dir(std::string_view dir, std::vector<std::string>& list) {
  std::error_code ec;
  if (!std::filesystem::is_directory(platform::native_path(windows_join(dir, "steamapps")), ec)) return;
  for (const auto& known : list) {
    if (same_path(known, dir)) return;
  }
  list.emplace_back(dir);
}

std::vector<std::string> steam_libraries() {
  std::vector<std::string> candidates;
  for (auto found : {registry_folder(Hive::CurrentUser, R"(Software\Valve\Steam)", "SteamPath"),
                     registry_folder(Hive::LocalMachine, R"(SOFTWARE\WOW6432Node\Valve\Steam)", "InstallPath"),
                     registry_folder(Hive::LocalMachine, R"(SOFTWARE\Valve\Steam)", "InstallPath")}) {
    if (found) candidates.push_back(std::move(*found));
  }
  // The default folder is tried even when the registry names a Steam folder.
  candidates.emplace_back(R"(C:\Program Files (x86)\Steam)");
  for (const auto& root : drive_roots()) {
    candidates.push_back(root + "SteamLibrary");
    candidates.push_back(root + "Steam");
  }

  // Steam's library lists are read for their "path" entries only, wherever
  // they stand in the file.
  const RE2 path_entry(R"re("path"\s+"([^"]+)")re");
  std::vector<std::string> libraries;
  for (const auto& candidate : candidates) {
    add_library_dir(candidate, libraries);
    // Only the candidates' own lists are read; folders found in them are added, but their lists
    // are not opened.
    for (const char* list : {R"(steamapps\libraryfolders.vdf)", R"(config\libraryfolders.vdf)"}) {
      const auto text = read_store_text(windows_join(candidate, list));
      if (!text) continue;
      re2::StringPiece input(*text);
      std::string path;
      while (RE2::FindAndConsume(&input, path_entry, &path)) add_library_dir(single_backslashes(path), libraries);
    }
  }
  return libraries;
}

}  // namespace orbel
