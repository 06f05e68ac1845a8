// Kept apart from utf8.cpp so that readers built alone (the fuzz targets)
// need no ICU.

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "orbel/base/utf8.hpp"

namespace orbel {

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace orbel
