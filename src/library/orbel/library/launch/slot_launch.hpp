#pragma once
// Game slots started from their chosen folder: started and forgotten, never
// marked as running nor watched.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "orbel/base/json.hpp"
#include "orbel/core/error.hpp"

namespace orbel {

// The executable names tried in a slot's folder, in order; empty for the
// slots without one (and for `fivem_app`, which has a rule of its own).
std::span<const std::string_view> slot_launch_exes(std::string_view key);

// What launch_slot starts for that slot folder: "FiveM.exe" beside the
// "FiveM.app" folder for `fivem_app`, else the first listed name that is a
// file in the folder; none when there is no such file.
std::optional<std::filesystem::path> slot_launch_exe(std::string_view key, const std::filesystem::path& folder);

// `need_path` {slot} without a valid folder, `not_found` without an
// executable, `launch` when it cannot start.
CommandResult launch_slot(std::string_view key);

// [{key, label_en, label_fr, label_ru}] of the slots launch_slot can start
// now, in table order.
Json launchable_slots();

}  // namespace orbel
