// launch_slot and launchable_slots.

#include "orbel/library/launch/slot_launch.hpp"

#include <fmt/format.h>

#include <array>

#include "orbel/base/threads.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/error_codes.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/core/slots.hpp"
#include "orbel/platform/drives.hpp"
#include "orbel/platform/processes.hpp"

namespace orbel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFivemApp = "fivem_app";

// The names are tried in order and the first existing file wins, so a "Play" launcher is preferred
// over the game's own executable.
constexpr std::array<std::string_view, 2> kGta5Legacy = {"PlayGTAV.exe", "GTA5.exe"};
constexpr std::array<std::string_view, 2> kGta5Enhanced = {"PlayGTAV.exe", "GTA5_Enhanced.exe"};
constexpr std::array<std::string_view, 2> kRdr2 = {"PlayRDR2.exe", "RDR2.exe"};
constexpr std::array<std::string_view, 3> kGtaiv = {"PlayGTAIV.exe", "GTAIV.exe", "LaunchGTAIV.exe"};
// One slot for several games: the first executable present in the chosen folder is started.
constexpr std::array<std::string_view, 5> kFallout = {"Fallout4Launcher.exe", "Fallout4.exe", "FalloutNVLauncher.exe",
                                                      "FalloutNV.exe", "Fallout3Launcher.exe"};

struct SlotExes {
  std::string_view key;
  std::span<const std::string_view> names;
};

// A key not in this table has no executable list, and launchable_slots skips it unless it is
// fivem_app.
constexpr std::array<SlotExes, 5> kSlotExes = {{
    {"gta5_legacy", kGta5Legacy},
    {"gta5_enhanced", kGta5Enhanced},
    {"rdr2", kRdr2},
    {"gtaiv", kGtaiv},
    {"fallout", kFallout},
}};

// Any error reading the path counts as not a file.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The folder above, none for a root; a trailing separator does not count as
// a level ("/g/FiveM.app/" -> "/g").
std::optional<fs::path> parent_folder(fs::path folder) {
  // Example: "/g/FiveM.app/" has no file name, so it is first cut to "/g/FiveM.app", whose parent
  // "/g" is returned; "/" has no relative part and gives none.
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  if (!folder.has_relative_path()) return std::nullopt;
  return folder.parent_path();
}

// The slot's chosen folder when it has one that passes the marker test.
std::optional<fs::path> valid_slot_folder(const Settings& settings, std::string_view key) {
  // An unknown key is refused before the settings are searched.
  if (find_slot(key) == nullptr) return std::nullopt;
  const auto chosen = settings.paths.find(std::string(key));
  if (chosen == settings.paths.end()) return std::nullopt;
  fs::path folder = platform::native_path(chosen->second);
  // The chosen folder is tested again at each call, so a folder that no longer passes the marker
  // test is treated as not chosen.
  if (!slot_folder_valid(key, folder)) return std::nullopt;
  return folder;
}

}  // namespace

std::span<const std::string_view> slot_launch_exes(std::string_view key) {
  for (const auto& slot : kSlotExes) {
    if (slot.key == key) return slot.names;
  }
  return {};
}

std::optional<fs::path> slot_launch_exe(std::string_view key, const fs::path& folder) {
  // The fivem_app folder is FiveM.app itself, and FiveM.exe sits one level above it:
  // ".../FiveM/FiveM.app" gives ".../FiveM/FiveM.exe".
  if (key == kFivemApp) {
    const auto parent = parent_folder(folder);
    if (!parent) return std::nullopt;
    fs::path exe = *parent / "FiveM.exe";
    if (!is_file(exe)) return std::nullopt;
    return exe;
  }
  for (std::string_view name : slot_launch_exes(key)) {
    fs::path exe = folder / name;
    if (is_file(exe)) return exe;
  }
  return std::nullopt;
}

CommandResult launch_slot(std::string_view key) {
  const auto folder = valid_slot_folder(load_settings(), key);
  // need_path covers an unknown key, a slot with no chosen folder, and a folder that fails the
  // marker test.
  if (!folder) {
    CommandError error = command_error(err::need_path, "Indique d'abord le dossier de ce jeu dans les Paramètres.");
    // A key that names no slot may be anything the page sent: cut short.
    error.details = Json{{"slot", echo_text(key)}};
    return std::unexpected(std::move(error));
  }
  const auto exe = slot_launch_exe(key, *folder);
  if (!exe) return std::unexpected(command_error(err::not_found, "Exécutable du jeu introuvable dans son dossier."));

  platform::SpawnOptions options;
  options.program = *exe;
  options.working_dir = exe->has_parent_path() ? exe->parent_path() : *folder;
  // Unlike launch_game, nothing is recorded as running and no event is sent; success answers null.
  if (auto started = platform::processes().start_released(options); !started) {
    return std::unexpected(
        command_error_owned(err::launch, fmt::format("Impossible de lancer le jeu : {}", started.error().message)));
  }
  return Json(nullptr);
}

// Lists, in game_slots order, every slot whose chosen folder passes its marker test and holds a
// launchable executable, with its three labels.
Json launchable_slots() {
  const Settings settings = load_settings();
  Json out = Json::array();
  for (const GameSlot& slot : game_slots()) {
    // Slots with no launch rule are skipped before any settings lookup or file check.
    if (slot.key != kFivemApp && slot_launch_exes(slot.key).empty()) continue;
    const auto folder = valid_slot_folder(settings, slot.key);
    if (!folder || !slot_launch_exe(slot.key, *folder)) continue;
    out.push_back(
        Json{{"key", slot.key}, {"label_en", slot.label_en}, {"label_fr", slot.label_fr}, {"label_ru", slot.label_ru}});
  }
  return out;
}

namespace {

CommandResult launch_slot_command(App&, const Args& args) {
  ScopedAllowBlocking allow("launch_slot runs on the UI thread: settings.json, a file check and the start");
  return launch_slot(args.text("key"));
}
CommandResult launchable_slots_command(App&, const Args&) {
  // Reading settings.json and checking one file per slot block, so blocking is allowed explicitly
  // for this call.
  ScopedAllowBlocking allow("launchable_slots runs on the UI thread: settings.json and a file check per slot");
  return launchable_slots();
}

ORBEL_COMMAND("launch_slot", launch_slot_command);
ORBEL_COMMAND("launchable_slots", launchable_slots_command);

}  // namespace
}  // namespace orbel
