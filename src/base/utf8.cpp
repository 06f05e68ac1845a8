/*
 * Everything here is built on one decoder: decode_utf8 reads one sequence at a byte offset.
 * Validation, lossy repair, trimming and UTF-16LE conversion all step through the text by its
 * length field, so they share one replacement behaviour. append_utf8 is the single encoder.
 */
#include "orbel/base/utf8.hpp"

#include <cstdint>

namespace orbel {

void append_utf8(std::string& out, char32_t cp) {
  // Example: U+00E9 is below 0x800, so it is written as two bytes, C3 A9.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

Utf8Decoded decode_utf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(at);
  if (c < 0x80) return {c, 1, true};
  std::size_t need = 0;
  char32_t cp = 0;
  // The second byte's range excludes overlong forms, surrogates and values
  // past U+10FFFF (Unicode's table of well-formed sequences).
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // A lead byte outside C2..F4 (a stray continuation byte, C0, C1 or F5..FF) is one bad byte on
    // its own.
    return {kReplacementChar, 1, false};
  }
  std::size_t got = 1;
  // The loop stops at the first out-of-range byte or at the end of the text, and does not take
  // that byte, so it starts the next sequence. For "\xE2\x82A", got ends at 2: the result is
  // U+FFFD with length 2, then 'A' decodes by itself.
  while (got <= need && at + got < text.size()) {
    const unsigned char b = byte(at + got);
    if (b < (got == 1 ? lo : 0x80) || b > (got == 1 ? hi : 0xBF)) break;
    cp = (cp << 6) | (b & 0x3F);
    ++got;
  }
  // A short sequence reports only the bytes it took as its length, which is what turns each
  // maximal subpart into one U+FFFD.
  if (got != need + 1) return {kReplacementChar, got, false};
  return {cp, got, true};
}

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto d = decode_utf8(text, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto d = decode_utf8(bytes, i);
    if (d.valid) {
      // Valid sequences are copied byte for byte, not re-encoded.
      out.append(bytes.substr(i, d.length));
    } else {
      out += kReplacementUtf8;
    }
    i += d.length;
  }
  return out;
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string trim_unicode_space(std::string_view text) { return std::string(trim_unicode_space_view(text)); }

std::string_view trim_unicode_space_view(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto d = decode_utf8(text, start);
    if (!d.valid || !is_unicode_space(d.code_point)) break;
    start += d.length;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Back to the lead byte of the last sequence (at most three continuation
    // bytes before it).
    std::size_t begin = end - 1;
    while (begin > start && end - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    const auto d = decode_utf8(text, begin);
    // A tail that does not decode to exactly the bytes up to end, such as stray continuation
    // bytes, stops the trim; the scan never goes back past start.
    if (!d.valid || begin + d.length != end || !is_unicode_space(d.code_point)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::string utf16le_to_utf8(std::string_view bytes) {
  std::string out;
  // units rounds down, so an odd last byte is never read.
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                 (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  };
  for (std::size_t k = 0; k < units; ++k) {
    const char32_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const char32_t lo = unit(k + 1);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++k;
        continue;
      }
    }
    append_utf8(out, u);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

std::string utf8_to_utf16le(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  auto put = [&](char32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto d = decode_utf8(text, i);
    // Ill-formed input arrives as U+FFFD with its length, so it becomes one unit with no separate
    // check.
    i += d.length;
    char32_t cp = d.code_point;
    // Example: U+1F600 minus 0x10000 is 0xF600, which splits into D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

}  // namespace orbel
