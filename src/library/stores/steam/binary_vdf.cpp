#include "orbel/library/stores/steam/binary_vdf.hpp"

#include <algorithm>
#include <cstring>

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

// The bytes up to the next NUL inside `data` from `position`, which moves
// past the NUL; none when there is no NUL.
std::optional<std::string_view> c_string(std::string_view data, std::size_t& position) {
  const void* nul = std::memchr(data.data() + position, '\0', data.size() - position);
  if (nul == nullptr) return std::nullopt;
  const auto end = static_cast<std::size_t>(static_cast<const char*>(nul) - data.data());
  const std::string_view text = data.substr(position, end - position);
  position = end + 1;
  return text;
}

// UTF-16LE units up to a zero unit, which is taken too.
std::optional<std::string> wide_string(std::string_view data, std::size_t& position) {
  for (std::size_t at = position; data.size() - at >= 2; at += 2) {
    if (data[at] == '\0' && data[at + 1] == '\0') {
      std::string text = utf16le_to_utf8(data.substr(position, at - position));
      position = at + 2;
      return text;
    }
  }
  return std::nullopt;
}

class BinaryVdfReader {
 public:
  BinaryVdfReader(std::string_view data, std::size_t position, const VdfKeyTable* keys)
      : data_(data), at_(position), keys_(keys) {}

  std::size_t position() const { return at_; }

  // The members of each open object wait on one shared list, as in the text
  // reader, so that an object costs no list of its own.
  std::optional<VdfNode> read_object(std::size_t depth) {
    if (depth > kMaxBinaryVdfDepth) return std::nullopt;
    const std::size_t start = pending_.size();
    for (;;) {
      if (at_ >= data_.size()) return std::nullopt;
      const auto type = static_cast<FieldType>(data_[at_++]);
      if (type == FieldType::End || type == FieldType::EndAlt) break;
      auto key = read_key();
      if (!key) return std::nullopt;
      std::optional<VdfNode> value = read_value(type, depth);
      if (!value) return std::nullopt;
      pending_.emplace_back(std::move(*key), std::move(*value));
    }
    VdfNode map = make_vdf_map(pending_.begin() + static_cast<std::ptrdiff_t>(start), pending_.end());
    pending_.resize(start);
    return map;
  }

 private:
  std::optional<std::string> read_key() {
    if (keys_ == nullptr) {
      const auto text = c_string(data_, at_);
      if (!text) return std::nullopt;
      return utf8_lossy(*text);
    }
    const auto index = read_le32(data_, at_);
    if (!index || *index >= keys_->size()) return std::nullopt;
    at_ += 4;
    return std::string((*keys_)[*index]);
  }

  std::optional<VdfNode> read_value(FieldType type, std::size_t depth) {
    switch (type) {
      case FieldType::Object: return read_object(depth + 1);
      case FieldType::String: {
        const auto text = c_string(data_, at_);
        if (!text) return std::nullopt;
        return VdfNode(utf8_lossy(*text));
      }
      case FieldType::WideString: {
        auto text = wide_string(data_, at_);
        if (!text) return std::nullopt;
        return VdfNode(std::move(*text));
      }
      // Floats, pointers and colours are kept as their 32 bits.
      case FieldType::Int32:
      case FieldType::Float32:
      case FieldType::Pointer:
      case FieldType::Color: {
        const auto v = read_le32(data_, at_);
        if (!v) return std::nullopt;
        at_ += 4;
        return VdfNode(static_cast<std::uint64_t>(*v));
      }
      case FieldType::UInt64:
      case FieldType::Int64: {
        const auto v = read_le64(data_, at_);
        if (!v) return std::nullopt;
        at_ += 8;
        return VdfNode(*v);
      }
      default: return std::nullopt;
    }
  }

  std::string_view data_;
  std::size_t at_;
  const VdfKeyTable* keys_;
  std::vector<VdfMember> pending_;
};

}  // namespace

std::optional<VdfKeyTable> VdfKeyTable::read(std::string_view file, std::size_t position, std::uint32_t count) {
  VdfKeyTable table;
  table.ends_.reserve(std::min<std::size_t>(count, kMaxReserve));
  if (position > file.size()) return std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto text = c_string(file, position);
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
  const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(text_).substr(begin, ends_[i] - begin);
}

std::optional<VdfNode> parse_binary_vdf(std::string_view data, std::size_t& position, const VdfKeyTable* keys,
                                        std::size_t depth) {
  if (position > data.size()) return std::nullopt;
  BinaryVdfReader reader(data, position, keys);
  auto node = reader.read_object(depth);
  if (node) position = reader.position();
  return node;
}

}  // namespace orbel
