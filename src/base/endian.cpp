/*
 * Bounds-checked reads of little- and big-endian integers from a byte view, either at a given
 * offset or through LeReader, a cursor that moves past each value it reads. A read that does not
 * fit yields nullopt; in LeReader it also clears ok_, after which every read and seek fails
 * without moving the cursor.
 */
#include "orbel/base/endian.hpp"

namespace orbel {
namespace {

// Comparing size - offset with n, after checking offset, cannot overflow the way offset + n could;
// with 10 bytes, offset 8 and n 4, the 2 remaining bytes are too few, so it returns null.
const unsigned char* at(std::string_view bytes, std::size_t offset, std::size_t n) {
  if (offset > bytes.size() || bytes.size() - offset < n) return nullptr;
  return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
}

}  // namespace

std::optional<std::uint16_t> read_le16(std::string_view bytes, std::size_t offset) {
  const unsigned char* p = at(bytes, offset, 2);
  return p ? std::optional(load_le16(p)) : std::nullopt;
}

std::optional<std::uint32_t> read_le32(std::string_view bytes, std::size_t offset) {
  const unsigned char* p = at(bytes, offset, 4);
  return p ? std::optional(load_le32(p)) : std::nullopt;
}

std::optional<std::uint64_t> read_le64(std::string_view bytes, std::size_t offset) {
  const unsigned char* p = at(bytes, offset, 8);
  return p ? std::optional(load_le64(p)) : std::nullopt;
}

std::optional<std::uint16_t> read_be16(std::string_view bytes, std::size_t offset) {
  const unsigned char* p = at(bytes, offset, 2);
  return p ? std::optional(load_be16(p)) : std::nullopt;
}

std::optional<std::uint32_t> read_be32(std::string_view bytes, std::size_t offset) {
  const unsigned char* p = at(bytes, offset, 4);
  return p ? std::optional(load_be32(p)) : std::nullopt;
}

const unsigned char* LeReader::take(std::size_t n) {
  const unsigned char* p = ok_ ? at(bytes_, pos_, n) : nullptr;
  if (p == nullptr) {
    ok_ = false;
    return nullptr;
  }
  pos_ += n;
  return p;
}

std::optional<std::uint8_t> LeReader::u8() {
  const unsigned char* p = take(1);
  return p ? std::optional<std::uint8_t>(*p) : std::nullopt;
}

std::optional<std::uint16_t> LeReader::u16() {
  const unsigned char* p = take(2);
  return p ? std::optional(load_le16(p)) : std::nullopt;
}

std::optional<std::uint32_t> LeReader::u32() {
  const unsigned char* p = take(4);
  return p ? std::optional(load_le32(p)) : std::nullopt;
}

std::optional<std::uint64_t> LeReader::u64() {
  const unsigned char* p = take(8);
  return p ? std::optional(load_le64(p)) : std::nullopt;
}

// Reinterprets the 32 bits as two's complement, so 0xFFFFFFFF reads as -1.
std::optional<std::int32_t> LeReader::i32() {
  auto v = u32();
  return v ? std::optional(static_cast<std::int32_t>(*v)) : std::nullopt;
}

std::optional<std::int64_t> LeReader::i64() {
  auto v = u64();
  return v ? std::optional(static_cast<std::int64_t>(*v)) : std::nullopt;
}

std::optional<float> LeReader::f32() {
  auto v = u32();
  return v ? std::optional(std::bit_cast<float>(*v)) : std::nullopt;
}

// The view points into the reader's own bytes, so it lives only as long as the data they view.
std::optional<std::string_view> LeReader::bytes(std::size_t n) {
  const unsigned char* p = take(n);
  return p ? std::optional(std::string_view(reinterpret_cast<const char*>(p), n)) : std::nullopt;
}

// Returns the text before the next NUL and steps past the NUL; with no NUL left it fails.
std::optional<std::string_view> LeReader::c_string() {
  if (!ok_) return std::nullopt;
  const auto nul = bytes_.find('\0', pos_);
  if (nul == std::string_view::npos) {
    ok_ = false;
    return std::nullopt;
  }
  const std::string_view out = bytes_.substr(pos_, nul - pos_);
  pos_ = nul + 1;
  return out;
}

// A position equal to the size is allowed and leaves nothing to read.
bool LeReader::seek(std::size_t position) {
  if (!ok_ || position > bytes_.size()) {
    ok_ = false;
    return false;
  }
  pos_ = position;
  return true;
}

}  // namespace orbel
