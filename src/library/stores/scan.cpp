#include "orbel/library/stores/scan.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "orbel/base/utf8.hpp"
#include "orbel/library/stores/covers/fortnite_cover.hpp"
#include "orbel/library/stores/epic/epic_games.hpp"
#include "orbel/library/stores/registry_stores/registry_stores.hpp"
#include "orbel/library/stores/steam/libraries.hpp"
#include "orbel/library/stores/steam/steam_games.hpp"
#include "orbel/library/stores/store_playtime.hpp"
#include "orbel/library/windows_path.hpp"
#include "orbel/platform/folder_listings.hpp"

namespace orbel {
namespace {

template <class T>
void append(std::vector<T>& to, std::vector<T> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The first record of each install folder stays; records without a folder
// always stay.
void drop_repeated_folders(std::vector<StoreGame>& games) {
  std::unordered_set<std::string> seen;
  std::erase_if(games, [&](const StoreGame& g) {
    return !g.install_dir.empty() && !seen.insert(normalize_dir(g.install_dir)).second;
  });
}

void add_launcher_playtime(std::vector<StoreGame>& games) {
  const auto table = load_store_playtime();
  if (table.empty()) return;
  for (auto& game : games) {
    const auto it = table.find(game.id);
    if (it == table.end()) continue;
    game.playtime_min += it->second.seconds / 60;
    if (it->second.last > game.last_played.value_or(0)) game.last_played = it->second.last;
  }
}

void set_uninstall_commands(std::vector<StoreGame>& games) {
  const auto commands = read_uninstall_commands();
  for (auto& game : games) {
    game.uninstall.reset();
    if (game.store == "epic") {
      // The Epic launcher uninstalls its games itself.
    } else if (game.store == "steam") {
      if (game.id.starts_with("steam:")) game.uninstall = "steam://uninstall/" + game.id.substr(6);
    } else if (const auto it = commands.find(normalize_dir(game.install_dir)); it != commands.end()) {
      game.uninstall = it->second;
    }
    game.can_uninstall = game.uninstall.has_value();
  }
}

// The keys are sorted with the records' places, and each record is moved
// once, to its place.
void sort_by_name(std::vector<StoreGame>& games) {
  std::vector<std::pair<std::string, std::size_t>> keyed;
  keyed.reserve(games.size());
  for (std::size_t i = 0; i < games.size(); ++i) keyed.emplace_back(unicode_lower(games[i].name), i);
  // std::string compares as unsigned bytes.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<StoreGame> sorted;
  sorted.reserve(games.size());
  for (const auto& [key, i] : keyed) sorted.push_back(std::move(games[i]));
  games = std::move(sorted);
}

}  // namespace

std::vector<StoreGame> scan_store_games() {
  // The stores read the same Uninstall entries, whose paths share folders:
  // each folder is listed once for the scan.
  const platform::ListingScope listings;
  const auto libraries = steam_libraries();
  const auto steam_playtime = read_steam_playtime(libraries);
  std::vector<StoreGame> games = read_app_manifests(libraries, steam_playtime);
  append(games, scan_epic_games());
  append(games, scan_gog_games());
  append(games, scan_ubisoft_games());
  append(games, scan_uninstall_games());

  drop_repeated_folders(games);
  add_launcher_playtime(games);
  set_uninstall_commands(games);
  set_fortnite_cover(games);
  sort_by_name(games);
  return games;
}

}  // namespace orbel
