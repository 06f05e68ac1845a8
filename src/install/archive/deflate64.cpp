#include "orbel/install/archive/deflate64.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace orbel::archive {
namespace {

constexpr std::size_t kWindow = 1u << 16;  // the farthest a distance reaches
constexpr std::size_t kWork = 256 * 1024;  // decoded per slide of the window
constexpr std::size_t kMaxMatch = 65538;   // length code 285: 3 + 16 extra bits
// A symbol starts only below kWindow + kWork; a match may run on past it, and
// a copy by eight-byte groups writes up to 7 bytes beyond its end.
constexpr std::size_t kBuffer = kWindow + kWork + kMaxMatch + 8;
constexpr std::size_t kInputChunk = 64 * 1024;
constexpr std::size_t kFastInput = 16;  // input bytes the fast loop needs per symbol

// Length symbols 257..285; 285 is the one Deflate64 changes (base 3, 16 extra bits).
constexpr std::array<std::uint16_t, 29> kLenBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLenExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint32_t, 32> kDistBase = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, 19> kCodeLenOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};
// Decoding tables: a root table indexed by the next bits of input, with a
// subtable for each root prefix of longer codes (at most 15 bits).
constexpr unsigned kLitRoot = 11;
constexpr unsigned kDistRoot = 8;
constexpr unsigned kCodeLenRoot = 7;  // code-length codes are at most 7 bits
constexpr std::size_t kLitTable = (1u << kLitRoot) + 288 * (1u << (15 - kLitRoot));
constexpr std::size_t kDistTable = (1u << kDistRoot) + 32 * (1u << (15 - kDistRoot));

// A table entry: bits 0-4 the code's length, 5-7 its kind, 8-12 the extra
// bits that follow it (or a subtable's index bits), 16-31 its value (a
// literal, a base, a symbol, or where a subtable starts). Zero is no code.
enum Kind : std::uint32_t { kNone = 0, kValue = 1 << 5, kLength = 2 << 5, kEnd = 3 << 5, kSub = 4 << 5 };
constexpr std::uint32_t kKindMask = 7 << 5;

constexpr std::uint32_t entry(std::uint32_t kind, unsigned extra, std::uint32_t value) {
  return kind | extra << 8 | value << 16;
}
constexpr unsigned code_len(std::uint32_t e) { return e & 31u; }
constexpr unsigned extra_bits(std::uint32_t e) { return (e >> 8) & 31u; }
constexpr std::uint32_t value(std::uint32_t e) { return e >> 16; }

std::uint32_t lit_entry(unsigned sym) {
  if (sym < 256) return entry(kValue, 0, sym);
  if (sym == 256) return entry(kEnd, 0, 0);
  sym -= 257;
  if (sym >= kLenBase.size()) return kNone;  // 286 and 287 are never sent
  return entry(kLength, kLenExtra[sym], kLenBase[sym]);
}
std::uint32_t dist_entry(unsigned sym) { return entry(kValue, kDistExtra[sym], kDistBase[sym]); }
std::uint32_t symbol_entry(unsigned sym) { return entry(kValue, 0, sym); }

enum class Set { CodeLengths, LitLen, Dist };

// Builds the table of a canonical Huffman code. Over-subscribed sets are
// refused; an incomplete set only in the one-code case deflate allows (and an
// empty distance set, for blocks of literals only).
template <typename Leaf>
bool build(std::uint32_t* table, unsigned root, const std::uint8_t* lens, unsigned n, Set set, Leaf leaf) {
  unsigned count[16] = {};
  for (unsigned i = 0; i < n; ++i) ++count[lens[i]];
  count[0] = 0;
  unsigned max_len = 0;
  for (unsigned len = 1; len < 16; ++len)
    if (count[len] != 0) max_len = len;
  std::fill_n(table, std::size_t{1} << root, std::uint32_t{kNone});
  if (max_len == 0) return set == Set::Dist;

  int left = 1;
  for (unsigned len = 1; len < 16; ++len) {
    left <<= 1;
    left -= static_cast<int>(count[len]);
    if (left < 0) return false;
  }
  if (left > 0 && (set == Set::CodeLengths || max_len != 1)) return false;

  // Canonical codes, first bit most significant; deflate sends that bit first,
  // so a code is looked up by its bit-reversed form.
  unsigned next[16];
  unsigned code = 0;
  for (unsigned len = 1; len < 16; ++len) {
    next[len] = code;
    code = (code + count[len]) << 1;
  }
  auto reversed = [](unsigned c, unsigned len) {
    unsigned rev = 0;
    for (unsigned b = 0; b < len; ++b) rev |= ((c >> b) & 1u) << (len - 1 - b);
    return rev;
  };
  const unsigned root_size = 1u << root;
  std::array<unsigned, 16> first_code = {};
  for (unsigned len = 1; len < 16; ++len) first_code[len] = next[len];

  // Longer codes: one subtable per root prefix, as wide as that prefix's
  // longest code needs.
  std::array<std::uint8_t, 1u << kLitRoot> sub_bits;  // read only when some code is longer than root
  if (max_len > root) {
    std::fill_n(sub_bits.begin(), root_size, std::uint8_t{0});
    for (unsigned i = 0; i < n; ++i) {
      const unsigned len = lens[i];
      if (len <= root) continue;
      const unsigned prefix = reversed(next[len]++, len) & (root_size - 1);
      sub_bits[prefix] = static_cast<std::uint8_t>(std::max<unsigned>(sub_bits[prefix], len - root));
    }
    for (unsigned len = 1; len < 16; ++len) next[len] = first_code[len];
  }
  std::size_t used = root_size;
  for (unsigned i = 0; i < n; ++i) {
    const unsigned len = lens[i];
    if (len == 0) continue;
    const unsigned rev = reversed(next[len]++, len);
    const std::uint32_t e = leaf(i) | len;
    if (len <= root) {
      for (unsigned k = rev; k < root_size; k += 1u << len) table[k] = e;
      continue;
    }
    const unsigned prefix = rev & (root_size - 1);
    const unsigned bits = sub_bits[prefix];
    if (table[prefix] == kNone) {
      table[prefix] = entry(kSub, bits, static_cast<std::uint32_t>(used));
      std::fill_n(table + used, std::size_t{1} << bits, std::uint32_t{kNone});
      used += std::size_t{1} << bits;
    }
    std::uint32_t* sub = table + value(table[prefix]);
    for (unsigned k = rev >> root; k < (1u << bits); k += 1u << (len - root)) sub[k] = e;
  }
  return true;
}

// Looks up the entry for the code at the bottom of `bits`.
inline std::uint32_t lookup(const std::uint32_t* table, unsigned root, std::uint64_t bits) {
  std::uint32_t e = table[bits & ((1u << root) - 1)];
  if ((e & kKindMask) == kSub) e = table[value(e) + ((bits >> root) & ((1u << extra_bits(e)) - 1))];
  return e;
}

// Copies a match forward within the buffer. At 8 bytes or more of distance
// every 8-byte group it reads was written before it (it may write up to 7
// bytes past the end, which the buffer leaves room for); nearer, each byte
// may be one this match has just written, so it goes one at a time.
inline void copy_match(std::uint8_t* to, std::size_t len, std::size_t distance) {
  const std::uint8_t* from = to - distance;
  if (distance >= 8) {
    for (std::size_t i = 0; i < len; i += 8) {
      std::uint64_t group;
      __builtin_memcpy(&group, from + i, 8);
      __builtin_memcpy(to + i, &group, 8);
    }
  } else if (distance == 1) {
    std::memset(to, from[0], len);
  } else {
    for (std::size_t i = 0; i < len; ++i) to[i] = from[i];
  }
}

}  // namespace

Inflate64::Inflate64(Source source)
    : source_(std::move(source)),
      in_(std::make_unique_for_overwrite<std::uint8_t[]>(kInputChunk)),
      buf_(std::make_unique_for_overwrite<std::uint8_t[]>(kBuffer)),
      lit_(std::make_unique_for_overwrite<std::uint32_t[]>(kLitTable)),
      dist_(std::make_unique_for_overwrite<std::uint32_t[]>(kDistTable)) {}

std::error_code Inflate64::fail(DataError e) {
  if (!error_) error_ = make_error_code(e);
  return error_;
}

bool Inflate64::refill() {
  if (in_end_) return false;
  auto got = source_(std::span<std::uint8_t>(in_.get(), kInputChunk));
  if (!got) {
    error_ = got.error();
    return false;
  }
  in_pos_ = 0;
  in_len_ = *got;
  if (in_len_ == 0) {
    in_end_ = true;
    return false;
  }
  return true;
}

// Moves what is left of the input to the front and reads more behind it,
// until the fast loop has enough or the input ends.
void Inflate64::top_up() {
  if (in_pos_ > 0) {
    std::memmove(in_.get(), in_.get() + in_pos_, in_len_ - in_pos_);
    in_len_ -= in_pos_;
    in_pos_ = 0;
  }
  while (!in_end_ && in_len_ < kFastInput) {
    auto got = source_(std::span<std::uint8_t>(in_.get() + in_len_, kInputChunk - in_len_));
    if (!got) {
      error_ = got.error();
      return;
    }
    if (*got == 0) in_end_ = true;
    in_len_ += *got;
  }
}

// Makes at least n bits visible; past the end of input zero bits are added,
// which `take` refuses to hand out.
bool Inflate64::fill(unsigned n) {
  if (nbits_ >= n) return true;
  // Whole bytes, eight at a time while the input buffer has them.
  if (in_len_ - in_pos_ >= 8) {
    std::uint64_t v;
    std::memcpy(&v, in_.get() + in_pos_, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    const unsigned take_bytes = (63 - nbits_) / 8;
    bits_ |= v << nbits_;
    bits_ &= (std::uint64_t{1} << (nbits_ + take_bytes * 8)) - 1;
    in_pos_ += take_bytes;
    nbits_ += take_bytes * 8;
    if (nbits_ >= n) return true;
  }
  while (nbits_ < n) {
    if (in_pos_ == in_len_ && !refill()) {
      if (error_) return false;
      nbits_ += 8;
      pad_bits_ += 8;
      continue;
    }
    bits_ |= static_cast<std::uint64_t>(in_[in_pos_++]) << nbits_;
    nbits_ += 8;
  }
  return true;
}

bool Inflate64::take(unsigned n, std::uint32_t& value) {
  if (n == 0) {
    value = 0;
    return true;
  }
  if (!fill(n)) return false;
  if (n > nbits_ - pad_bits_) {
    fail(DataError::truncated);
    return false;
  }
  value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
  bits_ >>= n;
  nbits_ -= n;
  return true;
}

bool Inflate64::decode(const std::uint32_t* table, unsigned root, std::uint32_t& e) {
  if (!fill(15)) return false;
  e = lookup(table, root, bits_);
  // No code here: damage, or the zero bits added past the end of input.
  if ((e & kKindMask) == kNone) {
    fail(pad_bits_ > 0 ? DataError::truncated : DataError::corrupt);
    return false;
  }
  const unsigned len = code_len(e);
  if (len > nbits_ - pad_bits_) {
    fail(DataError::truncated);
    return false;
  }
  bits_ >>= len;
  nbits_ -= len;
  return true;
}

bool Inflate64::read_dynamic_tables() {
  std::uint32_t hlit = 0, hdist = 0, hclen = 0;
  if (!take(5, hlit) || !take(5, hdist) || !take(4, hclen)) return false;
  hlit += 257;
  hdist += 1;
  hclen += 4;
  std::uint8_t lens[288 + 32] = {};
  std::uint8_t cl_lens[19] = {};
  for (unsigned i = 0; i < hclen; ++i) {
    std::uint32_t v = 0;
    if (!take(3, v)) return false;
    cl_lens[kCodeLenOrder[i]] = static_cast<std::uint8_t>(v);
  }
  std::uint32_t cl[1u << kCodeLenRoot];
  if (!build(cl, kCodeLenRoot, cl_lens, 19, Set::CodeLengths, symbol_entry)) {
    fail(DataError::corrupt);
    return false;
  }
  const unsigned total = hlit + hdist;
  unsigned i = 0;
  while (i < total) {
    std::uint32_t e = 0;
    if (!decode(cl, kCodeLenRoot, e)) return false;
    const std::uint32_t sym = value(e);
    if (sym < 16) {
      lens[i++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    std::uint8_t repeated = 0;
    std::uint32_t repeat = 0;
    if (sym == 16) {
      if (i == 0) {
        fail(DataError::corrupt);
        return false;
      }
      repeated = lens[i - 1];
      if (!take(2, repeat)) return false;
      repeat += 3;
    } else if (sym == 17) {
      if (!take(3, repeat)) return false;
      repeat += 3;
    } else {
      if (!take(7, repeat)) return false;
      repeat += 11;
    }
    if (i + repeat > total) {
      fail(DataError::corrupt);
      return false;
    }
    while (repeat-- > 0) lens[i++] = repeated;
  }
  if (lens[256] == 0 || !build(lit_.get(), kLitRoot, lens, hlit, Set::LitLen, lit_entry) ||
      !build(dist_.get(), kDistRoot, lens + hlit, hdist, Set::Dist, dist_entry)) {
    fail(DataError::corrupt);
    return false;
  }
  return true;
}

bool Inflate64::read_header() {
  std::uint32_t final_bit = 0, type = 0;
  if (!take(1, final_bit) || !take(2, type)) return false;
  last_block_ = final_bit != 0;
  switch (type) {
    case 0: {
      // Stored: skip to the byte boundary, then LEN and its complement.
      std::uint32_t skip = 0, len = 0, nlen = 0;
      if (!take(nbits_ % 8, skip)) return false;
      if (!take(16, len) || !take(16, nlen)) return false;
      if ((len ^ 0xFFFFu) != nlen) {
        fail(DataError::corrupt);
        return false;
      }
      stored_left_ = len;
      state_ = State::Stored;
      return true;
    }
    case 1: {
      std::uint8_t lens[288 + 32];
      std::memset(lens, 8, 144);
      std::memset(lens + 144, 9, 112);
      std::memset(lens + 256, 7, 24);
      std::memset(lens + 280, 8, 8);
      std::memset(lens + 288, 5, 32);
      build(lit_.get(), kLitRoot, lens, 288, Set::LitLen, lit_entry);
      build(dist_.get(), kDistRoot, lens + 288, 32, Set::Dist, dist_entry);
      state_ = State::Codes;
      return true;
    }
    case 2:
      if (!read_dynamic_tables()) return false;
      state_ = State::Codes;
      return true;
    default: fail(DataError::corrupt); return false;
  }
}

// Decodes symbols while the input holds enough bytes for any one of them, so
// that no bounds are checked inside: bits are topped up eight bytes at a time,
// and the bytes loaded above the valid bits are always the input's next ones,
// so loading them again only sets bits already set.
bool Inflate64::decode_fast(std::size_t limit) {
  std::uint64_t bits = bits_;
  unsigned nbits = nbits_;
  const std::uint8_t* const in = in_.get();
  std::size_t pos = in_pos_;
  const std::size_t in_len = in_len_;
  std::uint8_t* const out = buf_.get();
  std::size_t head = head_;
  const std::uint32_t* const lit = lit_.get();
  const std::uint32_t* const dist = dist_.get();
  auto top = [&] {
    std::uint64_t v;
    std::memcpy(&v, in + pos, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    bits |= v << nbits;
    pos += (63 - nbits) >> 3;
    nbits |= 56;
  };
  auto drop = [&](unsigned n) {
    bits >>= n;
    nbits -= n;
  };
  bool ok = true;
  while (head < limit && pos + kFastInput <= in_len) {
    top();
    std::uint32_t e = lookup(lit, kLitRoot, bits);
    drop(code_len(e));
    const std::uint32_t kind = e & kKindMask;
    if (kind == kValue) {
      out[head++] = static_cast<std::uint8_t>(value(e));
      continue;
    }
    if (kind == kLength) {
      // At most 15 + 16 bits taken from at least 56.
      unsigned extra = extra_bits(e);
      const std::size_t length = value(e) + (bits & ((std::uint64_t{1} << extra) - 1));
      drop(extra);
      top();
      e = lookup(dist, kDistRoot, bits);
      if ((e & kKindMask) != kValue) {
        ok = false;
        break;
      }
      drop(code_len(e));
      extra = extra_bits(e);
      const std::size_t distance = value(e) + (bits & ((std::uint64_t{1} << extra) - 1));
      drop(extra);
      if (distance > head) {
        ok = false;
        break;
      }
      copy_match(out + head, length, distance);
      head += length;
      continue;
    }
    if (kind == kEnd) {
      state_ = last_block_ ? State::Done : State::Header;
      break;
    }
    ok = false;
    break;
  }
  bits_ = bits & ((std::uint64_t{1} << nbits) - 1);
  nbits_ = nbits;
  in_pos_ = pos;
  head_ = head;
  if (!ok) fail(DataError::corrupt);
  return ok;
}

// One symbol near the end of the input, where every bit is counted.
bool Inflate64::decode_slow() {
  std::uint32_t e = 0;
  if (!decode(lit_.get(), kLitRoot, e)) return false;
  std::uint8_t* const out = buf_.get();
  const std::uint32_t kind = e & kKindMask;
  if (kind == kValue) {
    out[head_++] = static_cast<std::uint8_t>(value(e));
    return true;
  }
  if (kind == kEnd) {
    state_ = last_block_ ? State::Done : State::Header;
    return true;
  }
  std::uint32_t extra = 0;
  if (!take(extra_bits(e), extra)) return false;
  const std::size_t length = value(e) + extra;
  if (!decode(dist_.get(), kDistRoot, e)) return false;
  if (!take(extra_bits(e), extra)) return false;
  const std::size_t distance = value(e) + extra;
  if (distance > head_) {
    fail(DataError::corrupt);
    return false;
  }
  copy_match(out + head_, length, distance);
  head_ += length;
  return true;
}

// A stored block's bytes: first whole bytes still in the bit buffer, then
// straight from the input.
bool Inflate64::stored(std::size_t limit) {
  std::uint8_t* const out = buf_.get();
  while (stored_left_ > 0 && head_ < limit && nbits_ - pad_bits_ >= 8) {
    out[head_++] = static_cast<std::uint8_t>(bits_);
    bits_ >>= 8;
    nbits_ -= 8;
    --stored_left_;
  }
  while (stored_left_ > 0 && head_ < limit) {
    if (in_pos_ == in_len_ && !refill()) {
      fail(DataError::truncated);
      return false;
    }
    const std::size_t run = std::min({stored_left_, limit - head_, in_len_ - in_pos_});
    std::memcpy(out + head_, in_.get() + in_pos_, run);
    in_pos_ += run;
    head_ += run;
    stored_left_ -= run;
  }
  if (stored_left_ == 0) state_ = last_block_ ? State::Done : State::Header;
  return true;
}

// Drops all but the last 64 KiB once everything decoded has been handed out.
void Inflate64::slide() {
  const std::size_t drop = head_ - kWindow;
  std::memmove(buf_.get(), buf_.get() + drop, kWindow);
  slid_ += drop;
  head_ = tail_ = kWindow;
}

bool Inflate64::decode_some() {
  const std::size_t limit = kWindow + kWork;
  while (head_ < limit && !error_) {
    switch (state_) {
      case State::Done: return true;
      case State::Header:
        if (!read_header()) return false;
        break;
      case State::Stored:
        if (!stored(limit)) return false;
        break;
      case State::Codes:
        if (in_len_ - in_pos_ < kFastInput && !in_end_) {
          top_up();
          if (error_) return false;
        }
        if (in_len_ - in_pos_ >= kFastInput) {
          if (!decode_fast(limit)) return false;
        } else if (!decode_slow()) {
          return false;
        }
        break;
    }
  }
  return !error_;
}

std::expected<std::size_t, std::error_code> Inflate64::read(std::span<std::uint8_t> out) {
  if (error_) return std::unexpected(error_);
  std::size_t n = 0;
  while (n < out.size()) {
    if (tail_ < head_) {
      const std::size_t run = std::min(head_ - tail_, out.size() - n);
      std::memcpy(out.data() + n, buf_.get() + tail_, run);
      tail_ += run;
      n += run;
      continue;
    }
    if (state_ == State::Done) break;
    if (head_ >= kWindow + kWork) slide();
    if (!decode_some()) return std::unexpected(error_ ? error_ : fail(DataError::truncated));
  }
  return n;
}

std::expected<std::string, std::error_code> inflate64_buffer(std::string_view compressed) {
  std::size_t pos = 0;
  Inflate64 dec([&](std::span<std::uint8_t> buf) -> std::expected<std::size_t, std::error_code> {
    const std::size_t n = std::min(buf.size(), compressed.size() - pos);
    std::memcpy(buf.data(), compressed.data() + pos, n);
    pos += n;
    return n;
  });
  std::string out;
  std::uint8_t chunk[8192];
  for (;;) {
    auto got = dec.read(chunk);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    out.append(reinterpret_cast<const char*>(chunk), *got);
  }
  return out;
}

namespace {

class DataErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "archive-data"; }
  std::string message(int value) const override {
    switch (static_cast<DataError>(value)) {
      case DataError::corrupt: return "données compressées invalides";
      case DataError::truncated: return "données compressées tronquées";
      case DataError::crc_mismatch: return "somme de contrôle CRC-32 incorrecte";
      case DataError::size_mismatch: return "taille décompressée incorrecte";
    }
    return "erreur de données";
  }
};

}  // namespace

const std::error_category& data_error_category() {
  static const DataErrorCategory category;
  return category;
}

}  // namespace orbel::archive
