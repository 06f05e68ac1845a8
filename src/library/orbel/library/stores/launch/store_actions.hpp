#pragma once
// Store-game actions: the URLs the store launchers answer (verify, store and
// launcher pages, workshop), a game's uninstall, an owned game's install.

#include <optional>
#include <string>
#include <string_view>

#include "orbel/core/error.hpp"
#include "orbel/library/stores/store_game.hpp"

namespace orbel {

// "steam://url/SteamWorkshopPage/<id>"; none without an app id.
std::optional<std::string> steam_workshop_url(std::optional<std::string_view> app_id);

// `what` ("verify", "store", "launcher", "workshop", "uninstall") for one
// store game: `unsupported` for what its store does not offer, `launch` when
// the URL cannot be opened, or the uninstall command's own errors.
CommandResult store_game_action(const StoreGame& game, std::string_view what);

// The same for the installed store game `id` of a fresh scan; `not_found`
// when there is none.
CommandResult store_action(std::string_view id, std::string_view what);

// Opens the install URL that the last owned-games scan keeps for `id`.
CommandResult store_install(std::string_view id);

}  // namespace orbel
