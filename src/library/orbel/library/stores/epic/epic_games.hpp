#pragma once
// Games installed through the Epic Games launcher, from four sources in this
// order: the launcher's ".item" manifests, its "LauncherInstalled.dat", the
// ".egstore" folder of every game folder, and the launcher's Internet
// shortcuts. One AppName gives one record (the first source wins). What the
// scan decides goes to the scan log, in French, for the page's diagnostics.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/library/stores/store_game.hpp"

namespace orbel {

// The Epic records in source order; never fails.
std::vector<StoreGame> scan_epic_games();

// The launcher's data folders (Windows path texts), first of each
// normalize_dir kept: the registry's "AppDataPath" (32-bit view, then
// native), ProgramData and ALLUSERSPROFILE joined with
// "Epic\EpicGamesLauncher\Data", then "C:\ProgramData\Epic\EpicGamesLauncher\Data".
// They need not exist.
std::vector<std::string> epic_data_dir();

// Where "LauncherInstalled.dat" may be: each data folder's grandparent
// joined with "UnrealEngineLauncher\LauncherInstalled.dat", consecutive
// repeats collapsed. Nothing is opened.
std::vector<std::string> read_launcher_installed();

// The record of one Epic game: id "epic:<app_name>", launched through the
// launcher ("com.epicgames.launcher://apps/<ns>:<item>:<app>?action=launch&silent=true",
// or with the AppName alone when either id is missing).
StoreGame epic_store_game(std::string_view app_name, std::string_view name, std::string_view install_dir,
                          std::string_view catalog_namespace, std::string_view catalog_item_id, std::uint64_t size);

struct EpicIdentity {
  std::string app_name;
  std::string catalog_namespace;
  std::string catalog_item_id;
};

// Fortnite's identity for "Fortnite", "FortniteGame", "Fortnite_Release-…"
// (any case, spaces, "_" and "-" ignored); none for anything else.
std::optional<EpicIdentity> is_fortnite_app(std::string_view text);

// Where a shortcut's game is installed, from its icon executable: the folder
// right below an "Epic Games" folder anywhere above it, else the folder two
// levels above a "Binaries" folder (Game\Project\Binaries\Win64 -> Game),
// else the executable's own folder.
std::string epic_shortcut_install_dir(std::string_view exe);

}  // namespace orbel
