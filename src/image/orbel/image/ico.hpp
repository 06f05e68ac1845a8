#pragma once
// The directory of an icon file (.ico): which images it holds and where.
// Program icons are written out in this form too, so one reader serves both.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orbel::image {

// Entries past this many are never looked at.
inline constexpr std::size_t kMaxIcoEntries = 64;

struct IcoEntry {
  std::uint32_t width = 0;   // a stored 0 means 256
  std::uint32_t height = 0;  // likewise
  std::uint16_t bit_count = 0;
  std::uint32_t size = 0;    // bytes of image data
  std::uint32_t offset = 0;  // from the start of the file
  std::string_view head;     // the entry's first 12 bytes, as stored

  std::uint64_t area() const { return std::uint64_t{width} * height; }
};

// The first kMaxIcoEntries entries, the best first: larger area, then more
// bits per pixel; equal entries keep their directory order. None when there
// are fewer than 6 bytes or an entry runs past the end of `bytes`.
std::optional<std::vector<IcoEntry>> read_ico_directory(std::string_view bytes);

// The entry's image data; none when it does not lie within `bytes`.
std::optional<std::string_view> ico_entry_data(std::string_view bytes, const IcoEntry& entry);

}  // namespace orbel::image
