/*
 * Starts an installed store game by its id and tracks which ones are running. launch_store_game
 * rescans the installed games, then tests and marks the id in the shared running_store map under
 * its mutex. It starts the game by opening a URL or by spawning its program, and takes the mark
 * back if that fails. Only games with a watchable install folder are marked, announced with an
 * event and handed to spawn_store_watcher, which clears the mark later. store_running reads the
 * same map, and both functions are exposed as commands.
 */
#include "orbel/library/stores/launch/store_launch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "orbel/core/dispatcher.hpp"
#include "orbel/core/error_codes.hpp"
#include "orbel/library/launch/game_launch.hpp"
#include "orbel/library/stores/scan.hpp"
#include "orbel/library/stores/store_text.hpp"
#include "orbel/library/windows_path.hpp"
#include "orbel/platform/opener.hpp"
#include "orbel/platform/processes.hpp"

namespace orbel {
namespace {

// Watched: an existing folder that is not a drive root. A root ("D:\")
// would make every program of the drive keep the session open for ever.
bool watchable_folder(std::string_view install_dir) {
  return !install_dir.empty() && windows_parent(install_dir).has_value() && is_store_dir(install_dir);
}

std::expected<void, CommandError> start_game(const LaunchTarget& target) {
  if (target.kind == LaunchTarget::Kind::Url) {
    if (auto opened = platform::opener().open_url(target.value); !opened) {
      return std::unexpected(command_error_owned(
          err::launch, fmt::format("Impossible d'ouvrir le launcher : {}", opened.error().message)));
    }
    return {};
  }
  platform::SpawnOptions options;
  options.program = target.value;
  // The program's own folder becomes its working directory, or "." when the path has no parent.
  options.working_dir = std::filesystem::path(windows_parent(target.value).value_or("."));
  if (auto started = platform::processes().start_released(options); !started) {
    return std::unexpected(
        command_error_owned(err::launch, fmt::format("Impossible de lancer le jeu : {}", started.error().message)));
  }
  return {};
}

}  // namespace

CommandResult launch_store_game(App& app, std::string_view id) {
  // A fresh scan runs on each launch, so a game removed since the list was shown gives not_found
  // here.
  const std::vector<StoreGame> games = scan_store_games();
  const auto game = std::find_if(games.begin(), games.end(), [&](const StoreGame& g) { return g.id == id; });
  if (game == games.end()) return std::unexpected(command_error(err::not_found, "Ce jeu n'est plus installé."));

  // This shared_ptr copy is passed on to the watcher, which keeps the map alive for as long as the
  // watcher runs.
  const std::shared_ptr<RunningStore> running = app.state->running_store;
  const bool watched = watchable_folder(game->install_dir);
  {
    // The test and the mark are one step: of two launches at once, one passes.
    std::lock_guard lock(running->mu);
    if (running->value.contains(game->id)) {
      return std::unexpected(command_error(err::already_running, "Ce jeu est déjà lancé."));
    }
    // Unwatched games are never marked, so store_running does not list them and a second launch of
    // one is not refused.
    if (watched) running->value.emplace(game->id, std::chrono::steady_clock::now());
  }
  if (auto started = start_game(game->launch); !started) {
    if (watched) {
      std::lock_guard lock(running->mu);
      // Clearing the mark lets the user try again; nothing was started, so no watcher will ever
      // clear it.
      running->value.erase(game->id);
    }
    return std::unexpected(started.error());
  }
  if (watched) {
    emit_event(app, "orbel://store-game", Json{{"id", game->id}, {"running", true}});
    spawn_store_watcher(app, game->id, game->install_dir, running);
  }
  return Json(nullptr);
}

Json store_running(App& app) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(app.state->running_store->mu);
    for (const auto& [id, since] : app.state->running_store->value) ids.push_back(id);
  }
  return running_list_json(ids);
}

namespace {

CommandResult launch_store_game_command(App& app, const Args& args) { return launch_store_game(app, args.text("id")); }
CommandResult store_running_command(App& app, const Args&) { return store_running(app); }

ORBEL_COMMAND("launch_store_game", launch_store_game_command);
ORBEL_COMMAND("store_running", store_running_command);

}  // namespace
}  // namespace orbel
