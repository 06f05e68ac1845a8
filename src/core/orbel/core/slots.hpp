#pragma once
// The ten kinds of game folder the launcher knows by a fixed key. The table is
// constant; the folders chosen for them live in the settings.

#include <filesystem>
#include <span>
#include <string_view>

namespace orbel {

struct GameSlot {
  std::string_view key;
  std::string_view label_fr;
  std::string_view label_en;
  std::string_view label_ru;
  // Files or folders of which at least one proves a folder of this slot.
  std::span<const std::string_view> markers;
  // Server folders: only ever chosen by hand.
  bool manual = false;
};

// All ten, in their fixed display order.
std::span<const GameSlot> game_slots();

// Exact, case-sensitive match of the key.
const GameSlot* find_slot(std::string_view key);

// False unless `folder` is an existing directory (links followed); then true
// for an unknown key or a slot without markers, else true when one marker
// exists directly inside it (file or folder alike).
bool slot_folder_valid(std::string_view key, const std::filesystem::path& folder);

}  // namespace orbel
