/*
 * Finds candidate folders for each game slot with no input from the user and returns them grouped
 * by slot key. detect_game_folders reads the shared sources once: Steam libraries, Uninstall
 * entries, Epic manifests and the usual folders that exist below each drive root. It then walks
 * kSlotSources in order, and for each slot tries Steam, then Rockstar's registry keys, then
 * Uninstall names, then Epic names, then the usual folders. Known AppData places come last. Every
 * folder goes through add_slot_candidate, which keeps only absolute folders that pass the slot's
 * marker test and are not already listed. Because of this the order of the sources decides which
 * folder becomes the slot's first.
 */
#include "orbel/library/detection/detection.hpp"

#include <array>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "orbel/base/json_read.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/slots.hpp"
#include "orbel/library/programs/installed_apps.hpp"
#include "orbel/library/stores/epic/epic_sources.hpp"
#include "orbel/library/stores/steam/libraries.hpp"
#include "orbel/library/stores/store_text.hpp"
#include "orbel/library/windows_path.hpp"
#include "orbel/platform/drives.hpp"
#include "orbel/platform/known_folders.hpp"
#include "orbel/platform/registry.hpp"

namespace orbel {
namespace fs = std::filesystem;
using platform::Hive;

namespace {

// ---- The sources of each slot ----

constexpr std::uint32_t kGta5LegacyApps[] = {271590, 3240220};
// The order here is the order in which folders below each Steam library and each usual folder are
// tried, so the legacy edition's names come before the Enhanced ones.
constexpr std::string_view kGta5LegacyFolders[] = {"Grand Theft Auto V",
                                                   "Grand Theft Auto V Legacy",
                                                   "Grand Theft Auto V Enhanced",
                                                   "GTAV",
                                                   "GTA V",
                                                   "GTA5",
                                                   "GTAV Enhanced",
                                                   "GTAVEnhanced",
                                                   "GTA V Enhanced"};
constexpr std::string_view kGta5LegacyNames[] = {"Grand Theft Auto V", "Grand Theft Auto V Legacy",
                                                 "Grand Theft Auto V Enhanced", "GTA V", "GTAV"};

// Both slots list the same two Steam app IDs and largely the same folder names, but in reverse
// priority, so each slot tries its own edition first; a folder is kept under a slot only when it
// passes that slot's marker test.
constexpr std::uint32_t kGta5EnhancedApps[] = {3240220, 271590};
constexpr std::string_view kGta5EnhancedFolders[] = {"Grand Theft Auto V Enhanced",
                                                     "GTAV Enhanced",
                                                     "GTAVEnhanced",
                                                     "GTA V Enhanced",
                                                     "Grand Theft Auto V",
                                                     "Grand Theft Auto V Legacy",
                                                     "GTAV",
                                                     "GTA V",
                                                     "GTA5"};
constexpr std::string_view kGta5EnhancedNames[] = {"Grand Theft Auto V Enhanced", "Grand Theft Auto V",
                                                   "Grand Theft Auto V Legacy", "GTA V", "GTAV"};

constexpr std::uint32_t kRdr2Apps[] = {1174180};
constexpr std::string_view kRdr2Folders[] = {"Red Dead Redemption 2", "RDR2"};
constexpr std::string_view kRdr2Names[] = {"Red Dead Redemption 2"};

constexpr std::uint32_t kGtaivApps[] = {12210};
constexpr std::string_view kGtaivFolders[] = {"Grand Theft Auto IV", "Grand Theft Auto IV/GTAIV", "GTAIV", "GTA IV"};
// Names are matched as lower-cased beginnings, so the first name already covers display names that
// start with the second; add_named stops at the first match, so such a program adds its folder
// once.
constexpr std::string_view kGtaivNames[] = {"Grand Theft Auto IV", "Grand Theft Auto IV: The Complete Edition"};

// One slot gathers several games; any folder from these IDs or names that passes the fallout
// marker test is kept, in the order found.
constexpr std::uint32_t kFalloutApps[] = {377160, 22380, 22370, 22300, 1151340};
constexpr std::string_view kFalloutFolders[] = {"Fallout 4", "Fallout New Vegas", "Fallout 3 goty", "Fallout 3",
                                                "Fallout76"};
constexpr std::string_view kFalloutNames[] = {"Fallout 4", "Fallout: New Vegas", "Fallout 3", "Fallout 76"};

// The order of this table is the search order that slot_sources returns, and it decides which
// slot's candidates are gathered first.
constexpr SlotSources kSlotSources[] = {
    {"gta5_legacy", kGta5LegacyApps, kGta5LegacyFolders, kGta5LegacyNames},
    {"gta5_enhanced", kGta5EnhancedApps, kGta5EnhancedFolders, kGta5EnhancedNames},
    {"rdr2", kRdr2Apps, kRdr2Folders, kRdr2Names},
    {"gtaiv", kGtaivApps, kGtaivFolders, kGtaivNames},
    {"fallout", kFalloutApps, kFalloutFolders, kFalloutNames},
};

// Below every drive root, in this order.
constexpr std::string_view kUsualFolders[] = {
    R"(Program Files\Rockstar Games)",
    R"(Program Files (x86)\Rockstar Games)",
    "Rockstar Games",
    R"(Program Files\Epic Games)",
    "Epic Games",
    R"(Program Files (x86)\Steam\steamapps\common)",
    R"(Program Files\Steam\steamapps\common)",
    R"(SteamLibrary\steamapps\common)",
    R"(Steam\steamapps\common)",
    "Games",
    "Jeux",
    R"(Jeux\Rockstar Games)",
    R"(Games\Rockstar Games)",
};

struct RegKey {
  Hive hive;
  std::string_view path;
};

// Machine-wide Uninstall entries, their WOW6432Node copy, then the current user's; a root that
// cannot be listed is skipped.
constexpr RegKey kUninstallKeys[] = {
    {Hive::LocalMachine, R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)"},
    {Hive::LocalMachine, R"(SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall)"},
    {Hive::CurrentUser, R"(Software\Microsoft\Windows\CurrentVersion\Uninstall)"},
};

// Each key name is looked up under the WOW6432Node parent first, then the plain one, so a folder
// recorded under both is added from the first and dropped as a duplicate from the second.
constexpr std::string_view kRockstarParents[] = {R"(SOFTWARE\WOW6432Node\Rockstar Games)",
                                                 R"(SOFTWARE\Rockstar Games)"};
constexpr std::string_view kRockstarValues[] = {"InstallFolder", "InstallFolderSteam", "InstallFolderEpic",
                                                "InstallLocation"};

constexpr std::string_view kEpicManifests = R"(Epic\EpicGamesLauncher\Data\Manifests)";
// Used only when the ProgramData variable cannot be read.
constexpr std::string_view kDefaultProgramData = R"(C:\ProgramData)";

// ---- Helpers ----

// Installers write paths in quotes now and then; white space first, then
// every quote at either end.
std::string unquoted(std::string_view text) {
  // Example: `  ""D:\Games\GTA V""  ` becomes `D:\Games\GTA V`; white space inside the quotes is
  // kept, since trimming runs only before the quotes are removed.
  std::string out = trim_unicode_space(text);
  std::string_view v = out;
  while (v.starts_with('"')) v.remove_prefix(1);
  while (v.ends_with('"')) v.remove_suffix(1);
  return std::string(v);
}

// A folder given as Windows text (registry, store file, drive root).
void add_windows_folder(SlotCandidates& candidates, std::string_view key, std::string_view folder) {
  // The conversion happens before the marker test, so stored folders read the same way as folders
  // picked in the settings.
  add_slot_candidate(candidates, key, platform::native_path(folder));
}

// An installed program's display name, lower-cased, with its install folder.
struct NamedFolder {
  std::string lower_name;
  std::string folder;
};

// Lists every subkey of the three Uninstall roots; an entry is kept only when both DisplayName and
// InstallLocation are non-empty. The same program listed under two roots appears twice;
// add_slot_candidate later drops the repeated folder.
std::vector<NamedFolder> uninstall_candidates() {
  std::vector<NamedFolder> out;
  for (const auto& root : kUninstallKeys) {
    auto names = platform::registry().subkeys(root.hive, root.path);
    if (!names) continue;
    for (const auto& name : *names) {
      const std::string key = windows_join(root.path, name);
      std::string display = reg_string(root.hive, key, "DisplayName");
      std::string folder = unquoted(reg_string(root.hive, key, "InstallLocation"));
      if (!display.empty() && !folder.empty()) out.push_back({unicode_lower(display), std::move(folder)});
    }
  }
  return out;
}

std::vector<NamedFolder> epic_candidates() {
  std::vector<NamedFolder> out;
  const std::string program_data = windows_env_text("ProgramData").value_or(std::string(kDefaultProgramData));
  auto entries = list_store_entries(windows_join(program_data, kEpicManifests));
  // Without a readable manifests folder, Epic adds nothing.
  if (!entries) return out;
  for (const auto& entry : *entries) {
    // "x.item", never ".item" alone (a hidden file without extension).
    if (entry.name.size() <= 5 || !entry.name.ends_with(".item")) continue;
    const auto item = epic::read_native_json_file(entry.native);
    // A manifest that cannot be parsed, or whose top level is not an object, is skipped.
    if (!item || !item->is_object()) continue;
    std::string folder = epic::json_text(*item, "InstallLocation");
    // An entry with no DisplayName is kept with an empty lower name, which no non-empty slot name
    // can begin.
    if (!folder.empty()) out.push_back({unicode_lower(epic::json_text(*item, "DisplayName")), std::move(folder)});
  }
  return out;
}

// Each candidate whose display name begins with one of the slot's names
// gives its folder once.
void add_named(SlotCandidates& candidates, const SlotSources& slot, const std::vector<NamedFolder>& programs) {
  // Slot names are lowered once per call so that the comparison below ignores case on both sides.
  std::vector<std::string> lower_names;
  for (const auto name : slot.names) lower_names.push_back(unicode_lower(name));
  for (const auto& program : programs) {
    for (const auto& name : lower_names) {
      // A prefix test: for the legacy slot, "grand theft auto v enhanced" begins with "grand theft
      // auto v" and is offered too; only the marker test keeps it out of the wrong slot.
      if (program.lower_name.starts_with(name)) {
        add_windows_folder(candidates, slot.key, program.folder);
        break;
      }
    }
  }
}

// For each library, first the folder each app manifest names in installdir, then every fixed
// folder name below "common"; all of them go through the marker test.
void add_steam(SlotCandidates& candidates, const SlotSources& slot, const std::vector<std::string>& libraries,
               const RE2& installdir) {
  for (const auto& library : libraries) {
    const std::string steamapps = windows_join(library, "steamapps");
    const std::string common = windows_join(steamapps, "common");
    for (const auto id : slot.steam_app_ids) {
      const auto manifest = read_store_text(windows_join(steamapps, fmt::format("appmanifest_{}.acf", id)));
      std::string dir;
      // A missing manifest, or one with no installdir line, skips that app ID only.
      if (!manifest || !RE2::PartialMatch(*manifest, installdir, &dir)) continue;
      // Steam writes its separators doubled.
      RE2::GlobalReplace(&dir, R"(\\\\)", R"(\\)");
      add_windows_folder(candidates, slot.key, windows_join(common, dir));
    }
    for (const auto name : slot.folder_names) add_windows_folder(candidates, slot.key, windows_join(common, name));
  }
}

// Only the machine hive is read. For the GTA V slots every name adds the same two extra key names,
// so the same key can be read several times; the repeats are dropped as duplicates.
void add_rockstar(SlotCandidates& candidates, const SlotSources& slot) {
  for (const auto name : slot.names) {
    std::vector<std::string_view> keys{name};
    // A substring test, so "Grand Theft Auto IV" does not match ("Auto IV" is not "Auto V") while
    // every GTA V name does.
    if (name.find("Grand Theft Auto V") != std::string_view::npos) {
      keys.push_back("GTAV");
      keys.push_back("GTAV Enhanced");
    }
    for (const auto parent : kRockstarParents) {
      for (const auto key_name : keys) {
        const std::string key = windows_join(parent, key_name);
        if (!platform::registry().key_exists(Hive::LocalMachine, key)) continue;
        for (const auto value : kRockstarValues) {
          const std::string folder = unquoted(reg_string(Hive::LocalMachine, key, value));
          if (folder.empty()) continue;
          // Some installers record the game's parent folder, others a
          // folder inside it.
          if (const auto above = windows_parent(folder)) add_windows_folder(candidates, slot.key, *above);
          add_windows_folder(candidates, slot.key, folder);
        }
      }
    }
  }
}

// Results run in drive order, then kUsualFolders order within each drive; only folders that
// is_store_dir accepts are kept.
std::vector<std::string> existing_usual_folders() {
  std::vector<std::string> out;
  for (const auto& root : drive_roots()) {
    for (const auto name : kUsualFolders) {
      std::string folder = windows_join(root, name);
      if (is_store_dir(folder)) out.push_back(std::move(folder));
    }
  }
  return out;
}

// "4.1.1" -> {4, 1, 1}; none unless every part is an unsigned 32-bit number.
std::optional<std::vector<std::uint32_t>> blender_version(std::string_view name) {
  std::vector<std::uint32_t> parts;
  while (true) {
    const auto dot = name.find('.');
    const auto number = parse_unsigned_decimal(name.substr(0, dot));
    if (!number || *number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    parts.push_back(static_cast<std::uint32_t>(*number));
    // A name with no dot left is its final part.
    if (dot == std::string_view::npos) return parts;
    name.remove_prefix(dot + 1);
  }
}

// The newest version folder of Blender below the roaming folder: the
// highest version (a longer one beats its own prefix), then the greatest path.
std::optional<fs::path> newest_blender(const fs::path& roaming) {
  // The pair compares the version vectors first, element by element, then the paths; {4, 1} is
  // less than {4, 1, 1}, and equal versions are decided by the greater path.
  std::optional<std::pair<std::vector<std::uint32_t>, fs::path>> best;
  std::error_code ec;
  fs::directory_iterator it(roaming / "Blender Foundation" / "Blender", ec);
  // If the folder cannot be opened the loop never runs and the answer is none; an error while
  // iterating ends the loop but keeps the best found so far.
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // An entry whose type cannot be read is treated as not a directory.
    if (!it->is_directory(type_ec)) continue;
    auto version = blender_version(it->path().filename().string());
    if (!version) continue;
    std::pair candidate{std::move(*version), it->path()};
    if (!best || *best < candidate) best = std::move(candidate);
  }
  if (!best) return std::nullopt;
  return best->second;
}

void add_known_places(SlotCandidates& candidates) {
  if (auto local = platform::known_folder(platform::KnownFolder::LocalAppData)) {
    // Offered without checking that it exists; add_slot_candidate's marker test decides.
    add_slot_candidate(candidates, "fivem_app", *local / "FiveM" / "FiveM.app");
  }
  auto roaming = platform::known_folder(platform::KnownFolder::RoamingAppData);
  if (!roaming) return;
  std::error_code ec;
  if (const fs::path minecraft = *roaming / ".minecraft"; fs::is_directory(minecraft, ec)) {
    add_slot_candidate(candidates, "minecraft", minecraft);
  }
  if (const auto blender = newest_blender(*roaming)) {
    const fs::path addons = *blender / "scripts" / "addons";
    // The user's add-ons go there; Blender makes it only on first install.
    fs::create_directories(addons, ec);
    add_slot_candidate(candidates, "blender_addons", addons);
  }
}

}  // namespace

// The span points into the static table, so it stays valid for the whole run.
std::span<const SlotSources> slot_sources() { return kSlotSources; }

void add_slot_candidate(SlotCandidates& candidates, std::string_view key, const fs::path& folder) {
  // A relative path would be read against whatever folder we run in.
  if (!folder.is_absolute()) return;
  fs::path chosen = folder;
  if (!slot_folder_valid(key, chosen)) {
    // GTA IV's Complete Edition keeps the game one level down.
    if (key != "gtaiv") return;
    chosen /= "GTAIV";
    if (!slot_folder_valid(key, chosen)) return;
  }
  // The key's list is created only after a folder has passed the test.
  auto& list = candidates[std::string(key)];
  // A linear same_path scan, so paths that differ only in a form same_path treats as equal are
  // stored once, and the first one found wins.
  for (const auto& known : list) {
    if (same_path(known, chosen.native())) return;
  }
  list.push_back(chosen.native());
}

DetectedFolders detect_game_folders() {
  SlotCandidates candidates;
  const std::vector<std::string> libraries = steam_libraries();
  const std::vector<NamedFolder> programs = uninstall_candidates();
  const std::vector<NamedFolder> epic_items = epic_candidates();
  const std::vector<std::string> usual = existing_usual_folders();
  // Compiled once for all slots and libraries; it captures the quoted value after the key, so a
  // line such as "installdir" then tab then "GTAV" yields GTAV.
  const RE2 installdir(R"re("installdir"\s+"([^"]+)")re");

  for (const auto& slot : slot_sources()) {
    add_steam(candidates, slot, libraries, installdir);
    add_rockstar(candidates, slot);
    add_named(candidates, slot, programs);
    add_named(candidates, slot, epic_items);
    for (const auto& folder : usual) {
      for (const auto name : slot.folder_names) add_windows_folder(candidates, slot.key, windows_join(folder, name));
    }
  }
  add_known_places(candidates);

  DetectedFolders out;
  for (const auto& [key, folders] : candidates) {
    // Skips empty lists so that front() below always has an element.
    if (folders.empty()) continue;
    auto& all = out.all[key];
    for (const auto& folder : folders) all.push_back(utf8_lossy(folder));
    // The first folder found, after the lossy UTF-8 conversion, is the one offered as the slot's
    // folder.
    out.first[key] = all.front();
  }
  return out;
}

}  // namespace orbel
