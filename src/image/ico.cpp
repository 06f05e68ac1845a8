/*
 * Reads an icon file's directory into entries and cuts an entry's image bytes out of the file.
 * read_ico_directory parses each 16-byte entry and sorts the list best first: larger area(), then
 * higher bit count. ico_entry_data checks each entry's offset and size against the same bytes.
 */
#include "orbel/image/ico.hpp"

#include <algorithm>

#include "orbel/base/endian.hpp"

namespace orbel::image {
namespace {

// ICONDIR: reserved, type, count (16 bits each), then 16-byte entries.
constexpr std::size_t kCountAt = 4;
constexpr std::size_t kEntriesAt = 6;
constexpr std::size_t kEntrySize = 16;
// ICONDIRENTRY: width, height (bytes), colours, reserved, planes, bit count,
// data size, data offset.
constexpr std::size_t kWidthAt = 0;
constexpr std::size_t kHeightAt = 1;
constexpr std::size_t kBitCountAt = 6;
constexpr std::size_t kSizeAt = 8;
constexpr std::size_t kOffsetAt = 12;
constexpr std::size_t kHeadSize = 12;
constexpr std::uint32_t kZeroMeans = 256;

// A stored side of 0 means 256, so a 0 × 0 entry reads as 256 × 256.
std::uint32_t side(unsigned char stored) { return stored == 0 ? kZeroMeans : stored; }

}  // namespace

std::optional<std::vector<IcoEntry>> read_ico_directory(std::string_view bytes) {
  const auto count = read_le16(bytes, kCountAt);
  if (!count || bytes.size() < kEntriesAt) return std::nullopt;
  // Entries beyond kMaxIcoEntries are ignored.
  const std::size_t n = std::min<std::size_t>(*count, kMaxIcoEntries);
  std::vector<IcoEntry> entries;
  entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = kEntriesAt + i * kEntrySize;
    // One entry running past the end fails the whole directory. The check uses subtraction so that
    // at plus kEntrySize cannot overflow.
    if (at > bytes.size() || bytes.size() - at < kEntrySize) return std::nullopt;
    const std::string_view raw = bytes.substr(at, kEntrySize);
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    entries.push_back(IcoEntry{
        .width = side(p[kWidthAt]),
        .height = side(p[kHeightAt]),
        .bit_count = load_le16(p + kBitCountAt),
        .size = load_le32(p + kSizeAt),
        .offset = load_le32(p + kOffsetAt),
        .head = raw.substr(0, kHeadSize),
    });
  }
  // The stable sort keeps file order among ties, so 48 × 48 at 32 bits comes before 48 × 48 at 8
  // bits, which comes before 32 × 32.
  std::ranges::stable_sort(entries, [](const IcoEntry& a, const IcoEntry& b) {
    if (a.area() != b.area()) return a.area() > b.area();
    return a.bit_count > b.bit_count;
  });
  return entries;
}

std::optional<std::string_view> ico_entry_data(std::string_view bytes, const IcoEntry& entry) {
  // The sum is taken in 64 bits so that offset 0xFFFFFFF0 plus size 0x20 cannot wrap to a small
  // value and pass the check.
  const std::uint64_t end = std::uint64_t{entry.offset} + entry.size;
  if (end > bytes.size()) return std::nullopt;
  return bytes.substr(entry.offset, entry.size);
}

}  // namespace orbel::image
