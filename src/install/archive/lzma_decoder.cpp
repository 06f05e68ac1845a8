/*
 * Decodes a raw LZMA stream into caller-supplied spans, one call at a time. create splits the
 * properties value into lc, lp and pb, allocates the circular dictionary and literal table, and
 * sets every adaptive probability to half scale; decode pulls bytes from the ByteReader through
 * the range coder in State and writes each output byte both to out and into the dictionary. A
 * match longer than the remaining span is kept in pending and copied on the next call, so a call
 * may stop at any byte. Decoding stops for good on a bad header, an invalid distance, the end
 * marker, or once size bytes are produced.
 */
#include "orbel/install/archive/lzma_decoder.hpp"

#include "orbel/install/archive/large_buffer.hpp"

#include <algorithm>

namespace orbel::archive {
namespace {

using Prob = std::uint16_t;
// Half of 1 << kModelBits, i.e. even odds.
constexpr Prob kProbInit = 1 << 10;
constexpr unsigned kModelBits = 11;
constexpr unsigned kMoveBits = 5;
constexpr std::uint32_t kTop = 1u << 24;
constexpr unsigned kStates = 12;
constexpr unsigned kEndPosModel = 14;
constexpr unsigned kFullDistances = 128;
constexpr unsigned kMatchMin = 2;

struct LenModel {
  Prob choice = kProbInit, choice2 = kProbInit;
  Prob low[16][8], mid[16][8], high[256];
  LenModel() {
    std::fill(&low[0][0], &low[0][0] + 16 * 8, kProbInit);
    std::fill(&mid[0][0], &mid[0][0] + 16 * 8, kProbInit);
    std::fill(std::begin(high), std::end(high), kProbInit);
  }
};

}  // namespace

struct LzmaDecoder::State {
  unsigned lc = 0, lp = 0, pb = 0;
  // produced counts every byte decoded so far; it gives position states and bounds match
  // distances.
  std::uint64_t size = 0, produced = 0;

  LargeBuffer dict_memory;
  std::uint8_t* dict = nullptr;
  std::uint32_t dict_size = 0;
  std::uint32_t dict_pos = 0;

  std::uint32_t range = 0xFFFFFFFF, code = 0;
  bool started = false;
  ByteReader* in = nullptr;

  LargeBuffer literal_memory;
  Prob* literal = nullptr;
  Prob is_match[kStates << 4], is_rep[kStates], is_rep_g0[kStates], is_rep_g1[kStates], is_rep_g2[kStates],
      is_rep0_long[kStates << 4];
  Prob pos_slot[4][64], pos_special[1 + kFullDistances - kEndPosModel], align[16];
  LenModel len, rep_len;
  unsigned state = 0;
  std::uint32_t rep[4] = {};
  unsigned pending = 0;  // bytes of the current match still to copy
  bool ended = false;

  // Refills one byte whenever range falls below kTop, then splits range in proportion to p; a 0
  // moves p up by 1/32 of its gap to 2048, a 1 moves it down by 1/32: from 1024, a 0 gives 1056
  // and a 1 gives 992.
  unsigned bit(Prob& p) {
    if (range < kTop) {
      range <<= 8;
      code = (code << 8) | in->byte();
    }
    const std::uint32_t bound = (range >> kModelBits) * p;
    if (code < bound) {
      range = bound;
      p = static_cast<Prob>(p + (((1u << kModelBits) - p) >> kMoveBits));
      return 0;
    }
    range -= bound;
    code -= bound;
    p = static_cast<Prob>(p - (p >> kMoveBits));
    return 1;
  }
  // Reads n bits at fixed even odds by halving range, most significant first.
  std::uint32_t direct(unsigned n) {
    std::uint32_t v = 0;
    while (n-- > 0) {
      if (range < kTop) {
        range <<= 8;
        code = (code << 8) | in->byte();
      }
      range >>= 1;
      const std::uint32_t b = code >= range ? 1 : 0;
      if (b != 0) code -= range;
      v = (v << 1) | b;
    }
    return v;
  }
  // With bits 3, m starts at 1 and ends in 8..15, so the result is 0..7.
  unsigned tree(Prob* probs, unsigned bits) {
    unsigned m = 1;
    for (unsigned i = 0; i < bits; ++i) m = (m << 1) | bit(probs[m]);
    return m - (1u << bits);
  }
  // Same walk, but the bits are placed least significant first.
  unsigned reverse_tree(Prob* probs, unsigned bits) {
    unsigned m = 1, sym = 0;
    for (unsigned i = 0; i < bits; ++i) {
      const unsigned b = bit(probs[m]);
      m = (m << 1) | b;
      sym |= b << i;
    }
    return sym;
  }
  // Gives 0–7, 8–15 or 16–271; kMatchMin is added later.
  unsigned length(LenModel& m, unsigned pos_state) {
    if (bit(m.choice) == 0) return tree(m.low[pos_state], 3);
    if (bit(m.choice2) == 0) return 8 + tree(m.mid[pos_state], 3);
    return 16 + tree(m.high, 8);
  }

  std::uint8_t back(std::uint32_t dist) const {  // dist 1: the last byte
    // Wraps around the ring: dict_pos 2, dist 5 and dict_size 4096 read index 4093.
    return dict[dict_pos >= dist ? dict_pos - dist : dict_size - dist + dict_pos];
  }
  void put(std::uint8_t b) {
    dict[dict_pos++] = b;
    if (dict_pos == dict_size) dict_pos = 0;
    ++produced;
  }
};

std::unique_ptr<LzmaDecoder> LzmaDecoder::create(unsigned props, std::uint32_t dict, std::uint64_t size) {
  auto s = std::make_unique<State>();
  // For props 93: lc = 3, lp = 10 % 5 = 0, pb = 93 / 45 = 2.
  s->lc = props % 9;
  s->lp = (props / 9) % 5;
  s->pb = props / 45;
  s->size = size;
  s->dict_size = std::max<std::uint32_t>(dict, 4096);
  s->dict_memory = LargeBuffer(s->dict_size);
  // 0x300 probabilities per literal context, with 1 << (lc + lp) contexts; lc 3 and lp 0 give 8 *
  // 768 = 6144 entries.
  const std::size_t literals = std::size_t{0x300} << (s->lc + s->lp);
  s->literal_memory = LargeBuffer(literals * sizeof(Prob));
  if (s->dict_memory.empty() || s->literal_memory.empty()) return nullptr;
  s->dict = s->dict_memory.data();
  s->literal = reinterpret_cast<Prob*>(s->literal_memory.data());
  std::fill_n(s->literal, literals, kProbInit);
  for (auto* group : {s->is_match, s->is_rep0_long}) std::fill(group, group + (kStates << 4), kProbInit);
  for (auto* group : {s->is_rep, s->is_rep_g0, s->is_rep_g1, s->is_rep_g2})
    std::fill(group, group + kStates, kProbInit);
  std::fill(&s->pos_slot[0][0], &s->pos_slot[0][0] + 4 * 64, kProbInit);
  std::fill(std::begin(s->pos_special), std::end(s->pos_special), kProbInit);
  std::fill(std::begin(s->align), std::end(s->align), kProbInit);
  return std::unique_ptr<LzmaDecoder>(new LzmaDecoder(std::move(s)));
}

LzmaDecoder::LzmaDecoder(std::unique_ptr<State> s) : s_(std::move(s)) {}
LzmaDecoder::~LzmaDecoder() = default;

std::size_t LzmaDecoder::decode(ByteReader& in, std::span<std::uint8_t> out) {
  State& s = *s_;
  s.in = &in;
  if (!s.started) {
    s.started = true;
    // A nonzero first byte, or a code equal to the initial range, marks the stream failed.
    const std::uint8_t first = in.byte();
    for (int i = 0; i < 4; ++i) s.code = (s.code << 8) | in.byte();
    if (first != 0 || s.code == s.range) failed_ = true;
  }
  std::size_t n = 0;
  while (n < out.size() && !failed_ && !s.ended && s.produced < s.size) {
    if (s.pending > 0) {
      // rep[0] holds distance minus one, hence the + 1.
      const std::uint8_t b = s.back(s.rep[0] + 1);
      s.put(b);
      out[n++] = b;
      --s.pending;
      continue;
    }
    const unsigned pos_state = static_cast<unsigned>(s.produced) & ((1u << s.pb) - 1);
    if (s.bit(s.is_match[(s.state << 4) + pos_state]) == 0) {
      const unsigned prev = s.produced > 0 ? s.back(1) : 0;
      // Low lp bits of the position above the top lc bits of the previous byte; lc 3, lp 0 and
      // prev 0xE5 give context 7.
      const unsigned lit_state = ((static_cast<unsigned>(s.produced) & ((1u << s.lp) - 1)) << s.lc) +
                                 (prev >> (8 - s.lc));
      Prob* probs = &s.literal[std::size_t{0x300} * lit_state];
      unsigned sym = 1;
      // After a match, bits of the byte at rep[0] choose the probabilities until the first bit
      // that differs.
      if (s.state >= 7) {
        unsigned match = s.back(s.rep[0] + 1);
        do {
          const unsigned match_bit = (match >> 7) & 1;
          match <<= 1;
          const unsigned b = s.bit(probs[((1 + match_bit) << 8) + sym]);
          sym = (sym << 1) | b;
          if (match_bit != b) break;
        } while (sym < 0x100);
      }
      while (sym < 0x100) sym = (sym << 1) | s.bit(probs[sym]);
      const auto b = static_cast<std::uint8_t>(sym);
      s.put(b);
      out[n++] = b;
      s.state = s.state < 4 ? 0 : (s.state < 10 ? s.state - 3 : s.state - 6);
      continue;
    }
    unsigned len;
    if (s.bit(s.is_rep[s.state]) != 0) {
      // A repeated match before any output has nothing to repeat.
      if (s.produced == 0) {
        failed_ = true;
        break;
      }
      if (s.bit(s.is_rep_g0[s.state]) == 0) {
        // Short repeat: a single byte from distance rep[0].
        if (s.bit(s.is_rep0_long[(s.state << 4) + pos_state]) == 0) {
          s.state = s.state < 7 ? 9 : 11;
          const std::uint8_t b = s.back(s.rep[0] + 1);
          s.put(b);
          out[n++] = b;
          continue;
        }
      } else {
        std::uint32_t dist;
        if (s.bit(s.is_rep_g1[s.state]) == 0) {
          dist = s.rep[1];
        } else {
          if (s.bit(s.is_rep_g2[s.state]) == 0) {
            dist = s.rep[2];
          } else {
            dist = s.rep[3];
            // The chosen distance moves to rep[0] and the ones it passed shift back one place.
            s.rep[3] = s.rep[2];
          }
          s.rep[2] = s.rep[1];
        }
        s.rep[1] = s.rep[0];
        s.rep[0] = dist;
      }
      len = s.length(s.rep_len, pos_state);
      s.state = s.state < 7 ? 8 : 11;
    } else {
      s.rep[3] = s.rep[2];
      s.rep[2] = s.rep[1];
      s.rep[1] = s.rep[0];
      len = s.length(s.len, pos_state);
      s.state = s.state < 7 ? 7 : 10;
      // Longer matches share the fourth slot tree.
      const unsigned slot = s.tree(s.pos_slot[std::min(len, 3u)], 6);
      std::uint32_t dist = slot;
      if (slot >= 4) {
        const unsigned bits = (slot >> 1) - 1;
        // Slot 9: bits = 3, base 3 << 3 = 24, and three reverse-coded bits give 24..31.
        dist = (2 | (slot & 1)) << bits;
        if (slot < kEndPosModel) {
          dist += s.reverse_tree(s.pos_special + dist - slot, bits);
        } else {
          // Slots 14 and up take their middle bits at even odds and the low four bits from align.
          dist += s.direct(bits - 4) << 4;
          dist += s.reverse_tree(s.align, 4);
        }
      }
      // An all-ones distance is the end marker.
      if (dist == 0xFFFFFFFF) {
        s.ended = true;
        break;
      }
      s.rep[0] = dist;
    }
    // The distance must reach decoded bytes inside the dictionary.
    if (s.rep[0] >= s.dict_size || s.rep[0] >= s.produced) {
      failed_ = true;
      break;
    }
    // Nothing is copied here; the pending branch copies len + 2 bytes, carrying over into the next
    // call if out fills.
    s.pending = len + kMatchMin;
  }
  return n;
}

}  // namespace orbel::archive
