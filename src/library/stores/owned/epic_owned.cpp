/*
 * Lists the games that the Epic launcher's catalogue caches show as owned but that are not
 * installed. scan_epic_owned gathers catcache.bin files from three places: each launcher folder's
 * Catalog subfolder, a bounded search below each folder's grandparent, and the LOCALAPPDATA
 * launcher folder. It drops duplicate paths ignoring case, then feeds every file through
 * decode_catalog, catalog_items and epic_owned_game with one shared set of app ids, so the first
 * file that lists an app wins. Results whose app id or name matches an installed game are removed.
 */
#include "orbel/library/stores/owned/epic_owned.hpp"

#include <filesystem>
#include <unordered_set>

#include "orbel/base/ascii.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/library/stores/owned/epic_catalog.hpp"
#include "orbel/library/stores/store_text.hpp"
#include "orbel/library/windows_path.hpp"

namespace orbel {
namespace {

// How deep below a start folder, and up to how many hits, catcache.bin is
// looked for.
constexpr std::size_t kMaxCatcacheDepth = 5;
constexpr std::size_t kMaxCatcacheHits = 8;

std::string_view without_epic_prefix(std::string_view id) {
  while (id.starts_with("epic:")) id.remove_prefix(5);
  return id;
}

}  // namespace

void find_catcache(std::string_view windows_dir, std::size_t depth, std::vector<std::string>& found) {
  // Depth counts from the start folder at 0; the hit limit is checked only on entry, so one folder
  // can still add several files past it.
  if (depth > kMaxCatcacheDepth || found.size() > kMaxCatcacheHits) return;
  const auto entries = list_store_entries(windows_dir);
  if (!entries) return;
  for (const auto& entry : *entries) {
    std::error_code ec;
    // symlink_status does not follow links, so a linked folder is not walked and a linked file is
    // not taken.
    const auto status = std::filesystem::symlink_status(entry.native, ec);
    if (ec) continue;
    if (status.type() == std::filesystem::file_type::directory) {
      const std::string lower = to_lower_ascii(entry.name);
      if (lower.starts_with("webcache") || lower == "logs" || lower == "crashes") continue;
      find_catcache(windows_join(windows_dir, entry.name), depth + 1, found);
    } else if (status.type() == std::filesystem::file_type::regular && equals_ascii_ci(entry.name, "catcache.bin")) {
      found.push_back(windows_join(windows_dir, entry.name));
    }
  }
}

std::vector<Json> scan_epic_owned(const std::vector<StoreGame>& installed, const std::vector<std::string>& epic_dirs) {
  std::unordered_set<std::string> installed_keys;
  std::unordered_set<std::string> installed_names;
  for (const auto& game : installed) {
    if (game.id.starts_with("epic:")) installed_keys.insert(unicode_lower(std::string_view(game.id).substr(5)));
    // Names of installed games from every store are kept, so an owned Epic game is hidden when any
    // installed game has the same name, ignoring case.
    installed_names.insert(unicode_lower(game.name));
  }

  std::vector<std::string> files;
  for (const auto& dir : epic_dirs) {
    std::string file = windows_join(dir, R"(Catalog\catcache.bin)");
    if (is_store_file(file)) files.push_back(std::move(file));
  }
  for (const auto& dir : epic_dirs) {
    const auto parent = windows_parent(dir);
    const auto grandparent = parent ? windows_parent(*parent) : std::nullopt;
    if (grandparent && !grandparent->empty()) find_catcache(*grandparent, 0, files);
  }
  if (const auto local = windows_env_text("LOCALAPPDATA"))
    find_catcache(windows_join(*local, "EpicGamesLauncher"), 0, files);
  std::unordered_set<std::string> seen_files;
  std::erase_if(files, [&](const std::string& file) { return !seen_files.insert(unicode_lower(file)).second; });

  std::vector<Json> games;
  std::unordered_set<std::string> seen_app_ids;
  for (const auto& file : files) {
    const auto bytes = read_store_file(file, kMaxCatalogBytes);
    if (!bytes) continue;
    const auto document = decode_catalog(*bytes);
    if (!document) continue;
    for (const Json* item : catalog_items(*document)) {
      if (auto game = epic_owned_game(*item, seen_app_ids)) games.push_back(std::move(*game));
    }
  }
  std::erase_if(games, [&](const Json& game) {
    return installed_keys.contains(unicode_lower(without_epic_prefix(game["id"].get_ref<const std::string&>()))) ||
           installed_names.contains(unicode_lower(game["name"].get_ref<const std::string&>()));
  });
  return games;
}

}  // namespace orbel
