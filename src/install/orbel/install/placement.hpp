#pragma once
// Puts a planned set of files in place: conflict check, removal of the
// previous version, backups of what is replaced, the copy with progress,
// server configuration lines, and the record.

#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/core/app_state.hpp"
#include "orbel/core/error.hpp"
#include "orbel/install/installed.hpp"

namespace orbel {

struct PlannedCopy {
  std::filesystem::path source;
  std::filesystem::path destination;
};
using CopyPlan = std::vector<PlannedCopy>;

// Places the plan under `base` (which becomes `target_dir`); server resource
// names add "ensure" lines to <target>/server.cfg. Returns the stored record.
std::expected<Installed, CommandError> place_files(Installed record, const CopyPlan& plan,
                                                   const std::filesystem::path& base,
                                                   const std::filesystem::path& target,
                                                   const std::vector<std::string>& resources, std::string_view code,
                                                   App& app, bool allow_conflicts);

// The record of an earlier install of the code, if there is one.
std::optional<Installed> previous_install(std::string_view code);

// Removes and forgets an earlier install of the code, if there is one,
// sending the phase "remove_previous" first.
std::expected<void, CommandError> remove_previous_install(App& app, std::string_view code);

// A free path, not in `reserved` (which gets it), for the copy of
// `destination` in a new stamped backup folder of the code; none for a code
// that is not a valid project code.
std::optional<std::filesystem::path> new_backup_path(std::string_view code, const std::filesystem::path& base,
                                                     const std::filesystem::path& destination,
                                                     std::set<std::filesystem::path>& reserved);

// A path as the record keeps it: UTF-8, with U+FFFD for what is not.
std::string path_text(const std::filesystem::path& path);

// The "conflicts" refusal for a plan, or none. At most 200 files are named.
std::optional<CommandError> find_conflicts(const CopyPlan& plan, std::string_view code);

}  // namespace orbel
