// What the store launchers do for their games on the user's request: verify,
// store and launcher pages, workshop, uninstall, and the owned games'
// installs. The launcher only hands a URL to the system or runs the game's
// own uninstall command.

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "orbel/base/ascii.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/error_codes.hpp"
#include "orbel/library/programs/uninstall.hpp"
#include "orbel/library/stores/launch/store_actions.hpp"
#include "orbel/library/stores/owned/owned_games.hpp"
#include "orbel/library/stores/scan.hpp"
#include "orbel/platform/opener.hpp"

namespace orbel {
namespace {

constexpr const char* kEpicStore = "com.epicgames.launcher://store";

CommandError unsupported_action() { return command_error(err::unsupported, "Action indisponible pour ce jeu."); }

CommandResult open_launcher_url(std::string_view url) {
  if (auto opened = platform::opener().open_url(url); !opened) {
    return std::unexpected(
        command_error_owned(err::launch, fmt::format("Impossible d'ouvrir le launcher : {}", opened.error().message)));
  }
  return Json(nullptr);
}

// "steam://uninstall/5": a scheme (a letter, then letters, digits, "+", "-"
// or ".") and "://" at the very start. A command line that only carries a
// URL as an argument ("\"C:\...\upc.exe\" uplay://uninstall/5") is a program
// to run.
bool is_url(std::string_view text) {
  const auto colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(text[0])) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.'; });
}

CommandResult uninstall(const StoreGame& game) {
  if (!game.uninstall) {
    return std::unexpected(command_error(err::unsupported, "Ce jeu se désinstalle depuis son launcher."));
  }
  if (is_url(*game.uninstall)) return open_launcher_url(*game.uninstall);
  if (auto ran = run_uninstall_string(*game.uninstall); !ran) return std::unexpected(ran.error());
  return Json(nullptr);
}

std::optional<std::string> steam_url(std::string_view what, std::string_view app_id) {
  if (what == "verify") return fmt::format("steam://validate/{}", app_id);
  if (what == "store") return fmt::format("steam://store/{}", app_id);
  if (what == "launcher") return fmt::format("steam://nav/games/details/{}", app_id);
  if (what == "workshop") return steam_workshop_url(app_id);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> steam_workshop_url(std::optional<std::string_view> app_id) {
  if (!app_id) return std::nullopt;
  return fmt::format("steam://url/SteamWorkshopPage/{}", *app_id);
}

CommandResult store_game_action(const StoreGame& game, std::string_view what) {
  if (game.store == "epic") {
    // Epic games are uninstalled from the Epic launcher, which this opens.
    if (what == "verify" || what == "launcher" || what == "uninstall") return open_launcher_url(kEpicStore);
    return std::unexpected(unsupported_action());
  }
  if (what == "uninstall") return uninstall(game);
  if (game.store == "ubisoft" && what == "launcher") return open_launcher_url("uplay://");
  if (game.store == "steam" && game.id.starts_with("steam:")) {
    if (const auto url = steam_url(what, std::string_view(game.id).substr(6))) return open_launcher_url(*url);
  }
  return std::unexpected(unsupported_action());
}

CommandResult store_action(std::string_view id, std::string_view what) {
  const std::vector<StoreGame> games = scan_store_games();
  const auto game = std::find_if(games.begin(), games.end(), [&](const StoreGame& g) { return g.id == id; });
  if (game == games.end()) return std::unexpected(command_error(err::not_found, "Ce jeu n'est plus installé."));
  return store_game_action(*game, what);
}

CommandResult store_install(std::string_view id) {
  std::optional<std::string> url;
  {
    InstallUrlsLock lock = lock_install_urls();
    const auto& urls = lock.urls();
    const auto pair = std::find_if(urls.begin(), urls.end(), [&](const auto& p) { return p.first == id; });
    if (pair != urls.end()) url = pair->second;
  }
  // Only the stores' install addresses are opened.
  if (!url || !(url->starts_with("steam://install/") || url->starts_with("com.epicgames.launcher://apps/"))) {
    return std::unexpected(command_error(err::not_found, "Jeu introuvable : actualise la liste."));
  }
  return open_launcher_url(*url);
}

namespace {

CommandResult store_action_command(App&, const Args& args) { return store_action(args.text("id"), args.text("what")); }
CommandResult store_install_command(App&, const Args& args) { return store_install(args.text("id")); }

ORBEL_COMMAND("store_action", store_action_command);
ORBEL_COMMAND("store_install", store_install_command);

}  // namespace
}  // namespace orbel
