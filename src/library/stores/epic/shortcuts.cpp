// Epic games found by the Internet shortcuts the launcher puts on the
// desktop and in the Start menu ("com.epicgames.launcher://apps/…" with the
// game's executable as icon).

#include <fmt/ranges.h>

#include <system_error>

#include "orbel/base/utf8.hpp"
#include "orbel/library/programs/installed_apps.hpp"
#include "orbel/library/stores/epic/epic_games.hpp"
#include "orbel/library/stores/epic/epic_manifest.hpp"
#include "orbel/library/stores/epic/epic_sources.hpp"
#include "orbel/library/stores/store_text.hpp"
#include "orbel/library/windows_path.hpp"

namespace orbel::epic {
namespace {

namespace fs = std::filesystem;
using platform::Hive;

// Read under both the current-user and local-machine hives, with a different value name for each.
constexpr std::string_view kShellFolders = R"(Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders)";
// Joined under both APPDATA and ProgramData to reach the user's and the shared Start menu.
constexpr std::string_view kStartMenu = R"(Microsoft\Windows\Start Menu\Programs)";
// A shortcut is a few hundred bytes; nothing larger is read.
constexpr std::uintmax_t kMaxShortcutBytes = 8192;
// Shortcuts lie at most two folders below a root (Start menu\Vendor\Game).
constexpr int kMaxDepth = 2;

// Gathered from one ".url" file by read_shortcut.
struct Shortcut {
  std::string name;  // the ".url" file's name without its extension
  EpicIdentity identity;
  std::string icon;  // the game's executable
};

// Gathers candidate folders from the registry, the profile and the environment;
// distinct_existing_folders then drops duplicates and folders that do not exist.
std::vector<std::string> shortcut_folders() {
  std::vector<std::string> candidates;
  const auto add = [&](std::string folder) {
    // Empty registry values are skipped here; missing folders are dropped later.
    if (!folder.empty()) candidates.push_back(std::move(folder));
  };
  add(reg_string(Hive::CurrentUser, kShellFolders, "Desktop"));
  add(reg_string(Hive::CurrentUser, kShellFolders, "Programs"));
  add(reg_string(Hive::LocalMachine, kShellFolders, "Common Desktop"));
  add(reg_string(Hive::LocalMachine, kShellFolders, "Common Programs"));
  if (const auto profile = windows_env_text("USERPROFILE")) {
    add(windows_join(*profile, "Desktop"));
    // "Bureau" is the French name of the desktop folder, tried next to "Desktop".
    add(windows_join(*profile, "Bureau"));
    // OneDrive moves the desktop into its own folder ("OneDrive - Company").
    if (const auto entries = list_store_entries(*profile)) {
      for (const auto& entry : *entries) {
        // Any profile entry whose lowercased name starts with "onedrive" is tried; entries that
        // are not folders drop out at the existence check.
        if (!unicode_lower(entry.name).starts_with("onedrive")) continue;
        const std::string onedrive = windows_join(*profile, entry.name);
        add(windows_join(onedrive, "Desktop"));
        add(windows_join(onedrive, "Bureau"));
      }
    }
  }
  if (const auto public_dir = windows_env_text("PUBLIC")) add(windows_join(*public_dir, "Desktop"));
  if (const auto appdata = windows_env_text("APPDATA")) add(windows_join(*appdata, kStartMenu));
  if (const auto programdata = windows_env_text("ProgramData")) add(windows_join(*programdata, kStartMenu));
  return distinct_existing_folders(candidates);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not rescanned.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Empty parts are kept, e.g. "a::b" gives "a", "", "b" and "" gives one empty part, so the part
// count matches the number of separators plus one.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The game a shortcut names, when it is an Epic launch shortcut whose icon
// is an executable that exists.
std::optional<Shortcut> read_shortcut(std::string_view file_name, std::string_view text) {
  std::string url;
  std::string icon;
  // The "<=" bound reads a last line with no newline; for a repeated key, the later line wins.
  for (std::size_t start = 0; start <= text.size();) {
    const auto end = std::min(text.find('\n', start), text.size());
    // Trimming also removes the '\r' of CRLF line endings.
    const std::string line = trim_unicode_space(text.substr(start, end - start));
    start = end + 1;
    if (line.starts_with("URL=")) url = trim_unicode_space(std::string_view(line).substr(4));
    if (line.starts_with("IconFile=")) icon = trim_unicode_space(std::string_view(line).substr(9));
  }
  if (!url.starts_with(kEpicLaunchPrefix)) return std::nullopt;
  std::string target = url.substr(kEpicLaunchPrefix.size());
  // The query or fragment is cut off before the target is split.
  target.resize(std::min(target.find_first_of("?#"), target.size()));
  // A percent-encoded colon is decoded in either letter case, e.g. "abc%3Adef%3AFoo" becomes
  // "abc:def:Foo".
  target = replace_all(replace_all(std::move(target), "%3A", ":"), "%3a", ":");
  const auto parts = split(target, ':');
  Shortcut shortcut;
  if (parts.size() == 1) {
    shortcut.identity.app_name = parts[0];
  } else if (parts.size() == 3) {
    // In the three-part form the app name comes last: namespace, item id, app name.
    shortcut.identity = {parts[2], parts[0], parts[1]};
  } else {
    return std::nullopt;
  }
  // No AppName: no game to launch.
  if (shortcut.identity.app_name.empty() || shortcut.identity.app_name.size() > kMaxEpicAppNameBytes)
    return std::nullopt;

  // Quotes around the icon path are stripped from both ends.
  std::string_view exe = icon;
  while (exe.starts_with('"')) exe.remove_prefix(1);
  while (exe.ends_with('"')) exe.remove_suffix(1);
  if (!has_extension(exe, "exe")) return std::nullopt;
  shortcut.icon = std::string(exe);
  // The file name's last extension is removed; a name without a dot is kept whole.
  shortcut.name = std::string(file_name.substr(0, file_name.rfind('.')));
  if (!is_store_file(shortcut.icon)) {
    log_line("  raccourci Epic « {} » ignoré : icône introuvable ({})", shortcut.name, shortcut.icon);
    return std::nullopt;
  }
  log_line("  raccourci Epic « {} » → {}", shortcut.name, shortcut.identity.app_name);
  return shortcut;
}

// Walks each root depth-first with an explicit stack; roots are at depth 0 and subfolders are
// entered down to kMaxDepth.
std::vector<Shortcut> find_shortcuts(const std::vector<std::string>& roots) {
  std::vector<Shortcut> found;
  std::vector<std::pair<std::string, int>> stack;
  for (const auto& root : roots) stack.emplace_back(root, 0);
  while (!stack.empty()) {
    const auto [folder, depth] = std::move(stack.back());
    stack.pop_back();
    const auto entries = list_store_entries(folder);
    // A folder that cannot be listed is skipped without a log line.
    if (!entries) continue;
    for (const auto& entry : *entries) {
      std::error_code ec;
      // On a status error, the entry is not treated as a directory and falls through to the ".url"
      // check.
      const auto status = fs::status(entry.native, ec);
      if (fs::is_directory(status)) {
        if (depth < kMaxDepth) stack.emplace_back(windows_join(folder, entry.name), depth + 1);
        continue;
      }
      if (!has_extension(entry.name, "url")) continue;
      // Files that cannot be read are skipped.
      const auto bytes = read_native_store_file(entry.native, kMaxShortcutBytes);
      if (!bytes) continue;
      if (auto shortcut = read_shortcut(entry.name, utf8_lossy(*bytes))) found.push_back(std::move(*shortcut));
    }
  }
  return found;
}

}  // namespace

// Runs last in scan_epic_games, so a shortcut adds only apps that no earlier source found; the
// install folder comes from the icon's executable, and the size is 0.
void scan_epic_shortcuts(EpicScan& scan) {
  const auto folders = shortcut_folders();
  // Logs the number of folders searched and lists them, joined with " ; ".
  log_line("Raccourcis : {} dossier(s) parcourus ({})", folders.size(), fmt::join(folders, " ; "));
  for (auto& shortcut : find_shortcuts(folders)) {
    const EpicIdentity& id = shortcut.identity;
    if (!scan.first_sight(id.app_name)) continue;
    scan.games.push_back(epic_store_game(id.app_name, shortcut.name, epic_shortcut_install_dir(shortcut.icon),
                                         id.catalog_namespace, id.catalog_item_id, 0));
  }
}

}  // namespace orbel::epic
