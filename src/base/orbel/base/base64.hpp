#pragma once
// Base64 read the forgiving way other programs' caches need: both alphabets
// at once, no padding required, noise skipped.

#include <string>
#include <string_view>

namespace orbel {

// "A"-"Z", "a"-"z", "0"-"9" as usual, "+" and "-" both 62, "/" and "_" both
// 63; the first "=" ends the data and every other character is skipped. A
// byte comes out whenever 8 bits have gathered; bits left over at the end
// are dropped.
std::string decode_base64_lenient(std::string_view text);

}  // namespace orbel
