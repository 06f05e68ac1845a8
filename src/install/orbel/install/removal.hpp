#pragma once
// Taking installed projects off the PC again, setting them aside (disabled)
// and checking their files.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orbel/core/app_state.hpp"
#include "orbel/core/error.hpp"
#include "orbel/install/installed.hpp"

namespace orbel {

// <data>/disabled/<code>: the files of a disabled project, named "0", "1" ...
// by their position in the record. None for a code that is not a valid
// project code, so that a hand-edited record can never reach outside.
std::optional<std::filesystem::path> disabled_dir(std::string_view code);
// <data>/backups/<code>, under the same rule.
std::optional<std::filesystem::path> backups_dir(std::string_view code);

// Undoes what one install put on the PC, as the record alone says (no other
// project is looked at and "installed.json" is not touched): the rollback of
// a placement that failed. It goes on past a failure so that every backup
// that can be put back is put back, and returns the first failure: the
// caller then keeps the record (and so the backups) for a later attempt.
std::expected<void, CommandError> remove_installed_files(const Installed& record);

// Takes the installed project of the code off the PC and forgets it, through
// the journal, handing its backups of files that later projects replaced
// over to them (before an update or a save to Downloads replaces it). No
// record of the code: nothing to do. The caller holds the install turn and
// has recovered any earlier journal.
std::expected<void, CommandError> remove_and_forget(std::string_view code);

// Removes the folders that are empty, longest path first (inner before
// outer); every failure is ignored.
void remove_empty_dirs(const std::vector<std::string>& dirs);

// Drops every record of the code from "installed.json".
std::expected<void, CommandError> forget_installed(std::string_view code);

// The commands' bodies, also used by tests without a dispatcher. Each runs
// through the journal under the install turn; set_enabled does not wait for
// the turn (code `busy` while an install or removal holds it).
std::expected<void, CommandError> uninstall_project(App& app, std::string_view code);
std::expected<Installed, CommandError> set_enabled(App& app, std::string_view code, bool enabled);
std::expected<Json, CommandError> verify_project(std::string_view code);

}  // namespace orbel
