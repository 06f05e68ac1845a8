#pragma once
// Orbel games: projects installed in mode "game", started from their own
// folder, marked as running and handed to a session watcher.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/base/json.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/error.hpp"
#include "orbel/install/installed.hpp"

namespace orbel {

// The game's folder and executable, both resolved (links followed, absolute).
struct GameExe {
  std::filesystem::path folder;
  std::filesystem::path exe;
};

// Checks the record and finds its executable: `bad_request` unless mode
// "game" with a `game_exe`; `not_found` (folder, then executable message)
// when either cannot be resolved; `unsafe_archive` when the executable lies
// outside the folder, compared component by component.
std::expected<GameExe, CommandError> resolve_game_exe(const Installed& record);

// Starts the game of the first installed record of `code`, marks it running,
// sends "orbel://game" {code, running: true} and hands it to its watcher.
CommandResult launch_game(App& app, std::string_view code);

// The codes in the running set.
Json running_games(App& app);

// A list of running items (game codes, store-game ids) as a command answer.
Json running_list_json(const std::vector<std::string>& items);

}  // namespace orbel
