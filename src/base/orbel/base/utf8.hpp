#pragma once
// UTF-8 text: one encoder, one decoder with one replacement rule, Unicode
// white space and case.
//
// The replacement rule, everywhere: each maximal ill-formed subsequence
// becomes one U+FFFD (the Unicode and WHATWG "maximal subpart" practice), so
// "\xE2\x82" is one U+FFFD and "\xC0\x80" two.

#include <cstddef>
#include <string>
#include <string_view>

namespace orbel {

inline constexpr char32_t kReplacementChar = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Appends one code point; a surrogate or a value past U+10FFFF is written as
// U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

struct Utf8Decoded {
  char32_t code_point = 0;  // U+FFFD when !valid
  std::size_t length = 0;   // bytes taken, at least 1 (inside the text)
  bool valid = false;
};

// The code point that starts at byte `at` (< text.size()); an ill-formed
// sequence takes its maximal subpart.
Utf8Decoded decode_utf8(std::string_view text, std::size_t at);

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view text);

// Well-formed UTF-8 passes unchanged; ill-formed bytes follow the rule above.
std::string utf8_lossy(std::string_view bytes);

// Unicode's White_Space property (the spaces of String.trim and Rust's
// char::is_whitespace).
bool is_unicode_space(char32_t code_point);

// Drops leading and trailing Unicode white space; ill-formed bytes are not
// space and stop the trim.
std::string trim_unicode_space(std::string_view text);
// The same, as a part of `text`.
std::string_view trim_unicode_space_view(std::string_view text);

// Full Unicode lower case in the root locale (ICU), "ΣΟΦΟΣ" -> "σοφος",
// "İ" -> "i̇"; ill-formed bytes become U+FFFD.
std::string unicode_lower(std::string_view text);

// UTF-16LE bytes to UTF-8; an unpaired surrogate becomes U+FFFD, an odd last
// byte is dropped.
std::string utf16le_to_utf8(std::string_view bytes);
// UTF-8 to UTF-16LE bytes, ill-formed input replaced by the rule above.
std::string utf8_to_utf16le(std::string_view text);

}  // namespace orbel
