/*
 * Decodes a byte stream compressed with an adaptive prediction-by-partial-matching context model
 * driven by a range decoder. Ppmd7Decoder::create allocates one flat buffer, fills the lookup
 * tables and resets the model; start primes the range coder; decode then pulls symbols from
 * Model::decode_symbol until the span is full, the end mark is met or the data breaks the model.
 * Each decoded symbol updates frequencies and grows the context tree inside that buffer through a
 * sub-allocator of 12-byte units, and the model restarts from scratch when that memory runs out.
 * Every model object is a 32-bit offset into the buffer, read and written through memcpy helpers.
 */
#include "orbel/install/archive/ppmd7.hpp"

#include "orbel/install/archive/large_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace orbel::archive {
namespace {

// The sub-allocator hands out units of 12 bytes: a context, two states, or
// a free-list node. Everything in the model's memory is addressed by its
// 32-bit offset from the start of that memory; 0 is "none".
constexpr std::uint32_t kUnit = 12;
// The sizes come from tables(): 1 to 4 units, then steps of 2, 3 and finally 4 up to 128 units.
constexpr unsigned kIndexes = 38;  // block sizes the free lists keep
// Two states fill one unit, so a list of n states takes (n + 1) / 2 units.
constexpr std::uint32_t kState = 6;
// A state whose frequency passes this makes rescale() halve every frequency of its context.
constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
// Binary-context probabilities in bin_summ are out of 1 << 14 = 16384.
constexpr unsigned kBinTotalBits = kIntBits + kPeriodBits;
// The decoder pulls in a byte whenever range falls below 2^24.
constexpr std::uint32_t kTop = 1u << 24;
// Indexed by prob >> 10 after a binary-context escape to set init_esc; prob stays below 16384, so
// the index stays within 0 to 15.
constexpr std::uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
// Column starting values for bin_summ, each divided by the row number plus two in restart().
constexpr std::uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

// A state by value: symbol, frequency, successor (a context, or a place in
// the text area while the context is not yet made).
struct StateValue {
  std::uint8_t bytes[kState];
};

// Secondary escape estimation.
struct See {
  // Escape estimate scaled by 2^shift: make_esc_freq uses summ >> shift as the escape frequency
  // and removes it, and an escape adds the coded total back.
  std::uint16_t summ = 0;
  std::uint8_t shift = 0;
  // Counts down to the next doubling of summ in see_update.
  std::uint8_t count = 0;
};

// Adaptation step for a binary probability, prob / 128 rounded: prob 8000 gives (8000 + 32) >> 7 =
// 62.
unsigned mean(unsigned prob) { return (prob + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

}  // namespace

// All model state, the range decoder's registers and the raw memory; methods take and return
// offsets into base.
struct Ppmd7Decoder::Model {
  // Layout in memory. Context (one unit): number of states (16 bits),
  // total frequency (16), states (32), suffix (32); a context of one state
  // keeps that state in place of the last two fields. State (6 bytes):
  // symbol, frequency, successor (32, unaligned). Free node: stamp (16,
  // zero), units (16), next (32), previous (32).
  LargeBuffer memory;
  // text starts at align, which is 1 to 4, so no object sits at offset 0 and 0 can mean none.
  std::uint8_t* base = nullptr;
  std::uint32_t size = 0;
  // Leading bytes skipped, chosen in create so that align + size is a multiple of 4.
  std::uint32_t align = 0;

  // Symbols are written to text, which grows upward; the unit area runs from units_start to the
  // top, where state lists are cut from lo_unit upward and new contexts from hi_unit downward.
  std::uint32_t text = 0, units_start = 0, lo_unit = 0, hi_unit = 0;
  // When zero, the next rare allocation merges free blocks first; a merge sets it to 255 and every
  // fall back to the text area lowers it.
  std::uint32_t glue_count = 0;
  // Heads of singly linked lists, one per size index, linked through each block's first 4 bytes.
  std::uint32_t free_list[kIndexes] = {};
  // Unit count of each index; units_index maps a count minus one to the smallest index holding at
  // least that many.
  std::uint8_t index_units[kIndexes] = {};
  std::uint8_t units_index[128] = {};
  // Count of unmasked states minus one to a row of see.
  std::uint8_t ns_to_index[256] = {};
  // State count of a suffix minus one to a bin_summ column offset of 0, 2, 4 or 6.
  std::uint8_t ns_to_bin_index[256] = {};
  // 0 for symbols below 0x40, 8 for the rest, used as column offsets.
  std::uint8_t high_bit_flag[256] = {};

  // min_context is where the next symbol is looked up, max_context the context the current walk
  // started from, and found_state the state of the symbol just decoded.
  std::uint32_t min_context = 0, max_context = 0, found_state = 0;
  // order_fall starts at max_order, rises by one on each escape to a suffix and falls as
  // update_model steps back down.
  unsigned order_fall = 0, init_esc = 0, prev_success = 0, max_order = 0, hi_bits_flag = 0;
  // Reset to the negative init_rl; while it stays negative, the binary context column gains 32.
  std::int32_t run_length = 0, init_rl = 0;
  // Serves contexts that hold all 256 symbols; its shift equals kPeriodBits, so see_update never
  // changes it.
  See dummy_see;
  See see[25][16];
  // Row is the sole state's frequency minus one, kept under 128 by update_bin; the column is built
  // from flags in decode_symbol.
  std::uint16_t bin_summ[128][64] = {};

  std::uint32_t range = 0, code = 0;
  ByteReader* in = nullptr;

  // ---- raw memory ----
  std::uint16_t u16(std::uint32_t at) const {
    // memcpy because states lie at 6-byte steps, which leaves their 32-bit fields unaligned.
    std::uint16_t v;
    std::memcpy(&v, base + at, 2);
    return v;
  }
  std::uint32_t u32(std::uint32_t at) const {
    std::uint32_t v;
    std::memcpy(&v, base + at, 4);
    return v;
  }
  void set16(std::uint32_t at, unsigned v) {
    const auto w = static_cast<std::uint16_t>(v);
    std::memcpy(base + at, &w, 2);
  }
  void set32(std::uint32_t at, std::uint32_t v) { std::memcpy(base + at, &v, 4); }

  // ---- contexts ----
  unsigned num_stats(std::uint32_t c) const { return u16(c); }
  void set_num_stats(std::uint32_t c, unsigned n) { set16(c, n); }
  unsigned summ_freq(std::uint32_t c) const { return u16(c + 2); }
  void set_summ_freq(std::uint32_t c, unsigned v) { set16(c + 2, v); }
  std::uint32_t stats(std::uint32_t c) const { return u32(c + 4); }
  void set_stats(std::uint32_t c, std::uint32_t s) { set32(c + 4, s); }
  std::uint32_t suffix(std::uint32_t c) const { return u32(c + 8); }
  void set_suffix(std::uint32_t c, std::uint32_t s) { set32(c + 8, s); }
  // A one-state context keeps its state at bytes 2 to 7, over summ_freq and stats.
  static std::uint32_t one_state(std::uint32_t c) { return c + 2; }

  // ---- states ----
  unsigned symbol(std::uint32_t s) const { return base[s]; }
  unsigned freq(std::uint32_t s) const { return base[s + 1]; }
  void set_freq(std::uint32_t s, unsigned f) { base[s + 1] = static_cast<std::uint8_t>(f); }
  std::uint32_t successor(std::uint32_t s) const { return u32(s + 2); }
  void set_successor(std::uint32_t s, std::uint32_t v) { set32(s + 2, v); }
  StateValue get(std::uint32_t s) const {
    StateValue v;
    std::memcpy(v.bytes, base + s, kState);
    return v;
  }
  void put(std::uint32_t s, const StateValue& v) { std::memcpy(base + s, v.bytes, kState); }
  void swap_states(std::uint32_t a, std::uint32_t b) {
    const StateValue t = get(a);
    std::memmove(base + a, base + b, kState);
    put(b, t);
  }

  // ---- free nodes ----
  unsigned node_units(std::uint32_t n) const { return u16(n + 2); }
  std::uint32_t node_next(std::uint32_t n) const { return u32(n + 4); }
  std::uint32_t node_prev(std::uint32_t n) const { return u32(n + 8); }
  void set_node_next(std::uint32_t n, std::uint32_t v) { set32(n + 4, v); }
  void set_node_prev(std::uint32_t n, std::uint32_t v) { set32(n + 8, v); }

  unsigned i2u(unsigned index) const { return index_units[index]; }
  unsigned u2i(unsigned units) const { return units_index[units - 1]; }

  // Indexes 0 to 3 step by 1 unit, 4 to 7 by 2, 8 to 11 by 3 and the rest by 4, so the sizes are 1
  // to 4, 6 to 12, 15 to 24, then 28 up to 128 units.
  void tables() {
    for (unsigned i = 0, k = 0; i < kIndexes; ++i) {
      unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
      do units_index[k++] = static_cast<std::uint8_t>(i);
      while (--step != 0);
      index_units[i] = static_cast<std::uint8_t>(k);
    }
    ns_to_bin_index[0] = 0 << 1;
    ns_to_bin_index[1] = 1 << 1;
    std::memset(ns_to_bin_index + 2, 2 << 1, 9);
    std::memset(ns_to_bin_index + 11, 3 << 1, 256 - 11);
    unsigned i = 0;
    for (; i < 3; ++i) ns_to_index[i] = static_cast<std::uint8_t>(i);
    // From 3 on, each row covers one more count than the last: 3 gets row 3, 4 to 5 row 4, 6 to 8
    // row 5, and the run for row 24 ends at 255, so all 25 rows of see are used.
    for (unsigned m = i, k = 1; i < 256; ++i) {
      ns_to_index[i] = static_cast<std::uint8_t>(m);
      if (--k == 0) k = (++m) - 2;
    }
    std::memset(high_bit_flag, 0, 0x40);
    std::memset(high_bit_flag + 0x40, 8, 0x100 - 0x40);
  }

  // ---- the sub-allocator ----
  void insert_node(std::uint32_t node, unsigned index) {
    set32(node, free_list[index]);
    free_list[index] = node;
  }
  // Pops the head; the list must not be empty.
  std::uint32_t remove_node(unsigned index) {
    const std::uint32_t node = free_list[index];
    free_list[index] = u32(node);
    return node;
  }
  // Gives back the tail of a block that shrinks from one size to another.
  void split_block(std::uint32_t block, unsigned old_index, unsigned new_index) {
    // E.g. shrinking 8 units to 3: nu is 5, which no index holds, so a 4-unit block and a 1-unit
    // block are filed; nu - k - 1 is the leftover's index because sizes up to 4 units have index
    // units - 1.
    const unsigned nu = i2u(old_index) - i2u(new_index);
    block += i2u(new_index) * kUnit;
    unsigned i = u2i(nu);
    if (i2u(i) != nu) {
      const unsigned k = i2u(--i);
      insert_node(block + k * kUnit, nu - k - 1);
    }
    insert_node(block, i);
  }

  // Merges free blocks that lie side by side, then files them again by size.
  void glue_free_blocks() {
    const std::uint32_t head = align + size;  // one spare unit past the end
    std::uint32_t n = head;
    // Free blocks are first threaded into one doubly linked ring through their next and previous
    // fields.
    glue_count = 255;
    // One ring of every free block, the last found first.
    for (unsigned i = 0; i < kIndexes; ++i) {
      const unsigned nu = i2u(i);
      std::uint32_t next = free_list[i];
      free_list[i] = 0;
      while (next != 0) {
        const std::uint32_t node = next;
        set_node_next(node, n);
        set_node_prev(n, node);
        n = node;
        next = u32(node);
        // A zero stamp marks a free block; in-use contexts start with a nonzero state count, so
        // merging stops at them.
        set16(node, 0);
        set16(node + 2, nu);
      }
    }
    // The spare unit past the end is the ring's head, and its stamp of 1 keeps it from being
    // merged.
    set16(head, 1);
    set_node_next(head, n);
    set_node_prev(n, head);
    if (lo_unit != hi_unit) set16(lo_unit, 1);  // stops a merge at the unused gap

    // Each block absorbs the free blocks that follow it directly while the total fits the 16-bit
    // units field.
    while (n != head) {
      const std::uint32_t node = n;
      std::uint32_t nu = node_units(node);
      for (;;) {
        const std::uint32_t node2 = node + nu * kUnit;
        nu += node_units(node2);
        if (u16(node2) != 0 || nu >= 0x10000) break;
        set_node_next(node_prev(node2), node_next(node2));
        set_node_prev(node_next(node2), node_prev(node2));
        set16(node + 2, nu);
      }
      n = node_next(node);
    }

    // Merged blocks are cut into 128-unit pieces, and the remainder is filed in the same way as in
    // split_block.
    for (n = node_next(head); n != head;) {
      std::uint32_t node = n;
      const std::uint32_t next = node_next(node);
      unsigned nu = node_units(node);
      for (; nu > 128; nu -= 128, node += 128 * kUnit) insert_node(node, kIndexes - 1);
      unsigned i = u2i(nu);
      if (i2u(i) != nu) {
        const unsigned k = i2u(--i);
        insert_node(node + k * kUnit, nu - k - 1);
      }
      insert_node(node, i);
      n = next;
    }
  }

  // Tries a merge when glue_count is zero, then splits a larger free block, and lastly takes room
  // from the top of the text area; returns 0 when all of these fail.
  std::uint32_t alloc_units_rare(unsigned index) {
    if (glue_count == 0) {
      glue_free_blocks();
      if (free_list[index] != 0) return remove_node(index);
    }
    unsigned i = index;
    do {
      if (++i == kIndexes) {
        const std::uint32_t bytes = i2u(index) * kUnit;
        --glue_count;
        // The last resort: the top of the text area.
        if (units_start - text > bytes) return units_start -= bytes;
        return 0;
      }
    } while (free_list[i] == 0);
    const std::uint32_t block = remove_node(i);
    split_block(block, i, index);
    return block;
  }

  // Tries the free list first, then the gap between lo_unit and hi_unit, and only then the rare
  // path.
  std::uint32_t alloc_units(unsigned index) {
    if (free_list[index] != 0) return remove_node(index);
    const std::uint32_t bytes = i2u(index) * kUnit;
    if (bytes <= hi_unit - lo_unit) {
      const std::uint32_t block = lo_unit;
      lo_unit += bytes;
      return block;
    }
    return alloc_units_rare(index);
  }

  // Takes a smaller free block and copies into it when one exists; otherwise it frees the tail in
  // place. The returned offset replaces old.
  std::uint32_t shrink_units(std::uint32_t old, unsigned old_nu, unsigned new_nu) {
    const unsigned i0 = u2i(old_nu), i1 = u2i(new_nu);
    if (i0 == i1) return old;
    if (free_list[i1] != 0) {
      const std::uint32_t block = remove_node(i1);
      std::memcpy(base + block, base + old, new_nu * kUnit);
      insert_node(old, i0);
      return block;
    }
    split_block(old, i0, i1);
    return old;
  }

  // ---- the model ----
  void restart() {
    std::memset(free_list, 0, sizeof free_list);
    text = align;
    hi_unit = text + size;
    // About 7/8 of memory, rounded to whole units, goes to the unit area and the rest to text;
    // with size 1 << 20 that is 10922 * 7 * 12 = 917448 bytes.
    lo_unit = units_start = hi_unit - size / 8 / kUnit * 7 * kUnit;
    glue_count = 0;

    order_fall = max_order;
    // E.g. order 6 gives -7.
    run_length = init_rl = -static_cast<std::int32_t>(std::min(max_order, 12u)) - 1;
    prev_success = 0;

    // The root context takes the top unit and holds all 256 symbols at frequency 1, with a total
    // of 257.
    hi_unit -= kUnit;
    min_context = max_context = hi_unit;
    set_suffix(min_context, 0);
    set_num_stats(min_context, 256);
    set_summ_freq(min_context, 256 + 1);
    found_state = lo_unit;
    set_stats(min_context, lo_unit);
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint32_t s = lo_unit + i * kState;
      base[s] = static_cast<std::uint8_t>(i);
      base[s + 1] = 1;
      set_successor(s, 0);
    }
    // 256 states of 6 bytes fill 128 units.
    lo_unit += 256 / 2 * kUnit;

    for (unsigned i = 0; i < 128; ++i)
      for (unsigned k = 0; k < 8; ++k) {
        // Each value is repeated in all 8 column groups of its row.
        const auto v = static_cast<std::uint16_t>((1u << kBinTotalBits) - kInitBinEsc[k] / (i + 2));
        for (unsigned m = 0; m < 64; m += 8) bin_summ[i][k + m] = v;
      }
    for (unsigned i = 0; i < 25; ++i)
      for (auto& s : see[i]) {
        s.shift = kPeriodBits - 4;
        // The first escape estimate of row i is 5i + 10.
        s.summ = static_cast<std::uint16_t>((5 * i + 10) << s.shift);
        s.count = 4;
      }
  }

  // The contexts of the symbol just coded that the walk down skipped, made
  // now; null when memory runs out.
  std::uint32_t create_successors(bool skip) {
    // Climbs the suffix chain, collecting states that still point at the same text position,
    // up_branch, until a suffix state has a different successor; it then builds one-state contexts
    // back up, each predicting the symbol found at up_branch.
    std::uint32_t c = min_context;
    const std::uint32_t up_branch = successor(found_state);
    const unsigned fsym = symbol(found_state);
    std::uint32_t ps[kMaxOrder + 1];
    unsigned n = 0;
    // With skip, found_state is left out and keeps its successor.
    if (!skip) ps[n++] = found_state;
    while (suffix(c) != 0) {
      c = suffix(c);
      std::uint32_t s;
      if (num_stats(c) != 1) {
        s = stats(c);
        while (symbol(s) != fsym) s += kState;
      } else {
        s = one_state(c);
      }
      const std::uint32_t succ = successor(s);
      if (succ != up_branch) {
        c = succ;
        if (n == 0) return c;
        break;
      }
      if (n == kMaxOrder + 1) return 0;  // deeper than any order: broken model
      ps[n++] = s;
    }
    if (n == 0) return c;

    // up_branch points into text, at the symbol that followed last time.
    const unsigned up_symbol = base[up_branch];
    unsigned up_freq;
    if (num_stats(c) == 1) {
      up_freq = freq(one_state(c));
    } else {
      std::uint32_t s = stats(c);
      while (symbol(s) != up_symbol) s += kState;
      const unsigned cf = freq(s) - 1;
      const unsigned s0 = std::max(1u, summ_freq(c) - num_stats(c) - cf);
      // E.g. cf 10 with s0 4 gives 1 + 31 / 8 = 4; cf 2 with s0 20 gives 1, because 10 is not
      // above 20.
      up_freq = 1 + ((2 * cf <= s0) ? (5 * cf > s0 ? 1u : 0u) : ((2 * cf + 3 * s0 - 1) / (2 * s0)));
    }
    do {
      std::uint32_t c1;
      // New contexts come from the top of the gap first.
      if (hi_unit != lo_unit) {
        c1 = hi_unit -= kUnit;
      } else if (free_list[0] != 0) {
        c1 = remove_node(0);
      } else {
        c1 = alloc_units_rare(0);
        if (c1 == 0) return 0;
      }
      set_num_stats(c1, 1);
      const std::uint32_t one = one_state(c1);
      base[one] = static_cast<std::uint8_t>(up_symbol);
      base[one + 1] = static_cast<std::uint8_t>(up_freq);
      // Points at the next text position, so the chain continues there once it is visited.
      set_successor(one, up_branch + 1);
      set_suffix(c1, c);
      // States are popped from the shortest context up, so each new context's suffix is the one
      // made just before it.
      set_successor(ps[--n], c1);
      c = c1;
    } while (n != 0);
    return c;
  }

  // Raises the symbol's count in the suffix of min_context, settles the successor of found_state,
  // then adds the symbol to every context from max_context down to min_context, restarting the
  // model when memory runs out.
  void update_model() {
    std::uint32_t f_successor = successor(found_state);
    const unsigned fsym = symbol(found_state);

    // Done only for rarely seen symbols: a one-state suffix gains 1 up to 32, a list gains 2 below
    // 115 and moves one place forward if it now ties or beats its predecessor.
    if (freq(found_state) < kMaxFreq / 4 && suffix(min_context) != 0) {
      const std::uint32_t c = suffix(min_context);
      if (num_stats(c) == 1) {
        const std::uint32_t s = one_state(c);
        if (freq(s) < 32) set_freq(s, freq(s) + 1);
      } else {
        std::uint32_t s = stats(c);
        if (symbol(s) != fsym) {
          do s += kState;
          while (symbol(s) != fsym);
          if (freq(s) >= freq(s - kState)) {
            swap_states(s, s - kState);
            s -= kState;
          }
        }
        if (freq(s) < kMaxFreq - 9) {
          set_freq(s, freq(s) + 2);
          set_summ_freq(c, summ_freq(c) + 2);
        }
      }
    }

    // At full order, the found state's context is built now and becomes current.
    if (order_fall == 0) {
      min_context = max_context = create_successors(true);
      if (min_context == 0) return restart();
      set_successor(found_state, min_context);
      return;
    }

    base[text++] = static_cast<std::uint8_t>(fsym);
    std::uint32_t succ = text;
    // Once the text reaches the unit area, the model starts over.
    if (text >= units_start) return restart();

    if (f_successor != 0) {
      // A successor in the text area, not yet a context (a context may sit
      // exactly where the text area now ends).
      if (f_successor <= text) {
        const std::uint32_t cs = create_successors(false);
        if (cs == 0) return restart();
        f_successor = cs;
      }
      if (--order_fall == 0) {
        succ = f_successor;
        if (max_context != min_context) --text;
      }
    } else {
      // With no successor yet, the state points at the text just written, and walking resumes from
      // min_context.
      set_successor(found_state, succ);
      f_successor = min_context;
    }

    const unsigned ns = num_stats(min_context);
    // The total of min_context minus one count per state and minus the found state's extra count.
    const unsigned s0 = summ_freq(min_context) - ns - (freq(found_state) - 1);
    const unsigned ffreq = freq(found_state);

    for (std::uint32_t c = max_context; c != min_context; c = suffix(c)) {
      const unsigned ns1 = num_stats(c);
      if (ns1 != 1) {
        // An even count fills its units exactly; e.g. 4 states fill 2 units, so a fifth needs a
        // third.
        if ((ns1 & 1) == 0) {
          // The states fill their units: one more unit.
          const unsigned old_nu = ns1 >> 1;
          const unsigned i = u2i(old_nu);
          // The block moves only when the size index changes: 4 to 5 units goes from index 3 to 4,
          // while 5 to 6 stays in index 4.
          if (i != u2i(old_nu + 1)) {
            const std::uint32_t block = alloc_units(i + 1);
            if (block == 0) return restart();
            const std::uint32_t old = stats(c);
            std::memcpy(base + block, base + old, old_nu * kUnit);
            insert_node(old, i);
            set_stats(c, block);
          }
        }
        unsigned sf = summ_freq(c);
        // Adds 1 when this context has under half as many states as min_context, and 2 more when
        // it has at most a quarter and a small total.
        sf += (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (sf <= 8 * ns1));
        set_summ_freq(c, sf);
      } else {
        // A one-state context turns into a list: its state moves to a fresh unit with its
        // frequency doubled, or set to 120 when it is already 30 or more.
        const std::uint32_t s = alloc_units(0);
        if (s == 0) return restart();
        put(s, get(one_state(c)));
        set_stats(c, s);
        if (freq(s) < kMaxFreq / 4 - 1) set_freq(s, freq(s) * 2);
        else set_freq(s, kMaxFreq - 4);
        set_summ_freq(c, freq(s) + init_esc + (ns > 3 ? 1 : 0));
      }
      // The new state's frequency follows the found state's share: with ffreq 4, summ 20 and s0
      // 30, cf is 208 against sf 50, which is below 300, so cf becomes 3 and summ gains 3.
      std::uint32_t cf = 2 * ffreq * (summ_freq(c) + 6);
      const std::uint32_t sf = s0 + summ_freq(c);
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
        set_summ_freq(c, summ_freq(c) + 3);
      } else {
        cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
        set_summ_freq(c, summ_freq(c) + cf);
      }
      // Appended after the last state, in the slot the growth above made room for.
      const std::uint32_t s = stats(c) + ns1 * kState;
      set_successor(s, succ);
      base[s] = static_cast<std::uint8_t>(fsym);
      set_freq(s, cf);
      set_num_stats(c, ns1 + 1);
    }
    max_context = min_context = f_successor;
  }

  // Moves the found state to the front, halves every frequency while keeping the list sorted in
  // descending order, drops states that reach zero and recomputes the total.
  void rescale() {
    const std::uint32_t mc = min_context;
    const std::uint32_t first = stats(mc);
    std::uint32_t s = found_state;
    {
      const StateValue t = get(s);
      for (; s != first; s -= kState) std::memmove(base + s, base + s - kState, kState);
      put(s, t);
    }
    // Starts as everything but the first state; subtracting each later frequency leaves the escape
    // part.
    unsigned esc = summ_freq(mc) - freq(s);
    // With order_fall nonzero, halving rounds up.
    const unsigned adder = order_fall != 0 ? 1 : 0;
    set_freq(s, (freq(s) + 4 + adder) >> 1);
    unsigned sum = freq(s);
    unsigned i = num_stats(mc) - 1;
    do {
      s += kState;
      esc -= freq(s);
      set_freq(s, (freq(s) + adder) >> 1);
      sum += freq(s);
      // An insertion step keeps the frequencies in descending order.
      if (freq(s) > freq(s - kState)) {
        std::uint32_t s1 = s;
        const StateValue t = get(s1);
        const unsigned tf = t.bytes[1];
        do {
          std::memmove(base + s1, base + s1 - kState, kState);
          s1 -= kState;
        } while (s1 != first && tf > freq(s1 - kState));
        put(s1, t);
      }
    } while (--i != 0);

    // Sorting puts zero frequencies at the tail, so they are counted back from the end.
    if (freq(s) == 0) {
      const unsigned ns = num_stats(mc);
      unsigned removed = 0;
      do {
        ++removed;
        s -= kState;
      } while (freq(s) == 0);
      esc += removed;
      set_num_stats(mc, ns - removed);
      // With one state left, its frequency is halved, rounded up, until esc drops to 1; the state
      // then moves into the context and the old list's block is freed.
      if (ns - removed == 1) {
        StateValue t = get(first);
        do {
          t.bytes[1] = static_cast<std::uint8_t>(t.bytes[1] - (t.bytes[1] >> 1));
          esc >>= 1;
        } while (esc > 1);
        insert_node(first, u2i((ns + 1) >> 1));
        found_state = one_state(mc);
        put(found_state, t);
        return;
      }
      const unsigned n0 = (ns + 1) >> 1, n1 = (ns - removed + 1) >> 1;
      if (n0 != n1) set_stats(mc, shrink_units(first, n0, n1));
    }
    // The remaining escape is added back halved, rounded up: sum 40 and esc 7 give 40 + 7 - 3 =
    // 44.
    set_summ_freq(mc, sum + esc - (esc >> 1));
    // The first state is the one just decoded.
    found_state = stats(mc);
  }

  void next_context() {
    const std::uint32_t c = successor(found_state);
    // A successor above text is a real context, so at full order the walk moves there without
    // further updates.
    if (order_fall == 0 && c > text) min_context = max_context = c;
    else update_model();
  }

  void update1() {
    std::uint32_t s = found_state;
    set_freq(s, freq(s) + 4);
    set_summ_freq(min_context, summ_freq(min_context) + 4);
    // Swaps forward at most one place, and only then checks for a rescale.
    if (freq(s) > freq(s - kState)) {
      swap_states(s, s - kState);
      found_state = s -= kState;
      if (freq(s) > kMaxFreq) rescale();
    }
    next_context();
  }

  void update1_first() {
    // Success means the symbol had over half its context's total.
    prev_success = 2 * freq(found_state) > summ_freq(min_context) ? 1 : 0;
    run_length += static_cast<std::int32_t>(prev_success);
    set_summ_freq(min_context, summ_freq(min_context) + 4);
    set_freq(found_state, freq(found_state) + 4);
    if (freq(found_state) > kMaxFreq) rescale();
    next_context();
  }

  void update2() {
    set_freq(found_state, freq(found_state) + 4);
    set_summ_freq(min_context, summ_freq(min_context) + 4);
    if (freq(found_state) > kMaxFreq) rescale();
    // A symbol found after an escape resets the run and always takes the full update.
    run_length = init_rl;
    update_model();
  }

  void update_bin() {
    // The cap keeps freq - 1 a valid bin_summ row.
    if (freq(found_state) < 128) set_freq(found_state, freq(found_state) + 1);
    prev_success = 1;
    ++run_length;
    next_context();
  }

  // The see cell's row is the number of unmasked states; the column adds 1 when that number is
  // below the suffix's extra states, 2 for a small total, 4 when more states are masked than not,
  // and hi_bits_flag.
  See* make_esc_freq(unsigned num_masked, std::uint32_t& esc) {
    const std::uint32_t mc = min_context;
    const unsigned ns = num_stats(mc);
    if (ns == 256) {
      esc = 1;
      return &dummy_see;
    }
    const unsigned non_masked = ns - num_masked;
    See* s = &see[ns_to_index[non_masked - 1]][(non_masked < num_stats(suffix(mc)) - ns ? 1 : 0) +
                                               2 * (summ_freq(mc) < 11 * ns ? 1 : 0) +
                                               4 * (num_masked > non_masked ? 1 : 0) + hi_bits_flag];
    const unsigned r = s->summ >> s->shift;
    s->summ = static_cast<std::uint16_t>(s->summ - r);
    // The escape frequency is never 0, so the coded total is at least 1.
    esc = r + (r == 0 ? 1 : 0);
    return s;
  }

  static void see_update(See* s) {
    // Only after a symbol is found below an escape; summ doubles and count restarts at 3 << shift
    // until shift reaches kPeriodBits.
    if (s->shift < kPeriodBits && --s->count == 0) {
      s->summ = static_cast<std::uint16_t>(s->summ << 1);
      s->count = static_cast<std::uint8_t>(3 << s->shift++);
    }
  }

  // ---- the range coder ----
  void normalize() {
    // Reads at most two bytes per call.
    if (range < kTop) {
      code = (code << 8) | in->byte();
      range <<= 8;
      if (range < kTop) {
        code = (code << 8) | in->byte();
        range <<= 8;
      }
    }
  }
  // Leaves range scaled for take, which must follow; total must not be 0.
  std::uint32_t threshold(std::uint32_t total) {
    range /= total;
    return code / range;
  }
  // Narrows the range to [start, start + size) of the total given to threshold.
  void take(std::uint32_t start, std::uint32_t size) {
    code -= start * range;
    range *= size;
    normalize();
  }

  // The next symbol; -1 at the end mark, -2 on data that breaks the model.
  int decode_symbol() {
    std::uint8_t mask[256];
    const std::uint32_t mc = min_context;
    // With several states, the first is tried alone, then the others in order, then the escape at
    // the top of the total.
    if (num_stats(mc) != 1) {
      std::uint32_t s = stats(mc);
      const unsigned total = summ_freq(mc);
      if (total == 0) return -2;
      const std::uint32_t count = threshold(total);
      std::uint32_t hi = freq(s);
      if (count < hi) {
        take(0, hi);
        found_state = s;
        const unsigned sym = symbol(s);
        update1_first();
        return static_cast<int>(sym);
      }
      prev_success = 0;
      unsigned i = num_stats(mc) - 1;
      do {
        s += kState;
        hi += freq(s);
        if (hi > count) {
          take(hi - freq(s), freq(s));
          found_state = s;
          const unsigned sym = symbol(s);
          update1();
          return static_cast<int>(sym);
        }
      } while (--i != 0);
      // A count past the total cannot come from a well-formed stream.
      if (count >= total) return -2;
      // found_state still holds the previous symbol here.
      hi_bits_flag = high_bit_flag[symbol(found_state)];
      take(hi, total - hi);
      // Every symbol of this context is masked so that the suffix search skips it; s is the last
      // state at this point.
      std::memset(mask, 0xFF, sizeof mask);
      mask[symbol(s)] = 0;
      i = num_stats(mc) - 1;
      do {
        s -= kState;
        mask[symbol(s)] = 0;
      } while (--i != 0);
    } else {
      const std::uint32_t one = one_state(mc);
      hi_bits_flag = high_bit_flag[symbol(found_state)];
      // The column sums prev_success (0 or 1), the suffix's class (0 to 6), 8 for the previous
      // symbol, 16 for this one, and 32 while run_length is negative, for a most of 63.
      std::uint16_t& prob =
          bin_summ[freq(one) - 1][prev_success + ns_to_bin_index[num_stats(suffix(mc)) - 1] + hi_bits_flag +
                                  2 * high_bit_flag[symbol(one)] + ((run_length >> 26) & 0x20)];
      const std::uint32_t bound = (range >> kBinTotalBits) * prob;
      if (code < bound) {
        range = bound;
        normalize();
        // A hit raises prob by 128 - mean(prob); a miss lowers it by mean(prob).
        prob = static_cast<std::uint16_t>(prob + (1u << kIntBits) - mean(prob));
        found_state = one;
        const unsigned sym = symbol(one);
        update_bin();
        return static_cast<int>(sym);
      }
      code -= bound;
      range -= bound;
      normalize();
      prob = static_cast<std::uint16_t>(prob - mean(prob));
      init_esc = kExpEscape[prob >> 10];
      std::memset(mask, 0xFF, sizeof mask);
      mask[symbol(one)] = 0;
      prev_success = 0;
    }
    // Climbs to the first suffix with more states than are masked; the root has no suffix, so
    // reaching past it is the end mark.
    for (;;) {
      std::uint32_t ps[256];
      const unsigned num_masked = num_stats(min_context);
      do {
        ++order_fall;
        const std::uint32_t up = suffix(min_context);
        if (up == 0) return -1;
        min_context = up;
      } while (num_stats(min_context) == num_masked);
      const unsigned ns = num_stats(min_context);
      if (ns < num_masked) return -2;
      std::uint32_t hi = 0;
      std::uint32_t s = stats(min_context);
      const unsigned wanted = ns - num_masked;
      unsigned n = 0;
      // Gathers the unmasked states and stops once all wanted ones are found.
      for (unsigned k = 0; k < ns && n != wanted; ++k, s += kState) {
        if (mask[symbol(s)] != 0) {
          hi += freq(s);
          ps[n++] = s;
        }
      }
      if (n != wanted) return -2;
      std::uint32_t total = 0;
      See* see_ctx = make_esc_freq(num_masked, total);
      // The escape estimate goes at the top, above the unmasked states.
      total += hi;
      const std::uint32_t count = threshold(total);
      if (count < hi) {
        unsigned k = 0;
        hi = 0;
        while ((hi += freq(ps[k])) <= count) ++k;
        s = ps[k];
        take(hi - freq(s), freq(s));
        see_update(see_ctx);
        found_state = s;
        const unsigned sym = symbol(s);
        update2();
        return static_cast<int>(sym);
      }
      if (count >= total) return -2;
      take(hi, total - hi);
      // After an escape, the coded total is added back to the see cell.
      see_ctx->summ = static_cast<std::uint16_t>(see_ctx->summ + total);
      for (unsigned k = 0; k < n; ++k) mask[symbol(ps[k])] = 0;
    }
  }
};

std::unique_ptr<Ppmd7Decoder> Ppmd7Decoder::create(unsigned order, std::uint32_t memory) {
  auto m = std::make_unique<Model>();
  // 1 to 4 bytes so that align + memory is a multiple of 4; e.g. a multiple of 4 itself gives 4.
  m->align = 4 - (memory & 3);
  m->size = memory;
  // Room for the spare unit the merging of free blocks puts past the end.
  const std::size_t total = std::size_t{m->align} + memory + kUnit;
  m->memory = LargeBuffer(total);
  // A failed allocation yields no decoder.
  if (m->memory.empty()) return nullptr;
  m->base = m->memory.data();
  m->max_order = order;
  m->tables();
  m->restart();
  m->dummy_see.shift = kPeriodBits;
  m->dummy_see.summ = 0;
  m->dummy_see.count = 64;
  return std::unique_ptr<Ppmd7Decoder>(new Ppmd7Decoder(std::move(m)));
}

Ppmd7Decoder::Ppmd7Decoder(std::unique_ptr<Model> model) : model_(std::move(model)) {}
Ppmd7Decoder::~Ppmd7Decoder() = default;

// The first byte must be 0 and the next four fill code, which must fall below the starting range.
bool Ppmd7Decoder::start(ByteReader& in) {
  Model& m = *model_;
  m.in = &in;
  m.code = 0;
  m.range = 0xFFFFFFFF;
  if (in.byte() != 0) return false;
  for (int i = 0; i < 4; ++i) m.code = (m.code << 8) | in.byte();
  return m.code < 0xFFFFFFFF;
}

// Returns how many bytes were written, which may be fewer than asked; once the end mark or bad
// data is met, later calls return 0.
std::size_t Ppmd7Decoder::decode(ByteReader& in, std::span<std::uint8_t> out) {
  Model& m = *model_;
  // The reader is taken again on each call, so it may differ from the one given to start.
  m.in = &in;
  std::size_t n = 0;
  while (n < out.size() && !ended_ && !failed_) {
    const int sym = m.decode_symbol();
    if (sym < 0) {
      if (sym == -1) ended_ = true;
      else failed_ = true;
      break;
    }
    out[n++] = static_cast<std::uint8_t>(sym);
  }
  return n;
}

}  // namespace orbel::archive
