#pragma once
// The session watcher of a launched Orbel game: waits for the game to end,
// then clears its running mark, adds the session to its play time in
// "installed.json", tells the page and reports the session to the web API.
//
// The watcher keeps its own share of the running set, and reaches the App's
// state (its web client), event sink and runtime only through the App's gate
// (AppState::gate): once the App's owner has closed it, a session that ends
// is neither saved nor reported, as when the launcher itself ends first.

#include <cstdint>
#include <expected>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "orbel/core/app_state.hpp"
#include "orbel/core/error.hpp"
#include "orbel/platform/processes.hpp"

namespace orbel {

using RunningSet = Guarded<std::set<std::string>>;

// Starts the watcher on a detached thread of its own. When no thread can be
// started, the session ends at once: the code leaves the running set and the
// end event goes out with 0 seconds (nothing saved or reported).
void spawn_game_watcher(std::unique_ptr<platform::Child> process, std::string code, std::shared_ptr<RunningSet> running,
                        App& app);

// The thread's body.
void watch_game_session(std::unique_ptr<platform::Child> process, std::string code, std::shared_ptr<RunningSet> running,
                        App app, std::shared_ptr<AppGate> gate);

// Adds one session to the first record of `code`, under the file's lock.
// `not_installed` when no record has the code: the file is then not written.
std::expected<void, CommandError> add_play_time(std::string_view code, std::uint64_t seconds);

// POST "projects/{code}/play" {source: "game", duration}; the answer is
// dropped. Only for a valid project code: a hand-edited record must not
// steer the request to another route.
void report_play_time(const ApiClient& api, std::string_view code, std::uint64_t seconds);

}  // namespace orbel
