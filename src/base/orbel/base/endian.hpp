#pragma once
// Little-endian integers in byte buffers, as the binary formats we read store
// them (ZIP, Valve's binary key-values, PE files, cache files), and the few
// big-endian readers that picture headers need (PNG, JPEG).
//
// `LeReader` walks a buffer with bounds checks: a read past the end gives
// none and leaves the reader failed, so a record is read field by field and
// checked once.
//
//   LeReader in(bytes);
//   auto magic = in.u32();
//   auto count = in.u32();
//   if (!in.ok() || *magic != kMagic) return std::nullopt;

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbel {

constexpr std::uint16_t load_le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
constexpr std::uint32_t load_le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
constexpr std::uint64_t load_le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(load_le32(p)) | static_cast<std::uint64_t>(load_le32(p + 4)) << 32;
}

constexpr std::uint16_t load_be16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
constexpr std::uint32_t load_be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// Appends the value's bytes, least significant first.
inline void append_le16(std::string& out, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void append_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void append_le64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The integer at `offset`, none when it does not fit inside `bytes`.
std::optional<std::uint16_t> read_le16(std::string_view bytes, std::size_t offset);
std::optional<std::uint32_t> read_le32(std::string_view bytes, std::size_t offset);
std::optional<std::uint64_t> read_le64(std::string_view bytes, std::size_t offset);
std::optional<std::uint16_t> read_be16(std::string_view bytes, std::size_t offset);
std::optional<std::uint32_t> read_be32(std::string_view bytes, std::size_t offset);

class LeReader {
 public:
  explicit LeReader(std::string_view bytes) : bytes_(bytes) {}
  // The reader views its bytes: a temporary string would be gone at once.
  explicit LeReader(std::string&&) = delete;

  std::optional<std::uint8_t> u8();
  std::optional<std::uint16_t> u16();
  std::optional<std::uint32_t> u32();
  std::optional<std::uint64_t> u64();
  std::optional<std::int32_t> i32();
  std::optional<std::int64_t> i64();
  std::optional<float> f32();
  // The next `n` bytes, viewed in place.
  std::optional<std::string_view> bytes(std::size_t n);
  // Bytes up to the next NUL, which is taken too; none when no NUL follows.
  std::optional<std::string_view> c_string();
  bool skip(std::size_t n) { return bytes(n).has_value(); }
  // Moves to an absolute position (the end included).
  bool seek(std::size_t position);

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }
  // False once any read or move failed.
  bool ok() const { return ok_; }

 private:
  const unsigned char* take(std::size_t n);

  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace orbel
