// store_games: the games screen's whole store library in one call.

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "orbel/core/dispatcher.hpp"
#include "orbel/library/stores/epic/epic_games.hpp"
#include "orbel/library/stores/owned/owned_games.hpp"
#include "orbel/library/stores/scan.hpp"
#include "orbel/library/stores/scan_log.hpp"
#include "orbel/platform/folder_listings.hpp"

namespace orbel {
namespace {

// The stores counted in the totals line, in this order; a game whose store is not among them is
// still listed but not counted.
constexpr std::array<std::string_view, 7> kStoreKeys = {"steam", "epic",      "gog",     "ubisoft",
                                                        "ea",    "battlenet", "rockstar"};

// "Total : steam : 12 · epic : 3 · gog : 0 · …"
std::string counts_line(const std::vector<StoreGame>& games) {
  std::vector<std::string> parts;
  for (const auto key : kStoreKeys) {
    // Each store takes its own pass over the games, so the line names all seven stores and shows 0
    // for any store that found none: with 12 Steam and 3 Epic games it reads "steam : 12 · epic :
    // 3 · gog : 0 · …".
    const auto n = std::count_if(games.begin(), games.end(), [&](const StoreGame& g) { return g.store == key; });
    parts.push_back(fmt::format("{} : {}", key, n));
  }
  return fmt::format("Total : {}", fmt::join(parts, " \u00b7 "));
}

CommandResult store_games(App&, const Args&) {
  // The owned games look again in the folders the scan listed.
  const platform::ListingScope listings;
  // The log is emptied first so that "diag" holds only this call's lines, and it is copied only
  // after push_scan_log, so the totals line comes last.
  lock_scan_log().lines().clear();
  std::vector<StoreGame> games = scan_store_games();
  const std::vector<std::string> epic_dirs = epic_data_dir();
  // The owned scan reads `games` here, before the loop below moves each game into the list, so it
  // has to run first.
  std::vector<Json> owned = scan_owned_games(games, epic_dirs);
  push_scan_log(counts_line(games));
  std::vector<std::string> diag = lock_scan_log().lines();

  std::vector<std::string> stores;
  for (const auto& game : games) stores.push_back(game.store);
  // The distinct stores that gave at least one game, sorted so that unique can drop the repeats.
  std::sort(stores.begin(), stores.end());
  stores.erase(std::unique(stores.begin(), stores.end()), stores.end());

  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(games.size());
  // Each game is moved into its JSON; `games` is not read again after this.
  for (auto& game : games) list.push_back(store_game_json(std::move(game)));
  Json result = Json::object();
  result["diag"] = std::move(diag);
  result["games"] = std::move(list);
  result["owned"] = Json(std::move(owned));
  result["stores"] = std::move(stores);
  return Json(std::move(result));
}

ORBEL_COMMAND("store_games", store_games);

}  // namespace
}  // namespace orbel
