/*
 * Builds the owned but uninstalled games of Steam and Epic as one list sorted by lowercased name.
 * It also publishes each game's id and install_url in a process-wide list that callers read
 * through lock_install_urls. Each scan replaces that list whole.
 */
#include "orbel/library/stores/owned/owned_games.hpp"

#include <algorithm>

#include "orbel/base/json_read.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/library/stores/owned/epic_owned.hpp"
#include "orbel/library/stores/owned/steam_owned.hpp"

namespace orbel {
namespace {

struct InstallUrlList {
  std::mutex mu;
  InstallUrls urls;
};

InstallUrlList& install_url_list() {
  static InstallUrlList list;
  return list;
}

std::string member_text(const Json& game, std::string_view key) { return get_text(game, key).value_or(""); }

}  // namespace

std::vector<Json> scan_owned_games(std::vector<StoreGame>& installed, const std::vector<std::string>& epic_dirs) {
  // The Steam scan runs first: it sets the workshop flag on the installed entries before the Epic
  // scan reads them.
  std::vector<Json> games = scan_steam_owned(installed);
  std::vector<Json> epic = scan_epic_owned(installed, epic_dirs);
  games.insert(games.end(), std::make_move_iterator(epic.begin()), std::make_move_iterator(epic.end()));

  std::vector<std::pair<std::string, Json>> keyed;
  keyed.reserve(games.size());
  for (auto& game : games) keyed.emplace_back(unicode_lower(member_text(game, "name")), std::move(game));
  // The stable sort keeps Steam games before Epic ones when their lowercased names are equal.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  games.clear();
  for (auto& [key, game] : keyed) games.push_back(std::move(game));

  InstallUrls urls;
  urls.reserve(games.size());
  for (const auto& game : games) urls.emplace_back(member_text(game, "id"), member_text(game, "install_url"));
  lock_install_urls().urls() = std::move(urls);
  return games;
}

InstallUrlsLock lock_install_urls() { return InstallUrlsLock(install_url_list().mu, install_url_list().urls); }

}  // namespace orbel
