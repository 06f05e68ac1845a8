/*
 * Checks valid_project_code against a table, plus the UTF-8 validity check and the UTF-16LE
 * conversions from text.hpp.
 */
#include <gtest/gtest.h>

#include "orbel/base/text.hpp"

TEST(ProjectCode, Table) {
  // The table sets the length at 4 to 32 characters, using only ASCII letters, digits, '-' and
  // '_'. Dots, spaces, slashes, non-ASCII and the empty string are refused.
  const std::pair<const char*, bool> cases[] = {
      {"abc", false},
      {"abcd", true},
      {"a-b_", true},
      {"ABCD1234", true},
      {"abcdefghijklmnopqrstuvwxyz012345", true},
      {"abcdefghijklmnopqrstuvwxyz0123456", false},
      {"ab.cd", false},
      {"ab cd", false},
      {"abcé", false},
      {"", false},
      {"../ab", false},
  };
  for (const auto& [code, valid] : cases) EXPECT_EQ(orbel::valid_project_code(code), valid) << code;
}

TEST(Utf8, Validation) {
  EXPECT_TRUE(orbel::valid_utf8("plain"));
  EXPECT_TRUE(orbel::valid_utf8("é€😀"));
  EXPECT_FALSE(orbel::valid_utf8("\xC3"));
  EXPECT_FALSE(orbel::valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(orbel::valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(orbel::valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
}

TEST(Utf16, RoundTrip) {
  const std::string text = "Orbel é€😀";
  EXPECT_EQ(orbel::utf16le_to_utf8(orbel::utf8_to_utf16le(text)), text);
  // UTF-16LE writes the low byte first, so A becomes the byte A followed by a zero byte.
  EXPECT_EQ(orbel::utf8_to_utf16le("A"), std::string("A\0", 2));
  // An unpaired surrogate unit decodes to the replacement character instead of failing.
  EXPECT_EQ(orbel::utf16le_to_utf8(std::string("\x00\xD8", 2)), "\xEF\xBF\xBD");
}
