#include "orbel/library/stores/store_game.hpp"

namespace orbel {
namespace {

template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

Json store_game_json(const StoreGame& game) {
  // Written in ascending key order, as sorted() would leave it; a list of a
  // few thousand games is built on every library refresh.
  Json out = Json::object();
  out["can_uninstall"] = game.can_uninstall;
  out["cover"] = or_null(game.cover);
  out["header"] = or_null(game.header);
  out["id"] = game.id;
  out["install_dir"] = game.install_dir;
  out["last_played"] = or_null(game.last_played);
  out["name"] = game.name;
  out["orbel_type"] = or_null(game.orbel_type);
  out["playtime_min"] = game.playtime_min;
  out["size"] = game.size;
  out["store"] = game.store;
  out["workshop"] = game.workshop;
  return out;
}

}  // namespace orbel
