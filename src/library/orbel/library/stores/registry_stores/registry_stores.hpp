#pragma once
// Stores whose games are found in the registry: GOG, Ubisoft Connect, and
// the EA app, the Blizzard launcher and Rockstar Games Launcher through the
// Uninstall keys. Each reads its keys afresh; nothing reaches the caller but
// fewer records when a key or value cannot be read.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orbel/library/stores/store_game.hpp"

namespace orbel {

// "SOFTWARE\WOW6432Node\GOG.com\Games", then the native key; a game listed
// under both is taken from the first. Launched by its "exe" when that file
// exists, else through "goggalaxy://openGameView/<id>".
std::vector<StoreGame> scan_gog_games();

// The launcher's installs whose folder exists, named after their
// "Uplay Install <id>" Uninstall entry, else after their folder.
std::vector<StoreGame> scan_ubisoft_games();

// EA app, Blizzard launcher and Rockstar games among the Uninstall entries
// (machine 32-bit view, machine native, current user), launched by the
// executable their DisplayIcon names.
std::vector<StoreGame> scan_uninstall_games();

// normalize_dir of an install folder to its UninstallString; the current
// user's entries win over the machine's, the native view's over the 32-bit.
std::unordered_map<std::string, std::string> read_uninstall_commands();

// The existing ".exe" a DisplayIcon value names ("\"C:\G\g.exe\",0" ->
// "C:\G\g.exe"); none for an icon or library resource or a missing file.
std::optional<std::string> icon_exe_path(std::string_view display_icon);

}  // namespace orbel
