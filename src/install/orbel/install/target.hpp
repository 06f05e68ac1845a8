#pragma once
// Where a project of the "files" and "dlcpack" modes goes on this PC.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orbel/core/error.hpp"

namespace orbel {

// The folder for the project type's install target: a game slot's folder
// from the settings (with the target's sub-folder), or for any other target
// the folder chosen for this install, else the previous install's folder.
// `need_path` (details {slot, label} or {slot: "choose"}) when none is usable.
std::expected<std::filesystem::path, CommandError> resolve_install_target(
    std::string_view install_target, const std::optional<std::string>& target_override, std::string_view code);

}  // namespace orbel
