#include "orbel/library/stores/store_game.hpp"

namespace orbel {

Json optional_string(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json store_game_json(const StoreGame& game) {
  // Written in ascending key order, as sorted() would leave it; a list of a
  // few thousand games is built on every library refresh.
  Json out = Json::object();
  out["can_uninstall"] = game.can_uninstall;
  out["cover"] = optional_string(game.cover);
  out["header"] = optional_string(game.header);
  out["id"] = game.id;
  out["install_dir"] = game.install_dir;
  out["last_played"] = game.last_played ? Json(*game.last_played) : Json(nullptr);
  out["name"] = game.name;
  out["orbel_type"] = optional_string(game.orbel_type);
  out["playtime_min"] = game.playtime_min;
  out["size"] = game.size;
  out["store"] = game.store;
  out["workshop"] = game.workshop;
  return out;
}

}  // namespace orbel
