// detect_games: finds the slots' folders, stores them and answers the
// settings view.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "orbel/base/test_seam.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/core/settings_view.hpp"
#include "orbel/core/slots.hpp"
#include "orbel/library/detection/detection.hpp"

namespace orbel {
namespace {

TestSeam& after_search() {
  static TestSeam seam;
  return seam;
}

CommandResult detect_games(App&, const Args&) {
  // The search takes a while and stays outside the settings lock. The
  // settings are then read from the file under its lock (in this process
  // and the others), changed and saved, and the answer is what was saved:
  // a settings_set or set_path meanwhile, here or in another process, is
  // kept and shown.
  const DetectedFolders found = detect_game_folders();
  after_search().run();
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

void set_after_detection_search_for_tests(std::function<void()> hook) { after_search().set(std::move(hook)); }

}  // namespace orbel
