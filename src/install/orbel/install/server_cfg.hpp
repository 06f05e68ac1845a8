#pragma once
// server.cfg text: what an install adds to the game server's configuration
// file, what removal takes out again, and the lines a deployment adds to the
// file on an FTP server.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "orbel/core/error.hpp"
#include "orbel/install/installed.hpp"

namespace orbel {

// The file's text.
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

// The lines an install adds to server.cfg for the resources, none when every
// resource is already ensured or started ("# Orbel Launcher : <title>" first).
std::vector<std::string> server_cfg_lines(std::string_view content, const std::vector<std::string>& resources,
                                          std::string_view title);
// The new server.cfg text with those lines appended after an empty line.
std::string server_cfg_with_lines(std::string_view content, const std::vector<std::string>& lines);

// Takes the lines an install added out of its configuration file. A file
// that is missing or is not UTF-8 text is left alone.
std::expected<void, CommandError> revert_cfg_lines(const CfgEdit& cfg);

// Adds a line "ensure <name>" for every resource whose line is missing
// (a line counts when, trimmed, it is exactly that text). The content's
// bytes are kept as they are; each added line is preceded by CR LF and the
// whole ends with CR LF when something was added.
struct EnsureLines {
  std::string content;
  std::vector<std::string> added;
};
EnsureLines add_ensure_lines(std::string_view content, const std::vector<std::string>& resources);

}  // namespace orbel
