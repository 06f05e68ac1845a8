// The store-game watcher: finds the game among the running processes by its
// install folder and counts its session into "store_playtime.json".

#include <pthread.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "orbel/base/files.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/library/stores/launch/store_launch.hpp"
#include "orbel/library/stores/store_playtime.hpp"
#include "orbel/library/windows_path.hpp"
#include "orbel/platform/drives.hpp"
#include "orbel/platform/processes.hpp"

namespace orbel {
namespace {

using Clock = std::chrono::steady_clock;

struct TimingsSlot {
  std::mutex mu;
  StoreWatchTimings timings;
};

TimingsSlot& timings_slot() {
  static TimingsSlot slot;
  return slot;
}

void leave_running_store(RunningStore& running, const std::string& id) {
  std::lock_guard lock(running.mu);
  running.value.erase(id);
}

Json end_event(const std::string& id, std::uint64_t seconds) {
  return Json{{"id", id}, {"running", false}, {"seconds", seconds}};
}

// Sleeps `span`, in short slices so that it ends at once when the App's
// owner closes the gate; false then.
bool sleep_while_open(AppGate& gate, std::chrono::milliseconds span) {
  constexpr std::chrono::milliseconds kSlice{50};
  const auto until = Clock::now() + span;
  for (;;) {
    if (!gate.run_open([] {})) return false;
    const auto now = Clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(kSlice, until - now));
  }
}

}  // namespace

StoreWatchTimings store_watch_timings() {
  std::lock_guard lock(timings_slot().mu);
  return timings_slot().timings;
}

void set_store_watch_timings_for_tests(const StoreWatchTimings& timings) {
  std::lock_guard lock(timings_slot().mu);
  timings_slot().timings = timings;
}

bool store_game_running(std::string_view normalized_folder) {
  const std::string prefix = std::string(normalized_folder) + "\\";
  for (const auto& process : platform::processes().list()) {
    if (!process.exe) continue;
    if (normalize_dir(utf8_lossy(platform::windows_path(*process.exe))).starts_with(prefix)) return true;
  }
  return false;
}

void spawn_store_watcher(App& app, std::string id, std::string install_dir, std::shared_ptr<RunningStore> running) {
  std::shared_ptr<AppGate> gate = app.state->gate;
  // Read here, on the command's thread: the watcher reads nothing of the
  // process outside the gate.
  const StoreWatchTimings timings = store_watch_timings();
  try {
    std::thread([app, id, install_dir = std::move(install_dir), running, gate, timings]() mutable {
      pthread_setname_np(pthread_self(), "orbel-store-w");
      watch_store_game(app, std::move(id), std::move(install_dir), std::move(running), std::move(gate), timings);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to watch the game: it runs on, uncounted.
    leave_running_store(*running, id);
    emit_event(app, "orbel://store-game", end_event(id, 0));
  }
}

void watch_store_game(App app, std::string id, std::string install_dir, std::shared_ptr<RunningStore> running,
                      std::shared_ptr<AppGate> gate, StoreWatchTimings timings) {
  // Every test of the process list runs inside the gate: once the App's
  // owner has closed it, the program may be ending and the services the
  // test uses going, so the watcher stops without touching them.
  std::string folder;
  bool seen = false;
  const auto test = [&] { return gate->run_open([&] { seen = store_game_running(folder); }); };
  if (!gate->run_open([&] { folder = normalize_dir(utf8_lossy(install_dir)); })) return;

  std::uint64_t session = 0;
  const Clock::time_point waiting = Clock::now();
  if (!test()) return;
  while (!seen && Clock::now() - waiting <= timings.give_up) {
    if (!sleep_while_open(*gate, timings.wait_poll) || !test()) return;
  }
  if (seen) {
    const Clock::time_point started = Clock::now();
    for (int misses = 0; misses < timings.misses;) {
      if (!sleep_while_open(*gate, timings.watch_poll) || !test()) return;
      misses = seen ? 0 : misses + 1;
    }
    // The last misses are part of the total: the grace takes them off.
    const auto total = Clock::now() - started;
    if (total > timings.grace) {
      session = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::seconds>(total - timings.grace).count());
    }
  }

  gate->run_open([&] {
    // In this order, so that a page reacting to the end event finds the game
    // gone from store_running and its new play time in the store list.
    leave_running_store(*running, id);
    if (session > 0) add_store_playtime(id, session);
    emit_event(app, "orbel://store-game", end_event(id, session));
  });
}

void add_store_playtime(const std::string& id, std::uint64_t seconds) {
  const std::filesystem::path path = store_playtime_path();
  std::lock_guard lock(state_file_lock(path));
  std::unordered_map<std::string, Played> table;
  if (const auto text = read_file(path)) {
    if (auto read = parse_store_playtime(*text)) table = std::move(*read);
  }
  // A file that is there but does not read is kept, not written over.
  if (!keep_invalid_aside(path, [](std::string_view text) { return parse_store_playtime(text).has_value(); })) return;
  Played& played = table[id];
  played.seconds += std::min(seconds, std::numeric_limits<std::uint64_t>::max() - played.seconds);
  played.last =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (!create_dir_owned(path.parent_path())) return;
  (void)write_atomic(path, store_playtime_text(table));
}

}  // namespace orbel
