/*
 * Checks the UTF-8 helpers: lossy decoding that swaps ill-formed bytes for U+FFFD, the validity
 * check that agrees with it, single code point encoding and decoding, trimming Unicode white
 * space, lowercasing, and UTF-16LE conversion with replacement.
 */
#include <gtest/gtest.h>

#include "orbel/base/utf8.hpp"

namespace {
const std::string R = "\xEF\xBF\xBD";  // U+FFFD
}

// One U+FFFD per maximal ill-formed subpart, as browsers decode.
TEST(Utf8Lossy, OneReplacementRule) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"é€😀", "é€😀"},
      {"a\xFFz", "a" + R + "z"},
      {"\xE2\x82z", R + "z"},               // truncated 3-byte sequence: one
      {"\xF0\x9F\x98", R},                  // truncated 4-byte sequence at the end: one
      {"\xC0\x80", R + R},                  // overlong: C0 is never a lead byte
      {"\xE0\x80\x80", R + R + R},          // overlong 3-byte form
      {"\xED\xA0\x80", R + R + R},          // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
      {"\x80\xBF", R + R},                  // lone continuation bytes
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(orbel::utf8_lossy(in), out) << testing::PrintToString(in);
    // valid_utf8 must be true exactly when lossy decoding changes nothing, so one table tests
    // both. The NUL case shows a zero byte is valid.
    EXPECT_EQ(orbel::valid_utf8(in), in == out) << testing::PrintToString(in);
  }
}

TEST(Utf8, EncodeAndDecode) {
  const std::pair<char32_t, std::string> cases[] = {
      {U'A', "A"},
      {0xE9, "é"},
      {0x20AC, "€"},
      {0x1F600, "😀"},
      {0xD800, R},
      {0x110000, R},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [cp, bytes] : cases) {
    std::string out;
    // Surrogates and code points past U+10FFFF encode as the replacement character, while U+10FFFF
    // itself still encodes normally.
    orbel::append_utf8(out, cp);
    EXPECT_EQ(out, bytes) << static_cast<unsigned>(cp);
  }
  // Offset 1 starts at the emoji; the result gives its code point and its byte length.
  const auto d = orbel::decode_utf8("x😀", 1);
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.code_point, 0x1F600u);
  EXPECT_EQ(d.length, 4u);
  // A truncated sequence is reported as invalid with length 2, the bytes it took up, so decoding
  // resumes at z.
  const auto bad = orbel::decode_utf8("\xE2\x82z", 0);
  EXPECT_FALSE(bad.valid);
  EXPECT_EQ(bad.code_point, orbel::kReplacementChar);
  EXPECT_EQ(bad.length, 2u);
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  // Tab, em space, no-break space and other Unicode spaces are trimmed at both ends, but inner
  // spaces are kept.
  EXPECT_EQ(orbel::trim_unicode_space("\t\u2003 a b \u00A0\u205F"), "a b");
  EXPECT_EQ(orbel::trim_unicode_space("\u3000\u0085x\u2028"), "x");
  EXPECT_EQ(orbel::trim_unicode_space("\u200Ba\u200B"), "\u200Ba\u200B");  // zero width: not white space
  EXPECT_EQ(orbel::trim_unicode_space("   "), "");
  EXPECT_EQ(orbel::trim_unicode_space(""), "");
  // Ill-formed bytes are never trimmed or replaced, and trimming stops where they begin.
  EXPECT_EQ(orbel::trim_unicode_space("a\xFF "), "a\xFF");  // ill-formed bytes stay
  EXPECT_EQ(orbel::trim_unicode_space(" \x80\x80\x80\x80 "), "\x80\x80\x80\x80");
}

TEST(Utf8, UnicodeLower) {
  EXPECT_EQ(orbel::unicode_lower("ΣΟΦΟΣ İ"), "\u03c3\u03bf\u03c6\u03bf\u03c2 i\u0307");
  EXPECT_EQ(orbel::unicode_lower("ÉCLAIR Zip"), "éclair zip");
  // Unlike trimming, lowercasing replaces ill-formed bytes.
  EXPECT_EQ(orbel::unicode_lower("a\xFF"), "a" + R);
}

TEST(Utf16, RoundTripAndReplacement) {
  const std::string text = "Orbel é€😀";
  EXPECT_EQ(orbel::utf16le_to_utf8(orbel::utf8_to_utf16le(text)), text);
  EXPECT_EQ(orbel::utf8_to_utf16le("A"), std::string("A\0", 2));
  EXPECT_EQ(orbel::utf16le_to_utf8(std::string("\x00\xD8", 2)), R);  // lone high surrogate
  EXPECT_EQ(orbel::utf16le_to_utf8(std::string("\x00\xDC"
                                               "A\0",
                                               4)),
            R + "A");                                                             // lone low surrogate
  // Input of odd length loses its last byte instead of failing.
  EXPECT_EQ(orbel::utf16le_to_utf8(std::string("A\0B", 3)), "A");                 // odd last byte dropped
  // Going the other way, a truncated UTF-8 sequence becomes one U+FFFD unit.
  EXPECT_EQ(orbel::utf8_to_utf16le("\xE2\x82z"), std::string("\xFD\xFFz\0", 4));  // one U+FFFD
}
