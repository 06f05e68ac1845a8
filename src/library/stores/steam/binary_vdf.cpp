/*
 * Parses Steam's binary VDF, where an object is a run of fields, each a type byte, a key and a
 * value, closed by an End or EndAlt byte. BinaryVdfReader reads through a little-endian cursor and
 * nests objects recursively up to kMaxBinaryVdfDepth. Any short read or unknown type fails the
 * whole parse. Keys are either inline C strings or 32-bit indexes into a VdfKeyTable built once
 * per file.
 */
#include "orbel/library/stores/steam/binary_vdf.hpp"

#include <algorithm>

#include "orbel/base/endian.hpp"
#include "orbel/base/utf8.hpp"

namespace orbel {
namespace {

enum class FieldType : std::uint8_t {
  Object = 0x00,
  String = 0x01,
  Int32 = 0x02,
  Float32 = 0x03,
  Pointer = 0x04,
  WideString = 0x05,
  Color = 0x06,
  UInt64 = 0x07,
  End = 0x08,
  Int64 = 0x0A,
  EndAlt = 0x0B,
};

class BinaryVdfReader {
 public:
  BinaryVdfReader(std::string_view data, const VdfKeyTable* keys) : data_(data), in_(data), keys_(keys) {}

  LeReader& in() { return in_; }

  // The members of each open object wait on one shared list, as in the text
  // reader, so that an object costs no list of its own.
  std::optional<VdfNode> read_object(std::size_t depth) {
    // Members of enclosing objects lie below `start`; each nested call pushes its members and
    // trims back to its own start, so after the loop only this object's members lie above it.
    const std::size_t start = pending_.size();
    for (;;) {
      const auto type = in_.u8();
      if (!type) return std::nullopt;
      if (*type == static_cast<std::uint8_t>(FieldType::End) || *type == static_cast<std::uint8_t>(FieldType::EndAlt)) {
        break;
      }
      auto key = read_key();
      if (!key) return std::nullopt;
      std::optional<VdfNode> value = read_value(static_cast<FieldType>(*type), depth);
      if (!value) return std::nullopt;
      pending_.emplace_back(std::move(*key), std::move(*value));
    }
    VdfNode map = make_vdf_map(pending_.begin() + static_cast<std::ptrdiff_t>(start), pending_.end());
    pending_.resize(start);
    return map;
  }

 private:
  // Without a table, keys are inline and invalid UTF-8 is replaced; with one, an index at or past
  // the table's size fails.
  std::optional<std::string> read_key() {
    if (keys_ == nullptr) {
      const auto text = in_.c_string();
      if (!text) return std::nullopt;
      return utf8_lossy(*text);
    }
    const auto index = in_.u32();
    if (!index || *index >= keys_->size()) return std::nullopt;
    return std::string((*keys_)[*index]);
  }

  std::optional<std::string> read_wide_string() {
    const std::size_t start = in_.position();
    for (;;) {
      const auto unit = in_.u16();
      if (!unit) return std::nullopt;
      if (*unit == 0) break;
    }
    // The view ends before the two-byte terminator.
    return utf16le_to_utf8(data_.substr(start, in_.position() - 2 - start));
  }

  std::optional<VdfNode> read_value(FieldType type, std::size_t depth) {
    switch (type) {
      case FieldType::Object:
        // The depth is checked before recursing, so an over-deep file fails rather than recursing
        // further.
        if (depth > kMaxBinaryVdfDepth) return std::nullopt;
        return read_object(depth + 1);
      case FieldType::String: {
        const auto text = in_.c_string();
        if (!text) return std::nullopt;
        return VdfNode(utf8_lossy(*text));
      }
      case FieldType::WideString: {
        auto text = read_wide_string();
        if (!text) return std::nullopt;
        return VdfNode(std::move(*text));
      }
      // Floats, pointers and colours are kept as their 32 bits.
      case FieldType::Int32:
      case FieldType::Float32:
      case FieldType::Pointer:
      case FieldType::Color: {
        const auto v = in_.u32();
        if (!v) return std::nullopt;
        return VdfNode(static_cast<std::uint64_t>(*v));
      }
      case FieldType::UInt64:
      case FieldType::Int64: {
        const auto v = in_.u64();
        if (!v) return std::nullopt;
        return VdfNode(*v);
      }
      // Type bytes not listed above, such as 0x09, end the parse.
      default: return std::nullopt;
    }
  }

  std::string_view data_;
  LeReader in_;
  const VdfKeyTable* keys_;
  std::vector<VdfMember> pending_;
};

}  // namespace

// The table is one string of all keys plus the end offset of each: keys "a" and "bc" give text
// "abc" and ends {1, 3}.
std::optional<VdfKeyTable> VdfKeyTable::read(std::string_view file, std::size_t position, std::uint32_t count) {
  LeReader in(file);
  if (!in.seek(position)) return std::nullopt;
  VdfKeyTable table;
  // The count comes from the file: room for a real table's strings at most.
  table.ends_.reserve(std::min<std::size_t>(count, kMaxReserve));
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto text = in.c_string();
    if (!text) return std::nullopt;
    if (valid_utf8(*text)) {
      table.text_ += *text;
    } else {
      table.text_ += utf8_lossy(*text);
    }
    table.ends_.push_back(table.text_.size());
  }
  return table;
}

std::string_view VdfKeyTable::operator[](std::size_t i) const {
  // Key i runs from the previous key's end to its own: with ends {1, 3}, index 1 gives offset 1,
  // length 2, "bc". Callers must pass an index below size(), as read_key checks.
  const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(text_).substr(begin, ends_[i] - begin);
}

std::optional<VdfNode> parse_binary_vdf(std::string_view data, std::size_t& position, const VdfKeyTable* keys,
                                        std::size_t depth) {
  BinaryVdfReader reader(data, keys);
  if (!reader.in().seek(position)) return std::nullopt;
  auto node = reader.read_object(depth);
  // The caller's position moves only on success, past the object's closing byte.
  if (node) position = reader.in().position();
  return node;
}

}  // namespace orbel
