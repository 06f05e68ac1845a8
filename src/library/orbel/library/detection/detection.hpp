#pragma once
// Finding the game slots' folders without asking the user: the Steam
// libraries, Rockstar's registry keys, the programs' Uninstall entries, the
// Epic launcher's manifests, the usual install folders on every drive, and
// the known places of FiveM, Minecraft and Blender. Only folders that pass
// their slot's marker test are kept.
//
// Folders found as Windows text (registry, store files, drive roots) are
// mapped to native paths before they are tested, so that what detection
// stores reads the same way as a folder the user picked in the settings.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbel {

// Where detection looks for one slot.
struct SlotSources {
  std::string_view key;
  std::span<const std::uint32_t> steam_app_ids;
  // Joined below a Steam library's "common" folder and below every usual
  // install folder.
  std::span<const std::string_view> folder_names;
  // Beginnings of installed programs' display names, and Rockstar's key names.
  std::span<const std::string_view> names;
};

// The five detectable game slots, in search order. The server slots have no
// source: their folders are only ever chosen by hand.
std::span<const SlotSources> slot_sources();

// Slot key to its folders (native path texts), in the order found, each once.
using SlotCandidates = std::map<std::string, std::vector<std::string>, std::less<>>;

// Appends `folder` to the key's list when it passes the slot's marker test
// (for `gtaiv`, its sub-folder "GTAIV" may pass instead) and no listed
// folder is the same_path of it.
void add_slot_candidate(SlotCandidates& candidates, std::string_view key, const std::filesystem::path& folder);

// One detection's result, keyed in ascending order; folders as UTF-8 text
// (invalid bytes replaced).
struct DetectedFolders {
  std::map<std::string, std::string> first;
  std::map<std::string, std::vector<std::string>> all;
};

// Searches every source afresh; never fails (a source that cannot be read
// adds nothing). Creates the newest Blender version's add-ons folder when it
// is missing.
DetectedFolders detect_game_folders();

// Tests only: runs in detect_games between the search and the settings
// change (a test saves settings from another process there). The program
// never calls it.
void set_after_detection_search_for_tests(std::function<void()> hook);

}  // namespace orbel
