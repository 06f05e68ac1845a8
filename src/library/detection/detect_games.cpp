// detect_games: finds the slots' folders, stores them and answers the
// settings view.

#include <string>
#include <vector>

#include "orbel/core/dispatcher.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/core/settings_view.hpp"
#include "orbel/core/slots.hpp"
#include "orbel/library/detection/detection.hpp"

namespace orbel {
namespace {

CommandResult detect_games(App&, const Args&) {
  // The search takes a while and stays outside the settings lock; only the
  // change itself holds it, so a settings_set or set_path meanwhile is kept.
  const DetectedFolders found = detect_game_folders();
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
}  // namespace orbel
