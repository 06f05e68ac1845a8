/*
 * Decodes base64 leniently: standard and URL-safe letters both count, any other byte is skipped,
 * and the first '=' ends the input.
 */
#include "orbel/base/base64.hpp"

#include <array>
#include <cstdint>

namespace orbel {
namespace {

constexpr std::int8_t kSkip = -1;

constexpr auto kValues = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(kSkip);
  for (int i = 0; i < 26; ++i) {
    table['A' + i] = static_cast<std::int8_t>(i);
    table['a' + i] = static_cast<std::int8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(52 + i);
  table['+'] = table['-'] = 62;
  table['/'] = table['_'] = 63;
  return table;
}();

}  // namespace

// Each letter adds 6 bits, and a byte is emitted once 8 are held, keeping the rest; bits left over
// at the end are dropped, so "TWE" gives "Ma" with 2 spare bits.
std::string decode_base64_lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::int8_t v = kValues[static_cast<unsigned char>(c)];
    if (v == kSkip) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
      bits &= (1u << count) - 1;
    }
  }
  return out;
}

}  // namespace orbel
