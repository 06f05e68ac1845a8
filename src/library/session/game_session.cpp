// The session watcher of a launched Orbel game and its play-time report.

#include "orbel/library/session/game_session.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "orbel/base/text.hpp"
#include "orbel/base/time.hpp"
#include "orbel/core/error_codes.hpp"
#include "orbel/install/installed.hpp"
#include "orbel/web/api.hpp"

namespace orbel {

namespace {

void leave_running_set(RunningSet& running, const std::string& code) {
  std::lock_guard lock(running.mu);
  running.value.erase(code);
}

Json end_event(const std::string& code, std::uint64_t seconds) {
  return Json{{"code", code}, {"running", false}, {"seconds", seconds}};
}

}  // namespace

void spawn_game_watcher(std::unique_ptr<platform::Child> process, std::string code, std::shared_ptr<RunningSet> running,
                        App& app) {
  std::shared_ptr<AppGate> gate = app.state->gate;
  try {
    std::thread([process = std::move(process), code, running, app, gate]() mutable {
      pthread_setname_np(pthread_self(), "orbel-watcher");
      watch_game_session(std::move(process), std::move(code), std::move(running), app, std::move(gate));
    }).detach();
  } catch (const std::system_error&) {
    // No thread to wait on the game: it runs on, unwatched and uncounted.
    leave_running_set(*running, code);
    emit_event(app, "orbel://game", end_event(code, 0));
  }
}

void watch_game_session(std::unique_ptr<platform::Child> process, std::string code, std::shared_ptr<RunningSet> running,
                        App app, std::shared_ptr<AppGate> gate) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  (void)process->wait();  // the exit status tells nothing about the session
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
  const std::uint64_t seconds = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;

  gate->run_open([&] {
    // In this order, so that a page reacting to the end event finds the game
    // gone from running_games and its new play time in the installed list.
    leave_running_set(*running, code);
    (void)add_play_time(code, seconds);
    emit_event(app, "orbel://game", end_event(code, seconds));
    // The web client is taken only now, inside the gate: a watcher holds no
    // share of it that could outlive the program's end.
    app.runtime->spawn([api = app.state->api, code, seconds] { report_play_time(api, code, seconds); });
  });
  // The process handle and the shared references go with the thread; none
  // of them reaches anything the program's end tears down.
}

std::expected<void, CommandError> add_play_time(std::string_view code, std::uint64_t seconds) {
  // Inside the file's lock, so that an install, an uninstall or set_enabled
  // running meanwhile loses nothing and undoes nothing.
  return update_installed([&](std::vector<Installed>& list) -> std::expected<void, CommandError> {
    const auto record = std::find_if(list.begin(), list.end(), [&](const Installed& r) { return r.code == code; });
    if (record == list.end()) return std::unexpected(command_error(err::not_installed, "Ce jeu n'est pas installé."));
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - record->play_seconds;
    record->play_seconds += std::min(seconds, room);
    record->last_played = now_rfc3339();
    return {};
  });
}

void report_play_time(const ApiClient& api, std::string_view code, std::uint64_t seconds) {
  if (!valid_project_code(code)) return;
  (void)api_call("POST", api, fmt::format("projects/{}/play", code), Json{{"duration", seconds}, {"source", "game"}});
}

}  // namespace orbel
