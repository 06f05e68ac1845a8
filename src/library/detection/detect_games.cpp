// detect_games: finds the slots' folders, stores them and answers the
// settings view.

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "orbel/core/dispatcher.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/core/settings_view.hpp"
#include "orbel/core/slots.hpp"
#include "orbel/library/detection/detection.hpp"

namespace orbel {
namespace {

struct SearchHook {
  std::mutex mu;
  std::function<void()> hook;
};

SearchHook& search_hook() {
  static SearchHook slot;
  return slot;
}

void run_search_hook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(search_hook().mu);
    hook = search_hook().hook;
  }
  if (hook) hook();
}

CommandResult detect_games(App&, const Args&) {
  // The search takes a while and stays outside the settings lock. The
  // settings are then read from the file under its lock (in this process
  // and the others), changed and saved, and the answer is what was saved:
  // a settings_set or set_path meanwhile, here or in another process, is
  // kept and shown.
  const DetectedFolders found = detect_game_folders();
  run_search_hook();
  std::vector<std::string> set_now;
  auto saved = update_settings([&](Settings& s) -> std::expected<void, CommandError> {
    set_now.clear();
    s.detected = found.all;
    for (const auto& [key, folder] : found.first) {
      // A folder the user chose that still fits is never replaced.
      const auto chosen = s.paths.find(key);
      if (chosen != s.paths.end() && slot_folder_valid(key, chosen->second)) continue;
      s.paths[key] = folder;
      set_now.push_back(key);
    }
    return {};
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  Json view = settings_view(*saved);
  view["detected"] = set_now;
  return sorted(view);
}

ORBEL_COMMAND("detect_games", detect_games);

}  // namespace

void set_after_detection_search_for_tests(std::function<void()> hook) {
  std::lock_guard lock(search_hook().mu);
  search_hook().hook = std::move(hook);
}

}  // namespace orbel
