// launch_game and running_games.

#include "orbel/library/launch/game_launch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "orbel/base/threads.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/error_codes.hpp"
#include "orbel/library/session/game_session.hpp"
#include "orbel/platform/drives.hpp"
#include "orbel/platform/processes.hpp"

namespace orbel {

namespace fs = std::filesystem;

namespace {

// Component by component: "/g/game" holds "/g/game/x.exe" but not
// "/g/game2/x.exe".
bool lies_within(const fs::path& folder, const fs::path& path) {
  // True when every component of the folder matches the start of the path; the folder itself
  // counts as within. "/g/game" against "/g/game2/x.exe" mismatches at "game" and "game2", so the
  // answer is false.
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

}  // namespace

std::expected<GameExe, CommandError> resolve_game_exe(const Installed& record) {
  if (record.mode != "game" || record.game_exe.empty()) {
    return std::unexpected(command_error(err::bad_request, "Ce projet n'est pas un jeu Orbel."));
  }
  // native_path turns the "\" of a relative game_exe into "/"; an absolute
  // one replaces the folder and is then refused as lying outside it.
  const fs::path folder = platform::native_path(record.target_dir);
  const fs::path exe = folder / platform::native_path(record.game_exe);
  std::error_code ec;
  GameExe found;
  // Both paths are made canonical before the containment test, so links and ".." parts are
  // resolved first and "bin/../../other.exe" is compared by where it really leads.
  found.folder = fs::canonical(folder, ec);
  if (ec) return std::unexpected(command_error(err::not_found, "Dossier du jeu introuvable : réinstalle-le."));
  found.exe = fs::canonical(exe, ec);
  if (ec) {
    return std::unexpected(
        command_error(err::not_found, "Exécutable du jeu introuvable : vérifie les fichiers ou réinstalle-le."));
  }
  if (!lies_within(found.folder, found.exe)) {
    return std::unexpected(command_error(err::unsafe_archive, "Chemin d'exécutable refusé."));
  }
  return found;
}

CommandResult launch_game(App& app, std::string_view code) {
  // The set is shared through a pointer that is handed on to the watcher below.
  const std::shared_ptr<RunningSet> running = app.state->running;
  {
    std::lock_guard lock(running->mu);
    // The lock is dropped before the slow file read and the start, and taken again only to add the
    // code.
    if (running->value.contains(std::string(code))) {
      return std::unexpected(command_error(err::already_running, "Ce jeu est déjà lancé."));
    }
  }
  const std::vector<Installed> list = load_installed();
  // Uses the first record with this code.
  const auto record = std::find_if(list.begin(), list.end(), [&](const Installed& r) { return r.code == code; });
  if (record == list.end()) return std::unexpected(command_error(err::not_installed, "Ce jeu n'est pas installé."));
  auto game = resolve_game_exe(*record);
  if (!game) return std::unexpected(game.error());

  platform::SpawnOptions options;
  options.program = game->exe;
  // The game starts in its executable's own folder.
  options.working_dir = game->exe.has_parent_path() ? game->exe.parent_path() : fs::path(".");
  auto child = platform::processes().start(options);
  if (!child) {
    return std::unexpected(
        command_error_owned(err::launch, fmt::format("Impossible de lancer le jeu : {}", child.error().message)));
  }
  {
    std::lock_guard lock(running->mu);
    // The code is marked running only after the start succeeds, so a failed start leaves the set
    // unchanged.
    running->value.emplace(code);
  }
  emit_event(app, "orbel://game", Json{{"code", code}, {"running", true}});
  spawn_game_watcher(std::move(*child), std::string(code), running, app);
  return Json(nullptr);
}

Json running_list_json(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

Json running_games(App& app) {
  std::vector<std::string> codes;
  {
    std::lock_guard lock(app.state->running->mu);
    // The codes are copied under the lock and the JSON is built after it is released; their order
    // is the set's iteration order.
    codes.assign(app.state->running->value.begin(), app.state->running->value.end());
  }
  return running_list_json(codes);
}

namespace {

CommandResult launch_game_command(App& app, const Args& args) {
  // Reading installed.json and starting the process block, so blocking is allowed explicitly for
  // this call.
  ScopedAllowBlocking allow("launch_game runs on the UI thread: installed.json and the start");
  return launch_game(app, args.text("code"));
}
CommandResult running_games_command(App& app, const Args&) { return running_games(app); }

ORBEL_COMMAND("launch_game", launch_game_command);
ORBEL_COMMAND("running_games", running_games_command);

}  // namespace
}  // namespace orbel
