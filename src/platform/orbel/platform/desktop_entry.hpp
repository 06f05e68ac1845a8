#pragma once
// Desktop entry files, the freedesktop.org format through which Linux
// desktops start programs: the keys of the [Desktop Entry] group, string
// values with their escapes (\s \n \t \r \\), and the quoting of the Exec line.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace orbel::platform {

// One argument of an Exec line: as it is when it holds no reserved character,
// else between double quotes with `"`, "`", "$" and "\" escaped; "%" is
// doubled either way. Example: "/opt/my games/run" gives "\"/opt/my games/run\"".
std::string exec_argument(std::string_view arg);

// The Exec value that runs `program` with `args`, then `field_code` as it is
// ("%u": the link the desktop opens; empty: none).
std::string exec_value(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::string_view field_code = {});

// The arguments of an Exec value as it stands in the file: string escapes
// first, then the quoting; "%%" gives "%", field codes stay. None when a quote
// is left open or nothing is there.
std::optional<std::vector<std::string>> exec_arguments(std::string_view value);

// A whole entry: "[Desktop Entry]" and one "Key=value" line per pair, in order,
// each value escaped as a string.
std::string desktop_entry_text(const std::vector<std::pair<std::string, std::string>>& keys);

// The keys of one group of a desktop file or mime-apps list ("Desktop Entry",
// "Default Applications") with their values as they stand (not unescaped). A
// key given twice keeps its last value, as GLib reads it.
std::map<std::string, std::string, std::less<>> key_file_group(std::string_view text, std::string_view group);

// A line of such a file without its blanks around; "[name]" for a group head.
std::string_view key_file_line(std::string_view line);
// The key of a "key=value" line, else empty.
std::string_view key_file_key(std::string_view line);

// A desktop file or mime-apps list read whole: a regular file (links
// followed) of at most `limit` bytes. Anything else is an error and is never
// waited on (a FIFO is not opened for reading).
std::expected<std::string, std::error_code> read_desktop_file(const std::filesystem::path& path,
                                                              std::size_t limit = 256 * 1024);

// The program path as an entry can hold it: UTF-8 text, no NUL. Else the
// error to report (invalid or incomplete multibyte character).
std::expected<void, std::error_code> entry_path_usable(const std::filesystem::path& program);

}  // namespace orbel::platform
