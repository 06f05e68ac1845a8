// Epic games found by their folders: every game the launcher installs
// carries a ".egstore" folder with its manifests, which outlive the
// launcher's own lists (a reinstalled launcher, a library moved by hand).

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/ranges.h>

#include "orbel/base/ascii.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/library/stores/epic/epic_games.hpp"
#include "orbel/library/stores/epic/epic_manifest.hpp"
#include "orbel/library/stores/epic/epic_sources.hpp"
#include "orbel/library/stores/store_text.hpp"
#include "orbel/library/windows_path.hpp"

namespace orbel::epic {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInstallLocationKey = "DefaultAppInstallLocation=";
constexpr std::string_view kSettingsFile = R"(EpicGamesLauncher\Saved\Config\Windows\GameUserSettings.ini)";
// Each entry is joined to every drive root returned by drive_roots().
constexpr std::array<std::string_view, 5> kDriveFolders{"Epic Games", R"(Program Files\Epic Games)",
                                                        R"(Games\Epic Games)", "EpicGames", R"(Jeux\Epic Games)"};

struct EgstoreFile {
  fs::path native;
  std::string relative;  // below ".egstore", "\" between folder and file
};

// Where the launcher installs games: its setting, beside the games already
// found, and the usual places on every drive.
std::vector<std::string> library_folders(const EpicScan& scan) {
  // Candidates in order: the launcher's setting, the parents of games already in the scan, folders
  // under three environment variables, then the drive folders. distinct_existing_folders decides
  // the final list.
  std::vector<std::string> candidates;
  if (const auto local = windows_env_text("LOCALAPPDATA")) {
    if (const auto bytes = read_store_file(windows_join(*local, kSettingsFile))) {
      const std::string text = utf8_lossy(*bytes);
      std::string_view rest = text;
      while (!rest.empty()) {
        const auto end = rest.find('\n');
        // Each line is trimmed, so a CRLF file's carriage returns do not end up in the path; every
        // line with the key is taken, not only the first.
        const std::string line = trim_unicode_space(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.starts_with(kInstallLocationKey)) continue;
        if (std::string folder = trim_unicode_space(std::string_view(line).substr(kInstallLocationKey.size()));
            !folder.empty()) {
          candidates.push_back(std::move(folder));
        }
      }
    }
  }
  for (const auto& game : scan.games) {
    // "D:\Games\Epic\Fortnite" adds "D:\Games\Epic"; only games already in scan when this runs
    // contribute.
    if (auto parent = windows_parent(game.install_dir); parent && !parent->empty()) candidates.push_back(*parent);
  }
  for (const char* variable : {"USERPROFILE", "ProgramFiles", "ProgramFiles(x86)"}) {
    if (const auto base = windows_env_text(variable)) candidates.push_back(windows_join(*base, "Epic Games"));
  }
  for (const auto& root : drive_roots()) {
    for (const auto folder : kDriveFolders) candidates.push_back(windows_join(root, folder));
  }
  return distinct_existing_folders(candidates);
}

// The folder's own files in listing order, then those of its subfolders, the
// last listed subfolder first; one level down only.
std::vector<EgstoreFile> egstore_files(const std::string& egstore) {
  // With a.manifest at the top and subfolders X then Y in listing order, the files come out as
  // a.manifest, then Y's, then X's.
  std::vector<EgstoreFile> files;
  const auto entries = list_store_entries(egstore);
  if (!entries) return files;
  std::vector<const StoreFolderEntry*> subfolders;
  for (const auto& entry : *entries) {
    std::error_code ec;
    // Status follows links. An entry whose status fails is neither file nor folder and is left
    // out.
    const auto status = fs::status(entry.native, ec);
    if (fs::is_regular_file(status)) {
      files.push_back({entry.native, entry.name});
    } else if (fs::is_directory(status)) {
      subfolders.push_back(&entry);
    }
  }
  for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
    const auto inner = list_store_entries(windows_join(egstore, (*it)->name));
    if (!inner) continue;
    for (const auto& entry : *inner) {
      std::error_code ec;
      if (fs::is_regular_file(entry.native, ec)) files.push_back({entry.native, windows_join((*it)->name, entry.name)});
    }
  }
  return files;
}

struct Identified {
  EpicIdentity identity;
  std::string_view source;  // "mancpn", "manifest" or "dossier"
  std::optional<std::string> launch_exe;
};

// The first .mancpn in file order with a non-empty AppName wins; its catalog fields may still be
// empty.
std::optional<Identified> identify_from_mancpn(const std::vector<EgstoreFile>& files) {
  for (const auto& file : files) {
    if (!has_extension(file.relative, "mancpn")) continue;
    const auto doc = read_native_json_file(file.native);
    if (!doc) continue;
    std::string app = json_text(*doc, "AppName");
    if (app.empty()) continue;
    return Identified{{std::move(app), json_text(*doc, "CatalogNamespace"), json_text(*doc, "CatalogItemId")},
                      "mancpn",
                      std::nullopt};
  }
  return std::nullopt;
}

// The largest manifest is the game's; the small ones belong to its add-ons.
std::optional<Identified> identify_from_manifest(const std::vector<EgstoreFile>& files) {
  std::vector<std::pair<std::uintmax_t, const EgstoreFile*>> manifests;
  for (const auto& file : files) {
    if (!has_extension(file.relative, "manifest")) continue;
    std::error_code ec;
    const auto size = fs::file_size(file.native, ec);
    // A size that cannot be read counts as 0 and sorts last; stable_sort keeps listing order among
    // equal sizes.
    manifests.emplace_back(ec ? 0 : size, &file);
  }
  std::stable_sort(manifests.begin(), manifests.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [size, file] : manifests) {
    // Read only what the size allows: a huge file is never loaded.
    const auto bytes = read_native_store_file(file->native, kMaxEpicManifestBytes);
    if (!bytes) continue;
    // The first manifest that parses decides, with empty catalog fields, which read_game_folder
    // may then fill for Fortnite.
    if (auto manifest = read_egstore_manifest(*bytes)) {
      return Identified{{std::move(manifest->app_name), "", ""}, "manifest", std::move(manifest->launch_exe)};
    }
  }
  return std::nullopt;
}

void read_game_folder(EpicScan& scan, const std::string& folder) {
  const std::string folder_name = windows_file_name(folder);
  // Compared in ASCII uppercase, so "ue_5.3" is skipped too.
  if (to_upper_ascii(folder_name).starts_with("UE_")) {
    log_line("  {} : moteur Unreal ignoré", folder);
    return;
  }
  const auto files = egstore_files(windows_join(folder, ".egstore"));
  std::vector<std::string_view> relative;
  for (const auto& file : files) relative.push_back(file.relative);

  auto found = identify_from_mancpn(files);
  if (!found) found = identify_from_manifest(files);
  // The folder name becomes the app name as a last resort, so nothing is found only when that name
  // is empty.
  if (!found && !folder_name.empty()) found = Identified{{folder_name, "", ""}, "dossier", std::nullopt};
  if (!found) {
    log_line("  {} : .egstore illisible ({})", folder, fmt::join(relative, ", "));
    return;
  }
  EpicIdentity& id = found->identity;
  // Fortnite's identity is checked by app name, then by folder name, and replaces all three fields
  // when found.
  if (id.catalog_namespace.empty()) {
    auto fortnite = is_fortnite_app(id.app_name);
    if (!fortnite) fortnite = is_fortnite_app(folder_name);
    if (fortnite) id = std::move(*fortnite);
  }
  // When first_sight returns false, the game is neither logged nor added.
  if (!scan.first_sight(id.app_name)) return;
  const std::string exe = found->launch_exe && !found->launch_exe->empty()
                              ? fmt::format(" exe : {}", *found->launch_exe)
                              : "";
  log_line("  {} trouvé via .egstore/{} ({}) [{}]{}", id.app_name, found->source, folder, fmt::join(relative, ", "),
           exe);
  scan.games.push_back(epic_store_game(id.app_name, folder_name, folder, id.catalog_namespace, id.catalog_item_id, 0));
}

}  // namespace

void scan_egstore_folders(EpicScan& scan) {
  // Computed once, so games added during this scan add no library folders.
  const auto libraries = library_folders(scan);
  log_line("Dossiers de jeux Epic parcourus : {}",
           libraries.empty() ? "aucun" : fmt::format("{}", fmt::join(libraries, " ; ")));
  for (const auto& library : libraries) {
    const auto entries = list_store_entries(library);
    if (!entries) continue;
    for (const auto& entry : *entries) {
      const std::string folder = windows_join(library, entry.name);
      // Only direct children of each library are examined; entries without a ".egstore" store
      // folder are passed over.
      if (is_store_dir(windows_join(folder, ".egstore"))) read_game_folder(scan, folder);
    }
  }
}

}  // namespace orbel::epic
