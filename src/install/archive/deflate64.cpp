#include "orbel/install/archive/deflate64.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace orbel::archive {
namespace {

constexpr std::size_t kWindow = 1u << 16;  // the farthest a distance reaches
constexpr std::size_t kWindowMask = kWindow - 1;
constexpr std::size_t kInputChunk = 64 * 1024;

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

enum class Kind { CodeLengths, LitLen, Dist };

// Builds a canonical Huffman table. Over-subscribed sets are refused; an
// incomplete set only in the one-code case deflate allows (and an empty
// distance set, for blocks of literals only).
bool build(Inflate64::Huffman& h, const std::uint8_t* lens, unsigned n, Kind kind) {
  std::memset(h.count, 0, sizeof h.count);
  for (unsigned i = 0; i < n; ++i) ++h.count[lens[i]];
  unsigned max_len = 0;
  for (unsigned len = 1; len < 16; ++len)
    if (h.count[len] != 0) max_len = len;
  std::memset(h.fast, 0, sizeof h.fast);
  if (max_len == 0) return kind == Kind::Dist;

  int left = 1;
  for (unsigned len = 1; len < 16; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return false;
  }
  if (left > 0 && (kind == Kind::CodeLengths || max_len != 1)) return false;

  std::uint16_t offs[16];
  offs[1] = 0;
  for (unsigned len = 1; len < 15; ++len) offs[len + 1] = static_cast<std::uint16_t>(offs[len] + h.count[len]);
  for (unsigned i = 0; i < n; ++i)
    if (lens[i] != 0) h.symbol[offs[lens[i]]++] = static_cast<std::uint16_t>(i);

  // Fast table: codes of up to kFastBits bits, indexed by their bit-reversed
  // form (deflate sends a code's bits most significant first).
  std::uint16_t next[16];
  unsigned code = 0;
  for (unsigned len = 1; len < 16; ++len) {
    next[len] = static_cast<std::uint16_t>(code);
    code = (code + h.count[len]) << 1;
  }
  for (unsigned i = 0; i < n; ++i) {
    const unsigned len = lens[i];
    if (len == 0) continue;
    const unsigned c = next[len]++;
    if (len > Inflate64::Huffman::kFastBits) continue;
    unsigned rev = 0;
    for (unsigned b = 0; b < len; ++b) rev |= ((c >> b) & 1u) << (len - 1 - b);
    const auto entry = static_cast<std::uint16_t>(i << 4 | len);
    for (unsigned k = rev; k < (1u << Inflate64::Huffman::kFastBits); k += 1u << len) h.fast[k] = entry;
  }
  return true;
}

}  // namespace

namespace {

// Copies one match (or the part of it before either end of the window) into
// the window and the output at once, front to back, with no library call: a
// match is mostly a few bytes long. At 8 bytes or more of distance every
// 8-byte group it reads was written before it; nearer, each byte may be one
// this match has just written, so it goes one at a time.
inline void copy_match(std::uint8_t* to, const std::uint8_t* from, std::uint8_t* out, std::size_t len,
                       std::size_t distance) {
  std::size_t i = 0;
  if (distance >= 8) {
    for (; i + 8 <= len; i += 8) {
      std::uint64_t group;
      __builtin_memcpy(&group, from + i, 8);
      __builtin_memcpy(to + i, &group, 8);
      __builtin_memcpy(out + i, &group, 8);
    }
  }
  for (; i < len; ++i) {
    const std::uint8_t b = from[i];
    to[i] = b;
    out[i] = b;
  }
}

}  // namespace

Inflate64::Inflate64(Source source) : source_(std::move(source)), in_(kInputChunk), window_(kWindow) {}

std::error_code Inflate64::fail(DataError e) {
  if (!error_) error_ = make_error_code(e);
  return error_;
}

bool Inflate64::refill() {
  if (in_end_) return false;
  auto got = source_(std::span<std::uint8_t>(in_.data(), in_.size()));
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

// Makes at least n bits visible; past the end of input zero bits are added,
// which `take` refuses to hand out.
bool Inflate64::fill(unsigned n) {
  if (nbits_ >= n) return true;
  // Whole bytes, eight at a time while the input buffer has them.
  if (in_len_ - in_pos_ >= 8) {
    std::uint64_t v;
    std::memcpy(&v, in_.data() + in_pos_, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    const unsigned take_bytes = (63 - nbits_) / 8;
    bits_ |= v << nbits_;
    if (take_bytes < 8) bits_ &= (std::uint64_t{1} << (nbits_ + take_bytes * 8)) - 1;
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

bool Inflate64::decode(const Huffman& h, unsigned& sym) {
  if (!fill(15)) return false;
  const std::uint16_t e = h.fast[bits_ & ((1u << Huffman::kFastBits) - 1)];
  unsigned len = e & 15u;
  if (len != 0) {
    sym = e >> 4;
  } else {
    // Longer codes: walk the canonical code one bit at a time.
    int code = 0, first = 0, index = 0;
    len = 0;
    for (unsigned l = 1; l < 16; ++l) {
      code |= static_cast<int>((bits_ >> (l - 1)) & 1u);
      const int count = h.count[l];
      if (code - count < first) {
        sym = h.symbol[index + (code - first)];
        len = l;
        break;
      }
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    if (len == 0) {
      fail(DataError::corrupt);
      return false;
    }
  }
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
  Huffman cl{};
  if (!build(cl, cl_lens, 19, Kind::CodeLengths)) {
    fail(DataError::corrupt);
    return false;
  }
  const unsigned total = hlit + hdist;
  unsigned i = 0;
  while (i < total) {
    unsigned sym = 0;
    if (!decode(cl, sym)) return false;
    if (sym < 16) {
      lens[i++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    std::uint8_t value = 0;
    std::uint32_t repeat = 0;
    if (sym == 16) {
      if (i == 0) {
        fail(DataError::corrupt);
        return false;
      }
      value = lens[i - 1];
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
    while (repeat-- > 0) lens[i++] = value;
  }
  if (lens[256] == 0 || !build(lit_, lens, hlit, Kind::LitLen) || !build(dist_, lens + hlit, hdist, Kind::Dist)) {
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
      build(lit_, lens, 288, Kind::LitLen);
      build(dist_, lens + 288, 32, Kind::Dist);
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

std::expected<std::size_t, std::error_code> Inflate64::read(std::span<std::uint8_t> out) {
  if (error_) return std::unexpected(error_);
  std::size_t n = 0;
  std::uint8_t* const window = window_.data();
  while (n < out.size()) {
    if (copy_len_ > 0) {
      std::size_t run = std::min(copy_len_, out.size() - n);
      copy_len_ -= run;
      total_ += run;
      std::uint8_t* dst = out.data() + n;
      n += run;
      while (run > 0) {
        const std::size_t src = (wpos_ - copy_dist_) & kWindowMask;
        const std::size_t chunk = std::min({run, kWindow - wpos_, kWindow - src});
        copy_match(window + wpos_, window + src, dst, chunk, copy_dist_);
        wpos_ = (wpos_ + chunk) & kWindowMask;
        dst += chunk;
        run -= chunk;
      }
      continue;
    }
    if (state_ == State::Done) break;
    if (state_ == State::Header) {
      if (!read_header()) return std::unexpected(error_ ? error_ : fail(DataError::truncated));
      continue;
    }
    if (state_ == State::Stored) {
      if (stored_left_ == 0) {
        state_ = last_block_ ? State::Done : State::Header;
        continue;
      }
      // Whole bytes still in the bit buffer come first, then the input buffer.
      while (stored_left_ > 0 && n < out.size() && nbits_ - pad_bits_ >= 8) {
        const auto b = static_cast<std::uint8_t>(bits_);
        bits_ >>= 8;
        nbits_ -= 8;
        window[wpos_] = b;
        wpos_ = (wpos_ + 1) & kWindowMask;
        out[n++] = b;
        --stored_left_;
        ++total_;
      }
      if (stored_left_ == 0 || n == out.size()) continue;
      if (in_pos_ == in_len_ && !refill()) return std::unexpected(error_ ? error_ : fail(DataError::truncated));
      std::size_t run = std::min({stored_left_, out.size() - n, in_len_ - in_pos_});
      std::memcpy(out.data() + n, in_.data() + in_pos_, run);
      for (std::size_t k = 0; k < run; ++k) {
        window[wpos_] = in_[in_pos_ + k];
        wpos_ = (wpos_ + 1) & kWindowMask;
      }
      in_pos_ += run;
      n += run;
      stored_left_ -= run;
      total_ += run;
      continue;
    }
    // Compressed block.
    unsigned sym = 0;
    if (!decode(lit_, sym)) return std::unexpected(error_ ? error_ : fail(DataError::truncated));
    if (sym < 256) {
      const auto b = static_cast<std::uint8_t>(sym);
      window[wpos_] = b;
      wpos_ = (wpos_ + 1) & kWindowMask;
      out[n++] = b;
      ++total_;
      continue;
    }
    if (sym == 256) {
      state_ = last_block_ ? State::Done : State::Header;
      continue;
    }
    sym -= 257;
    if (sym >= kLenBase.size()) return std::unexpected(fail(DataError::corrupt));
    std::uint32_t extra = 0;
    if (!take(kLenExtra[sym], extra)) return std::unexpected(error_ ? error_ : fail(DataError::truncated));
    const std::size_t length = kLenBase[sym] + extra;
    unsigned dsym = 0;
    if (!decode(dist_, dsym)) return std::unexpected(error_ ? error_ : fail(DataError::truncated));
    if (dsym >= kDistBase.size()) return std::unexpected(fail(DataError::corrupt));
    if (!take(kDistExtra[dsym], extra)) return std::unexpected(error_ ? error_ : fail(DataError::truncated));
    const std::size_t distance = kDistBase[dsym] + extra;
    if (distance > total_) return std::unexpected(fail(DataError::corrupt));
    copy_len_ = length;
    copy_dist_ = distance;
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
