#pragma once
// Other programs' files as the store readers take them: read through the
// emulated machine, bounded in size, refused unless UTF-8; and the decimal
// numbers written in them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

struct StoreFolderEntry {
  std::string name;                  // as text
  std::filesystem::path native;      // the entry itself, ready to open
};

// The entries of a folder at a Windows path, in the order the listing gives
// them; none when it cannot be listed. Reading entries through `native`
// spares a lookup of every path component per file.
std::optional<std::vector<StoreFolderEntry>> list_store_entries(std::string_view windows_path);
// Their names alone.
std::optional<std::vector<std::string>> list_store_folder(std::string_view windows_path);

// Decimal digits with one optional leading "+" (and "-" for the signed form),
// nothing else; none on anything other or on overflow.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);
std::optional<std::int64_t> parse_signed_decimal(std::string_view text);

}  // namespace orbel
