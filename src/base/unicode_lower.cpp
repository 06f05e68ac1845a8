// Kept apart from utf8.cpp so that readers built alone (the fuzz targets)
// need no ICU.

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "orbel/base/ascii.hpp"
#include "orbel/base/utf8.hpp"

namespace orbel {

std::string unicode_lower(std::string_view text) {
  // Names and paths are mostly ASCII, whose lower case is ASCII's own: no
  // trip through UTF-16 for them.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return to_lower_ascii(text);
  }
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace orbel
