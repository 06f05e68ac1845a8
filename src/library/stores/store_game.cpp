#include "orbel/library/stores/store_game.hpp"

namespace orbel {

Json optional_string(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

namespace {

Json optional_string(std::optional<std::string>&& text) { return text ? Json(std::move(*text)) : Json(nullptr); }

}  // namespace

Json store_game_json(StoreGame game) {
  // Written in ascending key order, as sorted() would leave it; a list of a
  // few thousand games is built on every library refresh, so the texts are
  // moved, not copied.
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(12);
  out["can_uninstall"] = game.can_uninstall;
  out["cover"] = optional_string(std::move(game.cover));
  out["header"] = optional_string(std::move(game.header));
  out["id"] = std::move(game.id);
  out["install_dir"] = std::move(game.install_dir);
  out["last_played"] = game.last_played ? Json(*game.last_played) : Json(nullptr);
  out["name"] = std::move(game.name);
  out["orbel_type"] = optional_string(std::move(game.orbel_type));
  out["playtime_min"] = game.playtime_min;
  out["size"] = game.size;
  out["store"] = std::move(game.store);
  out["workshop"] = game.workshop;
  return out;
}

}  // namespace orbel
