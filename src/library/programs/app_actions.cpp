// Starting an installed program, showing it in its folder, uninstalling it.

#include <fmt/format.h>

#include "orbel/core/dispatcher.hpp"
#include "orbel/core/error_codes.hpp"
#include "orbel/library/programs/installed_apps.hpp"
#include "orbel/library/programs/uninstall.hpp"
#include "orbel/library/windows_path.hpp"
#include "orbel/platform/opener.hpp"
#include "orbel/platform/processes.hpp"

namespace orbel {
namespace {

// Both commands look the program up afresh by the "id" argument. An unknown id becomes a not_found
// error, and the found record is moved out of the optional.
std::expected<InstalledApp, CommandError> look_up(const Args& args) {
  auto app = find_installed_app(args.text("id"));
  if (!app) return std::unexpected(command_error(err::not_found, "Application introuvable."));
  return std::move(*app);
}

// Starts the exe through start_released and gives JSON null on success. A failed start is reported
// with the program's name and the platform's message.
CommandResult app_launch(App&, const Args& args) {
  auto app = look_up(args);
  if (!app) return std::unexpected(app.error());
  platform::SpawnOptions options;
  options.program = app->exe;
  // windows_parent gives "" for a bare file name and none for a root; both leave the working
  // folder unset.
  if (auto folder = windows_parent(app->exe); folder && !folder->empty()) options.working_dir = *folder;
  if (auto started = platform::processes().start_released(options); !started) {
    return std::unexpected(command_error_owned(
        err::launch, fmt::format("Impossible de lancer {} : {}", app->name, started.error().message)));
  }
  return Json(nullptr);
}

// "folder" reveals the exe in its folder, and "uninstall" runs the recorded UninstallString. Any
// other "what", or "uninstall" with an empty string, gives unsupported.
CommandResult app_action(App&, const Args& args) {
  auto app = look_up(args);
  if (!app) return std::unexpected(app.error());
  const std::string& what = args.text("what");
  if (what == "folder") {
    if (auto shown = platform::opener().reveal(app->exe); !shown) {
      return std::unexpected(command_error_owned(err::open, shown.error().message));
    }
    return Json(nullptr);
  }
  if (what == "uninstall" && !app->uninstall.empty()) {
    if (auto ran = run_uninstall_string(app->uninstall); !ran) return std::unexpected(ran.error());
    return Json(nullptr);
  }
  return std::unexpected(command_error(err::unsupported, "Action indisponible."));
}

ORBEL_COMMAND("app_launch", app_launch);
ORBEL_COMMAND("app_action", app_action);

}  // namespace
}  // namespace orbel
