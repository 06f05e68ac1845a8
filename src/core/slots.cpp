/*
 * Holds the fixed table of game slots and checks whether a folder suits a slot. Each slot pairs a
 * key, French, English and Russian labels, the marker names that identify its folder, and a manual
 * flag. A folder is valid when it is a directory holding at least one marker. Slots with no
 * markers, and unknown keys, accept any directory.
 */
#include "orbel/core/slots.hpp"

#include <array>
#include <system_error>

namespace orbel {
namespace {

using namespace std::string_view_literals;

constexpr std::array kGta5Legacy = {"GTA5.exe"sv};
constexpr std::array kGta5Enhanced = {"GTA5_Enhanced.exe"sv};
// One of these three is enough, not all of them.
constexpr std::array kFivemApp = {"citizen"sv, "CitizenFX.ini"sv, "data"sv};
// Both server slots share this marker.
constexpr std::array kServer = {"server.cfg"sv};
constexpr std::array kRdr2 = {"RDR2.exe"sv};
constexpr std::array kGtaiv = {"GTAIV.exe"sv};
constexpr std::array kFallout = {"Fallout4.exe"sv, "FalloutNV.exe"sv, "Fallout3.exe"sv, "Fallout76.exe"sv};

// This order is the order of the slots in the settings view. The array size must match the number
// of entries.
const std::array<GameSlot, 10> kSlots = {{
    {"gta5_legacy", "GTA V Legacy", "GTA V Legacy", "GTA V Legacy", kGta5Legacy, false},
    {"gta5_enhanced", "GTA V Enhanced", "GTA V Enhanced", "GTA V Enhanced", kGta5Enhanced, false},
    {"fivem_app", "FiveM (FiveM.app)", "FiveM (FiveM.app)", "FiveM (FiveM.app)", kFivemApp, false},
    {"fivem_server", "Serveur FiveM (dossier contenant server.cfg)", "FiveM server (folder with server.cfg)",
     "Сервер FiveM (папка с server.cfg)", kServer, true},
    {"redm_server", "Serveur RedM (dossier contenant server.cfg)", "RedM server (folder with server.cfg)",
     "Сервер RedM (папка с server.cfg)", kServer, true},
    {"rdr2", "Red Dead Redemption 2", "Red Dead Redemption 2", "Red Dead Redemption 2", kRdr2, false},
    {"gtaiv", "GTA IV", "GTA IV", "GTA IV", kGtaiv, false},
    {"fallout", "Fallout (dossier du jeu)", "Fallout (game folder)", "Fallout (папка игры)", kFallout, false},
    {"minecraft", "Minecraft (.minecraft)", "Minecraft (.minecraft)", "Minecraft (.minecraft)", {}, false},
    {"blender_addons", "Blender (dossier addons)", "Blender (addons folder)", "Blender (папка addons)", {}, false},
}};

}  // namespace

std::span<const GameSlot> game_slots() { return kSlots; }

// A linear search over the table. An unknown key gives nullptr.
const GameSlot* find_slot(std::string_view key) {
  for (const auto& slot : kSlots) {
    if (slot.key == key) return &slot;
  }
  return nullptr;
}

bool slot_folder_valid(std::string_view key, const std::filesystem::path& folder) {
  std::error_code ec;
  // A missing path, an error, or a non-directory all give false.
  if (!std::filesystem::is_directory(folder, ec)) return false;
  const GameSlot* slot = find_slot(key);
  // This is why minecraft and blender_addons accept any existing directory.
  if (slot == nullptr || slot->markers.empty()) return true;
  for (auto marker : slot->markers) {
    // An error on one marker counts as that marker being absent, and the loop goes on to the next
    // one.
    if (std::filesystem::exists(folder / marker, ec)) return true;
  }
  return false;
}

}  // namespace orbel
