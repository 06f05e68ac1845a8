/*
 * Turns registry entries into StoreGame records for GOG, for Ubisoft, and for Uninstall entries
 * that belong to EA, Battle.net or Rockstar, and builds a map from install folder to uninstall
 * command. Each scan walks the subkeys of fixed roots through subkeys_of, reads each entry's
 * values, and skips entries that lack a name, a folder or a usable program. Ids take the form
 * "<store>:<key name>", so one game listed under two roots gets one id. GOG drops such repeats
 * itself, while Uninstall games rely on scan_store_games keeping the first record of each install
 * folder.
 */
#include "orbel/library/stores/registry_stores/registry_stores.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <unordered_set>

#include "orbel/base/utf8.hpp"
#include "orbel/library/programs/display_icon.hpp"
#include "orbel/library/programs/installed_apps.hpp"
#include "orbel/library/stores/mod_type.hpp"
#include "orbel/library/stores/store_text.hpp"
#include "orbel/library/windows_path.hpp"
#include "orbel/platform/registry.hpp"

namespace orbel {
namespace {

using platform::Hive;

// A hive and a key path under it; the shown roots view string literals, which lets them be
// constexpr.
struct RegKey {
  Hive hive;
  std::string_view path;
};

constexpr RegKey kMachine32Uninstall{Hive::LocalMachine,
                                     R"(SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall)"};
constexpr RegKey kMachineUninstall{Hive::LocalMachine, R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)"};
constexpr RegKey kUserUninstall{Hive::CurrentUser, R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)"};

// Each walk has its own order: games are taken from the first root that lists
// them, while the uninstall map prefers what the user installed for himself.
constexpr std::array<RegKey, 3> kGameRoots{kMachine32Uninstall, kMachineUninstall, kUserUninstall};
constexpr std::array<RegKey, 3> kCommandRoots{kUserUninstall, kMachineUninstall, kMachine32Uninstall};
// Only the machine-wide roots give Ubisoft names, and the native root is walked last, so for the
// same install id its DisplayName replaces the one from the 32-bit view.
constexpr std::array<RegKey, 2> kUbisoftNameRoots{kMachine32Uninstall, kMachineUninstall};

// scan_gog_games keeps the first record of each id, so a game found in both views comes from the
// 32-bit one.
constexpr std::array<RegKey, 2> kGogKeys{
    {{Hive::LocalMachine, R"(SOFTWARE\WOW6432Node\GOG.com\Games)"}, {Hive::LocalMachine, R"(SOFTWARE\GOG.com\Games)"}}};
constexpr RegKey kUbisoftInstalls{Hive::LocalMachine, R"(SOFTWARE\WOW6432Node\Ubisoft\Launcher\Installs)"};

// Entries whose key name starts with one of these prefixes are never taken as Uninstall games,
// since Steam and Ubisoft titles come from their own scanners; the Ubisoft prefix also links a
// DisplayName to an install id in scan_ubisoft_games.
constexpr std::string_view kSteamEntry = "Steam App ";
constexpr std::string_view kUbisoftEntry = "Uplay Install ";

// The launchers themselves, by their whole lower-cased name.
constexpr std::array<std::string_view, 9> kLauncherNames{
    "ea app",
    "origin",
    "battle.net",
    "rockstar games launcher",
    "rockstar games social club",
    "ubisoft connect",
    "gog galaxy",
    "epic games launcher",
    "steam",
};

// A lower-cased name holding one of these is no game.
constexpr std::array<std::string_view, 14> kNonGameWords{
    "sdk",           "redistributable", "runtime",         "anti-cheat",  "anticheat",
    "easyanticheat", "battleye",        "library service", "social club", "directx",
    "vc++",          "visual c++",      "prerequisite",    "launcher",
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// True when any word occurs as a substring; an empty word list gives false.
bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains(text, w); });
}

// The full paths of a key's subkeys with their names, in registry order.
struct Subkey {
  std::string name;
  std::string path;
};
// A key that cannot be listed gives an empty list, so a missing root adds nothing.
std::vector<Subkey> subkeys_of(const RegKey& key) {
  std::vector<Subkey> out;
  auto names = platform::registry().subkeys(key.hive, key.path);
  if (!names) return out;
  for (auto& name : *names) {
    std::string path = windows_join(key.path, name);
    out.push_back({std::move(name), std::move(path)});
  }
  return out;
}

// Turns the result of mod_type_for into an owned string, or none.
std::optional<std::string> mod_type(std::string_view store, std::string_view id, std::string_view name) {
  const auto type = mod_type_for(store, id, name);
  return type ? std::optional<std::string>(*type) : std::nullopt;
}

// The store an Uninstall entry belongs to, from its uninstaller and publisher
// (both lower-cased); none when it is no store's.
std::optional<std::string_view> uninstall_store(std::string_view u, std::string_view p) {
  // Example: a publisher of "electronic arts" with an uninstaller under a Steam folder sets
  // by_steam, matches none of the EA uninstaller names and no other rule, so it gives none and the
  // game is left to the Steam scan; Blizzard entries get no such Steam check.
  const bool by_steam = contains(u, "steam");
  if (contains(u, "ea desktop") || contains(u, "eainstaller") || contains(u, "ea games") ||
      (contains(p, "electronic arts") && !by_steam)) {
    return "ea";
  }
  if (contains(p, "blizzard") || contains(u, "battle.net")) return "battlenet";
  if (contains(p, "rockstar games") && !by_steam) return "rockstar";
  return std::nullopt;
}

std::optional<StoreGame> uninstall_game(Hive hive, const Subkey& key) {
  if (key.name.starts_with(kSteamEntry) || key.name.starts_with(kUbisoftEntry)) return std::nullopt;
  const auto entry = RegEntry::read(hive, key.path);
  if (!entry) return std::nullopt;
  const std::string display_name = entry->text("DisplayName");
  if (display_name.empty()) return std::nullopt;
  const std::string lower_name = unicode_lower(display_name);
  // Launchers are matched by the whole name: "ea app" is dropped here, while "ea app helper"
  // passes this test.
  if (std::find(kLauncherNames.begin(), kLauncherNames.end(), lower_name) != kLauncherNames.end()) {
    return std::nullopt;
  }
  // Entries whose SystemComponent value is 1 are skipped; a missing value passes.
  if (entry->dword("SystemComponent") == 1u) return std::nullopt;
  // A substring test, so "Foo Launcher" or "DirectX Runtime" is dropped once lower-cased.
  if (contains_any(lower_name, kNonGameWords)) return std::nullopt;
  const auto store = uninstall_store(unicode_lower(entry->text("UninstallString")),
                                     unicode_lower(entry->text("Publisher")));
  if (!store) return std::nullopt;
  // Without a DisplayIcon that names an .exe passing icon_exe_path there is nothing to launch, so
  // the entry is skipped even if it has an install folder.
  auto exe = icon_exe_path(entry->text("DisplayIcon"));
  if (!exe) return std::nullopt;

  StoreGame game;
  // Example: key "Some Game" of an EA entry gives id "ea:some-game".
  std::string id = unicode_lower(key.name);
  std::replace(id.begin(), id.end(), ' ', '-');
  game.id = std::string(*store) + ":" + id;
  game.store = std::string(*store);
  game.name = display_name;
  game.install_dir = entry->text("InstallLocation");
  // With no InstallLocation, the folder of the launch exe is used; an exe path without a parent
  // leaves the folder empty.
  if (game.install_dir.empty()) game.install_dir = windows_parent(*exe).value_or("");
  // The value counts kibibytes.
  game.size = std::uint64_t{entry->dword("EstimatedSize").value_or(0)} * 1024;
  game.orbel_type = mod_type(*store, key.name, display_name);
  game.launch = LaunchTarget::executable(std::move(*exe));
  return game;
}

}  // namespace

// Only the path part of the DisplayIcon value is kept, with one pair of quotes handled by
// parse_display_icon; the path must have the exe extension and pass is_store_file, otherwise none.
std::optional<std::string> icon_exe_path(std::string_view display_icon) {
  std::string path = parse_display_icon(display_icon, IconQuotes::OnePair).path;
  if (!has_extension(path, "exe") || !is_store_file(path)) return std::nullopt;
  return path;
}

// Each GOG entry needs both gameName and path; anything else under the key is ignored.
std::vector<StoreGame> scan_gog_games() {
  std::vector<StoreGame> games;
  std::unordered_set<std::string> ids;
  for (const auto& root : kGogKeys) {
    for (const auto& key : subkeys_of(root)) {
      const auto entry = RegEntry::read(root.hive, key.path);
      if (!entry) continue;
      const std::string name = entry->text("gameName");
      const std::string path = entry->text("path");
      if (name.empty() || path.empty()) continue;
      std::string id = "gog:" + key.name;
      // An id already taken under an earlier root is skipped, so a game in both views is listed
      // once.
      if (!ids.insert(id).second) continue;
      StoreGame game;
      game.id = std::move(id);
      game.store = "gog";
      game.name = name;
      game.install_dir = path;
      game.orbel_type = mod_type("gog", key.name, name);
      // A missing exe (moved, or a game Galaxy installs on first start) is
      // left to GOG Galaxy.
      const std::string exe = entry->text("exe");
      game.launch = is_store_file(exe) ? LaunchTarget::executable(exe)
                                       : LaunchTarget::url("goggalaxy://openGameView/" + key.name);
      games.push_back(std::move(game));
    }
  }
  return games;
}

// Ubisoft install records hold only a folder, so names are first gathered from the "Uplay Install
// <id>" Uninstall entries, keyed by the text after the prefix.
std::vector<StoreGame> scan_ubisoft_games() {
  std::unordered_map<std::string, std::string> names;
  for (const auto& root : kUbisoftNameRoots) {
    for (const auto& key : subkeys_of(root)) {
      if (!key.name.starts_with(kUbisoftEntry)) continue;
      names[key.name.substr(kUbisoftEntry.size())] = reg_string(root.hive, key.path, "DisplayName");
    }
  }

  std::vector<StoreGame> games;
  for (const auto& key : subkeys_of(kUbisoftInstalls)) {
    std::string dir = reg_string(kUbisoftInstalls.hive, key.path, "InstallDir");
    // Slashes become backslashes before the folder test and before the folder is stored; an empty
    // or failing folder skips the install.
    std::replace(dir.begin(), dir.end(), '/', '\\');
    if (dir.empty() || !is_store_dir(dir)) continue;
    StoreGame game;
    if (const auto it = names.find(key.name); it != names.end() && !it->second.empty()) {
      game.name = it->second;
    } else {
      game.name = windows_file_name(dir);
      if (game.name.empty()) game.name = key.name;
    }
    game.id = "ubisoft:" + key.name;
    game.store = "ubisoft";
    game.install_dir = std::move(dir);
    game.launch = LaunchTarget::url("uplay://launch/" + key.name + "/0");
    game.orbel_type = mod_type("ubisoft", key.name, game.name);
    games.push_back(std::move(game));
  }
  return games;
}

// Games are appended root by root in kGameRoots order with no merging here; a game under two roots
// gives two records sharing a folder, and the later one is removed by scan_store_games.
std::vector<StoreGame> scan_uninstall_games() {
  std::vector<StoreGame> games;
  for (const auto& root : kGameRoots) {
    for (const auto& key : subkeys_of(root)) {
      if (auto game = uninstall_game(root.hive, key)) games.push_back(std::move(*game));
    }
  }
  return games;
}

// Maps each normalized install folder to its UninstallString; entries with no command, or with no
// folder from either InstallLocation or the DisplayIcon exe, are skipped.
std::unordered_map<std::string, std::string> read_uninstall_commands() {
  std::unordered_map<std::string, std::string> commands;
  for (const auto& root : kCommandRoots) {
    for (const auto& key : subkeys_of(root)) {
      const auto entry = RegEntry::read(root.hive, key.path);
      if (!entry) continue;
      std::string command = entry->text("UninstallString");
      if (command.empty()) continue;
      std::string folder = entry->text("InstallLocation");
      if (folder.empty()) {
        if (const auto exe = icon_exe_path(entry->text("DisplayIcon"))) {
          folder = windows_parent(*exe).value_or("");
        }
      }
      if (folder.empty()) continue;
      // The key is normalized the same way set_uninstall_commands normalizes a game's folder for
      // its lookup; try_emplace keeps the first root's command for a folder.
      commands.try_emplace(normalize_dir(folder), std::move(command));
    }
  }
  return commands;
}

}  // namespace orbel
