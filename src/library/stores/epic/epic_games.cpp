// The Epic scan, its records, the launcher's data folders and the two
// sources the launcher writes itself: its ".item" manifests and
// "LauncherInstalled.dat".

#include "orbel/library/stores/epic/epic_games.hpp"

#include <algorithm>
#include <array>

#include "orbel/base/ascii.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/library/programs/installed_apps.hpp"
#include "orbel/library/stores/epic/epic_manifest.hpp"
#include "orbel/library/stores/epic/epic_sources.hpp"
#include "orbel/library/stores/mod_type.hpp"
#include "orbel/library/stores/store_text.hpp"
#include "orbel/library/windows_path.hpp"

namespace orbel {
namespace epic {
namespace {

// Appended after the launch target in epic_store_game, so each launch URL is the launch prefix,
// then the target, then this query.
constexpr std::string_view kLaunchQuery = "?action=launch&silent=true";
// read_installation drops app names that start with this prefix; the check is case-sensitive.
constexpr std::string_view kEnginePrefix = "UE_";
// Last candidate in epic_data_dir, after the registry and environment ones, so it counts only when
// no earlier candidate normalizes to the same folder.
constexpr std::string_view kDefaultDataDir = R"(C:\ProgramData\Epic\EpicGamesLauncher\Data)";

// Read in this order by epic_data_dir, so a path from the WOW6432Node key comes before one from
// the plain key.
constexpr std::array<std::string_view, 2> kLauncherKeys{R"(SOFTWARE\WOW6432Node\Epic Games\EpicGamesLauncher)",
                                                        R"(SOFTWARE\Epic Games\EpicGamesLauncher)"};

// Only string elements count; numbers, objects or nulls in the array never match, and the
// comparison ignores ASCII case.
bool has_category(const Json& categories, std::string_view name) {
  return std::any_of(categories.begin(), categories.end(), [&](const Json& c) {
    return c.is_string() && equals_ascii_ci(c.get_ref<const std::string&>(), name);
  });
}

// Engines, plugins and add-ons share the launcher's list with the games; a
// game may carry one of those categories too.
bool engine_or_plugin(const Json& item) {
  const Json* categories = get_array(item, "AppCategories");
  // A missing or empty category list, or any "games" entry, keeps the item, so a game that also
  // carries "plugins" is still listed.
  if (categories == nullptr || categories->empty() || has_category(*categories, "games")) return false;
  return has_category(*categories, "engines") || has_category(*categories, "plugins") ||
         has_category(*categories, "addons");
}

void read_item(EpicScan& scan, const StoreFolderEntry& entry) {
  const std::string& label = entry.name;
  const auto item = read_native_json_file(entry.native);
  if (!item) {
    log_line("  {} : illisible (JSON)", label);
    return;
  }
  const std::string app = json_text(*item, "AppName");
  const std::string location = json_text(*item, "InstallLocation");
  const Json* incomplete = find_member(*item, "bIsIncompleteInstall");
  // Only a JSON true rejects the item; a missing key, false or any other value lets it through.
  if (app.empty() || location.empty() || (incomplete != nullptr && *incomplete == true)) {
    log_line("  {} : ignoré (AppName « {} », dossier « {} », incomplet : {})", label, app, location,
             incomplete != nullptr ? dump_compact(*incomplete) : "null");
    return;
  }
  const std::string main_game = json_text(*item, "MainGameAppName");
  // A MainGameAppName equal to the item's own AppName, ignoring ASCII case, marks the base game
  // itself; any other non-empty value marks content for another game.
  if (!main_game.empty() && !equals_ascii_ci(main_game, app)) {
    log_line("  {} : {} ignoré (DLC de {})", label, app, main_game);
    return;
  }
  if (engine_or_plugin(*item)) {
    log_line("  {} : {} ignoré (moteur / plugin)", label, app);
    return;
  }
  if (!is_store_dir(location)) {
    log_line("  {} : {} ignoré, dossier absent : {}", label, app, location);
    return;
  }
  // The name is claimed only after every filter has passed, so a rejected item never keeps a later
  // source from adding the same app.
  if (!scan.first_sight(app)) return;
  std::string name = json_text(*item, "DisplayName");
  // Without a DisplayName, the name comes from windows_file_name of the install folder.
  if (name.empty()) name = windows_file_name(location);
  log_line("  {} : {} trouvé ({})", label, app, location);
  // InstallSize becomes 0 when it is missing or get_u64 cannot read it.
  scan.games.push_back(epic_store_game(app, name, location, json_text(*item, "CatalogNamespace"),
                                       json_text(*item, "CatalogItemId"), get_u64(*item, "InstallSize").value_or(0)));
}

void read_installation(EpicScan& scan, const Json& entry) {
  const std::string app = json_text(entry, "AppName");
  const std::string location = json_text(entry, "InstallLocation");
  // LauncherInstalled.dat entries carry no display name or size, so the name comes from the folder
  // and the size is 0.
  if (app.empty() || location.empty() || app.starts_with(kEnginePrefix)) return;
  // Lowercased first, so a path containing "\Engine\Plugins" in any letter case is dropped.
  if (unicode_lower(location).find(R"(\engine\plugins)") != std::string::npos) return;
  if (!is_store_dir(location) || !scan.first_sight(app)) return;
  log_line("  {} trouvé ({})", app, location);
  scan.games.push_back(epic_store_game(app, windows_file_name(location), location, json_text(entry, "NamespaceId"),
                                       json_text(entry, "ItemId"), 0));
}

}  // namespace

// Keys are lowercased, so "Fortnite" and "fortnite" count once; true only on the first call for a
// name.
bool EpicScan::first_sight(std::string_view app_name) { return seen.insert(unicode_lower(app_name)).second; }

std::optional<Json> read_json_file(std::string_view windows_path) {
  const auto bytes = read_store_file(windows_path);
  return bytes ? parse_json_bytes(*bytes) : std::nullopt;
}

std::optional<Json> read_native_json_file(const std::filesystem::path& native) {
  const auto bytes = read_native_store_file(native);
  return bytes ? parse_json_bytes(*bytes) : std::nullopt;
}

// A missing or non-text value gives an empty string, which callers treat as absent.
std::string json_text(const Json& object, std::string_view key) {
  return trim_unicode_space(get_text(object, key).value_or(""));
}

// Duplicates are found by normalize_dir before the existence check; the first spelling wins and
// input order is kept.
std::vector<std::string> distinct_existing_folders(const std::vector<std::string>& candidates) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& folder : candidates) {
    // Insertion into seen happens first, so a folder is marked as seen even when is_store_dir
    // rejects it.
    if (seen.insert(normalize_dir(folder)).second && is_store_dir(folder)) out.push_back(folder);
  }
  return out;
}

void scan_launcher_manifests(EpicScan& scan) {
  for (const auto& data_dir : epic_data_dir()) {
    const std::string folder = windows_join(data_dir, "Manifests");
    const auto entries = list_store_entries(folder);
    if (!entries) {
      // A folder that cannot be listed is logged and skipped; the remaining data folders are still
      // tried.
      log_line("Manifests Epic : {} → {}", folder, entries.error().message());
      continue;
    }
    log_line("Manifests Epic : {}", folder);
    for (const auto& entry : *entries) {
      if (has_extension(entry.name, "item")) read_item(scan, entry);
    }
  }
}

void scan_launcher_installed(EpicScan& scan) {
  for (const auto& path : read_launcher_installed()) {
    const auto doc = read_json_file(path);
    if (!doc) {
      log_line("LauncherInstalled.dat : absent ou illisible ({})", path);
      continue;
    }
    const Json* list = get_array(*doc, "InstallationList");
    // Logs 0 when the document has no InstallationList array.
    log_line("LauncherInstalled.dat : {} entrée(s)", list != nullptr ? list->size() : 0);
    if (list == nullptr) continue;
    for (const Json& entry : *list) read_installation(scan, entry);
  }
}

}  // namespace epic

// The order matters: first_sight lets the earliest source keep an app, so manifest data (display
// name, catalog ids, size) wins over the later sources for the same app.
std::vector<StoreGame> scan_epic_games() {
  epic::EpicScan scan;
  epic::scan_launcher_manifests(scan);
  epic::scan_launcher_installed(scan);
  epic::scan_egstore_folders(scan);
  epic::scan_epic_shortcuts(scan);
  return std::move(scan.games);
}

// Candidates come from the registry, then the environment, then the default path; duplicates are
// dropped by normalize_dir, keeping the first spelling.
std::vector<std::string> epic_data_dir() {
  std::vector<std::string> dirs;
  std::unordered_set<std::string> seen;
  const auto add = [&](std::string dir) {
    if (seen.insert(normalize_dir(dir)).second) dirs.push_back(std::move(dir));
  };
  for (const auto key : epic::kLauncherKeys) {
    // An empty or missing AppDataPath value is skipped.
    if (std::string path = reg_string(platform::Hive::LocalMachine, key, "AppDataPath"); !path.empty())
      add(std::move(path));
  }
  for (const char* variable : {"ProgramData", "ALLUSERSPROFILE"}) {
    if (const auto base = windows_env_text(variable)) add(windows_join(*base, R"(Epic\EpicGamesLauncher\Data)"));
  }
  add(std::string(epic::kDefaultDataDir));
  return dirs;
}

// Each data folder is taken two levels up, e.g. C:\ProgramData\Epic\EpicGamesLauncher\Data gives
// C:\ProgramData\Epic\UnrealEngineLauncher\LauncherInstalled.dat; a folder without two parents is
// skipped.
std::vector<std::string> read_launcher_installed() {
  std::vector<std::string> paths;
  for (const auto& dir : epic_data_dir()) {
    const auto parent = windows_parent(dir);
    const auto grandparent = parent ? windows_parent(*parent) : std::nullopt;
    if (!grandparent) continue;
    std::string path = windows_join(*grandparent, R"(UnrealEngineLauncher\LauncherInstalled.dat)");
    // Only a repeat of the last path is dropped, so the same file can appear twice when its data
    // folders were not adjacent.
    if (paths.empty() || paths.back() != path) paths.push_back(std::move(path));
  }
  return paths;
}

StoreGame epic_store_game(std::string_view app_name, std::string_view name, std::string_view install_dir,
                          std::string_view catalog_namespace, std::string_view catalog_item_id, std::uint64_t size) {
  StoreGame game;
  // The id is "epic:" followed by the app name as given, with its case kept.
  game.id = "epic:" + std::string(app_name);
  game.store = "epic";
  game.name = std::string(name);
  game.install_dir = std::string(install_dir);
  game.size = size;
  // With both catalog ids the target is "namespace:item:app", e.g. "abc", "def", "Foo" give
  // "abc:def:Foo"; if either id is empty, only the app name is used.
  std::string target = catalog_namespace.empty() || catalog_item_id.empty()
                           ? std::string(app_name)
                           : fmt::format("{}:{}:{}", catalog_namespace, catalog_item_id, app_name);
  game.launch = LaunchTarget::url(std::string(epic::kEpicLaunchPrefix) + target + std::string(epic::kLaunchQuery));
  // orbel_type is set only when mod_type_for returns a value.
  if (const auto type = mod_type_for("epic", app_name, name)) game.orbel_type = std::string(*type);
  return game;
}

std::optional<EpicIdentity> is_fortnite_app(std::string_view text) {
  std::string key = unicode_lower(text);
  // Spaces, underscores and hyphens are removed after lowercasing, so "Fortnite_Release-1" becomes
  // "fortniterelease1" and matches.
  std::erase_if(key, [](char c) { return c == ' ' || c == '_' || c == '-'; });
  if (key != "fortnite" && key != "fortnitegame" && !key.starts_with("fortniterelease")) return std::nullopt;
  // Every matching text gets this same fixed identity.
  return EpicIdentity{"Fortnite", "fn", "4fe75bbc5a674f4f9b356b5c90567da5"};
}

std::string epic_shortcut_install_dir(std::string_view exe) {
  const auto own_folder = windows_parent(exe);
  // An executable path with no parent folder gives an empty string.
  if (!own_folder) return {};
  // A folder right below "Epic Games" is the game's, however deep the
  // executable sits: looked for first, so that Game\Binaries\Win64 inside the
  // launcher's library gives Game and not the library itself.
  for (auto folder = own_folder; folder; folder = windows_parent(*folder)) {
    const auto parent = windows_parent(*folder);
    if (parent && equals_ascii_ci(windows_file_name(*parent), "Epic Games")) return *folder;
  }
  // Second rule: a "Binaries" folder two levels below the game's folder, e.g.
  // D:\Games\Foo\FooGame\Binaries\Win64\Foo.exe gives D:\Games\Foo.
  for (auto folder = own_folder; folder; folder = windows_parent(*folder)) {
    if (!equals_ascii_ci(windows_file_name(*folder), "Binaries")) continue;
    const auto project = windows_parent(*folder);
    const auto game = project ? windows_parent(*project) : std::nullopt;
    if (game) return *game;
  }
  // Without either pattern, the executable's own folder is used.
  return *own_folder;
}

}  // namespace orbel
