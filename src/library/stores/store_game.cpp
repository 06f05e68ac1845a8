#include "orbel/library/stores/store_game.hpp"

namespace orbel {
namespace {

template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

Json store_game_json(const StoreGame& game) {
  Json out = Json::object();
  out["id"] = game.id;
  out["store"] = game.store;
  out["name"] = game.name;
  out["install_dir"] = game.install_dir;
  out["size"] = game.size;
  out["cover"] = or_null(game.cover);
  out["header"] = or_null(game.header);
  out["playtime_min"] = game.playtime_min;
  out["last_played"] = or_null(game.last_played);
  out["orbel_type"] = or_null(game.orbel_type);
  out["can_uninstall"] = game.can_uninstall;
  out["workshop"] = game.workshop;
  return sorted(out);
}

}  // namespace orbel
