/*
 * Reads 16- and 32-bit unsigned integers, little- or big-endian, at a byte offset in a
 * string_view. It gives nullopt when fewer bytes remain than the width needs.
 */
#pragma once
// TEMPORARY until base/endian lands: same names as base's readers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
namespace orbel {
inline std::optional<std::uint16_t> read_le16(std::string_view b, std::size_t o) {
  // Testing o > size first keeps size - o from wrapping, and o + 2 is never computed, so it cannot
  // overflow.
  if (o > b.size() || b.size() - o < 2) return std::nullopt;
  // Going through unsigned char keeps bytes above 0x7F from being sign-extended.
  auto p = reinterpret_cast<const unsigned char*>(b.data() + o);
  // Bytes 34 12 read as 0x1234.
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::optional<std::uint32_t> read_le32(std::string_view b, std::size_t o) {
  if (o > b.size() || b.size() - o < 4) return std::nullopt;
  auto p = reinterpret_cast<const unsigned char*>(b.data() + o);
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::optional<std::uint16_t> read_be16(std::string_view b, std::size_t o) {
  if (o > b.size() || b.size() - o < 2) return std::nullopt;
  auto p = reinterpret_cast<const unsigned char*>(b.data() + o);
  // The same bytes 34 12 read big-endian give 0x3412.
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::optional<std::uint32_t> read_be32(std::string_view b, std::size_t o) {
  if (o > b.size() || b.size() - o < 4) return std::nullopt;
  auto p = reinterpret_cast<const unsigned char*>(b.data() + o);
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}
}  // namespace orbel
