#pragma once
// Taking installed projects off the PC again, setting them aside (disabled)
// and checking their files.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

// Undoes what one install put on the PC; "installed.json" is not touched.
// It goes on past a failure so that every backup that can be put back is put
// back, and returns the first failure: the caller then keeps the record (and
// so the backups) for a later attempt.
std::expected<void, CommandError> remove_installed_files(const Installed& record);

// Drops every record of the code from "installed.json".
std::expected<void, CommandError> forget_installed(std::string_view code);

// Takes the lines an install added out of its configuration file. A file
// that is missing or is not UTF-8 text is left alone.
std::expected<void, CommandError> revert_cfg_lines(const CfgEdit& cfg);

// The commands' bodies, also used by tests without a dispatcher.
std::expected<void, CommandError> uninstall_project(App& app, std::string_view code);
std::expected<Installed, CommandError> set_enabled(std::string_view code, bool enabled);
std::expected<Json, CommandError> verify_project(std::string_view code);

// Server configuration text, shared with placement.
namespace cfg_text {

// Trims Unicode white space at both ends.
std::string_view trim(std::string_view text);
// Splits at runs of Unicode white space.
std::vector<std::string_view> words(std::string_view text);
// Splits at each "\n"; a text ending in "\n" gives a last empty piece.
std::vector<std::string_view> pieces(std::string_view text);

// The text with the recorded lines taken out (each at most once).
std::string without_lines(std::string_view text, const std::vector<std::string>& lines);
// The text with the recorded lines that are missing appended again, CRLF.
std::string with_lines_restored(std::string_view text, const std::vector<std::string>& lines);

// Reads a configuration file: none when it is missing, an error when it
// cannot be read or is not UTF-8 text (its bytes are never rewritten then).
std::expected<std::optional<std::string>, CommandError> read(const std::filesystem::path& file);

// Replaces the file through a temporary sibling and a rename, keeping its
// permissions (and owner when possible); a link is followed to its target.
std::expected<void, std::error_code> replace(const std::filesystem::path& file, std::string_view bytes);

}  // namespace cfg_text

}  // namespace orbel
