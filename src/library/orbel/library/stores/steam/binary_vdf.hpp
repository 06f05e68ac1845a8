#pragma once
// Valve's binary key-values, as Steam's application-information cache
// ("appinfo.vdf") stores each application: a sequence of fields, each a type
// byte, a key and a value, closed by 0x08 (or 0x0B).
//
//   00 "appinfo" 00                 a nested object
//     01 "name" 00 "Portal 2" 00    a text
//     02 "appid" 00 <4 bytes>       a 32-bit number
//   08                              its end
//   08                              the end of the entry's object
//
// Version 29 of the cache writes each key as a 4-byte index into one table
// of strings at the end of the file. The tree is the text reader's: maps in
// ascending byte order of the key (a repeated key keeps its last value),
// text leaves, and unsigned number leaves that vdf_text gives as digits.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/library/stores/steam/vdf.hpp"

namespace orbel {

// Objects at this depth or above may hold objects (the entry's own object is
// depth 0), so the deepest object read lies one level below it; anything
// deeper makes the whole read fail.
inline constexpr std::size_t kMaxBinaryVdfDepth = 40;

// The key strings of a version 29 file, held as one text so that a table of
// millions of short strings costs a few bytes each, not a string each.
class VdfKeyTable {
 public:
  // Room for this many strings whatever count a file claims.
  static constexpr std::size_t kMaxReserve = 1'000'000;

  // `count` NUL-ended strings from `position` on (UTF-8, ill-formed bytes
  // replaced); none when a string's zero byte is not inside `file`.
  static std::optional<VdfKeyTable> read(std::string_view file, std::size_t position, std::uint32_t count);

  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t i) const;

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

// One object from `position` in `data`, which must not reach past the
// object's container (the entry): keys are NUL-ended strings, or with `keys`
// indices into it. `position` moves past the closing byte. None when the
// data ends before a value or the end byte, a type byte is unknown (0x09,
// above 0x0B), an index lies outside the table or an object deeper than
// kMaxBinaryVdfDepth holds an object.
std::optional<VdfNode> parse_binary_vdf(std::string_view data, std::size_t& position, const VdfKeyTable* keys,
                                        std::size_t depth = 0);

}  // namespace orbel
