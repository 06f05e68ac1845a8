#pragma once
// Other programs' files as the store readers take them: read through the
// emulated machine, bounded in size, refused unless UTF-8; and the decimal
// numbers written in them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orbel {

// Larger files are not read at all: the biggest a store keeps as text
// (a local configuration of thousands of games) is a few megabytes.
inline constexpr std::uintmax_t kMaxStoreTextSize = 64u << 20;

// The whole file at a Windows path (or at a native path found by listing a
// folder); none when it is missing, unreadable, larger than kMaxStoreTextSize
// or not UTF-8.
std::optional<std::string> read_store_text(std::string_view windows_path);
std::optional<std::string> read_native_store_text(const std::filesystem::path& native);
// The same of the entry `name` of the folder open as `dir_fd`, into `bytes`,
// whose room is reused from file to file; false when it cannot be read.
// `listed_as_file`: the folder's listing gave the entry as a regular file
// (not a link), so its size need not be asked.
bool read_store_text_at(int dir_fd, const char* name, bool listed_as_file, std::string& bytes);

// The whole file as bytes, in any encoding; none when it is missing, not a
// regular file, unreadable or larger than `max_size` (its size is asked of
// the open file, so a larger one is never read).
std::optional<std::string> read_store_file(std::string_view windows_path, std::uintmax_t max_size = kMaxStoreTextSize);
std::optional<std::string> read_native_store_file(const std::filesystem::path& native,
                                                  std::uintmax_t max_size = kMaxStoreTextSize);

// Whether a Windows path names an existing folder, or an existing regular
// file (links followed).
bool is_store_dir(std::string_view windows_path);
bool is_store_file(std::string_view windows_path);

// "Game.EXE" has the extension "exe": the text after the last "." of the
// last component, ASCII case ignored.
bool has_extension(std::string_view path, std::string_view extension);

// A Windows variable (LOCALAPPDATA, ProgramData, ...) as the Windows path
// text it holds, for joining and comparing; none when it is unset or empty.
std::optional<std::string> windows_env_text(const char* name);

struct StoreFolderEntry {
  std::string name;              // as text
  std::filesystem::path native;  // the entry itself, ready to open
};

// The entries of a folder at a Windows path, in the order the listing gives
// them; the error when it cannot be listed. Reading entries through `native`
// spares a lookup of every path component per file.
std::expected<std::vector<StoreFolderEntry>, std::error_code> list_store_entries(std::string_view windows_path);
// Their names alone.
std::optional<std::vector<std::string>> list_store_folder(std::string_view windows_path);

// Decimal digits with one optional leading "+" (and "-" for the signed form),
// nothing else; none on anything other or on overflow.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);
std::optional<std::int64_t> parse_signed_decimal(std::string_view text);

}  // namespace orbel
