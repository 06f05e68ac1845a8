#pragma once
// Store games started from the launcher: by their store's URL or their
// executable, then watched among the running processes by their install
// folder, their sessions added to "store_playtime.json".
//
// The launcher does not own a store game's process (the store's launcher
// usually starts it), so the watcher polls the process list: it waits for a
// process inside the folder, then for none to be left. Like the Orbel-game
// watcher it reaches the App's sink only through the App's gate: once the
// App's owner closed it, a session that ends is neither saved nor told.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "orbel/core/app_state.hpp"
#include "orbel/core/error.hpp"

namespace orbel {

// Store-game id to the moment it was launched.
using RunningStore = Guarded<std::map<std::string, std::chrono::steady_clock::time_point>>;

struct StoreWatchTimings {
  std::chrono::milliseconds give_up{180'000};    // no process by then: the game never started
  std::chrono::milliseconds wait_poll{3'000};    // between tests while waiting
  std::chrono::milliseconds watch_poll{10'000};  // between tests while it runs
  int misses = 3;                                // tests in a row without a process: it ended
  std::chrono::milliseconds grace{20'000};       // taken off the total: the misses' own time
};

StoreWatchTimings store_watch_timings();
// Tests only: shorter timings. The program never calls it.
void set_store_watch_timings_for_tests(const StoreWatchTimings& timings);

// Starts the store game `id` of a fresh scan. A game whose install folder is
// an existing folder other than a drive root is marked running (reserved
// before it starts, so two launches cannot both pass), announced with
// "orbel://store-game" {id, running: true} and watched; any other is started
// but neither marked nor watched.
CommandResult launch_store_game(App& app, std::string_view id);

// The ids in the running store set.
Json store_running(App& app);

// Starts the watcher on a detached thread of its own; when no thread can be
// started, the id leaves the set and the end event goes out with 0 seconds.
void spawn_store_watcher(App& app, std::string id, std::string install_dir, std::shared_ptr<RunningStore> running);

// The thread's body. Everything it does beyond its own copies (each test of
// the process list, the end) runs inside the gate, and `timings` are read
// when it is spawned, so that nothing it touches goes with the program's end.
void watch_store_game(App app, std::string id, std::string install_dir, std::shared_ptr<RunningStore> running,
                      std::shared_ptr<AppGate> gate, StoreWatchTimings timings);

// Whether a running process's executable lies inside the folder (a
// normalize_dir key): letter case and "/" against "\" do not count, and a
// sibling whose name begins with the folder's does not match.
bool store_game_running(std::string_view normalized_folder);

// Adds one session to the id's entry of "store_playtime.json" under the
// file's lock, written whole through write_atomic; a file that exists but
// does not read is kept aside first (not written over when that fails).
void add_store_playtime(const std::string& id, std::uint64_t seconds);

}  // namespace orbel
