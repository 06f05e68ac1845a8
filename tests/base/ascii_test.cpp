/*
 * Checks the ASCII helpers against the C library and on mixed text: classes and case changes act
 * only on bytes below 128, comparisons fold only ASCII case, and hex digits map to their values or
 * to -1.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "orbel/base/ascii.hpp"

// The classes agree with the C library's in the "C" locale, for every byte.
TEST(Ascii, ClassesMatchTheCLocale) {
  // All 256 byte values go through the char form, so bytes of 128 and up can reach the helpers as
  // negative chars where char is signed, and must still fall in no class.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool ascii = b < 128;
    EXPECT_EQ(orbel::is_ascii_alpha(c), ascii && std::isalpha(b) != 0) << b;
    EXPECT_EQ(orbel::is_ascii_digit(c), ascii && std::isdigit(b) != 0) << b;
    EXPECT_EQ(orbel::is_ascii_alnum(c), ascii && std::isalnum(b) != 0) << b;
    EXPECT_EQ(orbel::is_ascii_hex_digit(c), ascii && std::isxdigit(b) != 0) << b;
    EXPECT_EQ(orbel::is_ascii_space(c), ascii && std::isspace(b) != 0) << b;
    EXPECT_EQ(orbel::is_ascii_upper(c), ascii && std::isupper(b) != 0) << b;
    EXPECT_EQ(orbel::is_ascii_control(c), ascii && std::iscntrl(b) != 0) << b;
    EXPECT_EQ(orbel::to_ascii_lower(c), ascii ? static_cast<char>(std::tolower(b)) : c) << b;
    EXPECT_EQ(orbel::to_ascii_upper(c), ascii ? static_cast<char>(std::toupper(b)) : c) << b;
  }
}

TEST(Ascii, CaseOfTextLeavesOtherBytes) {
  // É and é take two UTF-8 bytes, both above 127, so they pass through unchanged while only the
  // ASCII letters change case.
  EXPECT_EQ(orbel::to_lower_ascii("ÉCOLE Zip"), "École zip");
  EXPECT_EQ(orbel::to_upper_ascii("école zip"), "éCOLE ZIP");
  EXPECT_TRUE(orbel::equals_ascii_ci("Server.CFG", "server.cfg"));
  EXPECT_FALSE(orbel::equals_ascii_ci("É", "é"));
  EXPECT_FALSE(orbel::equals_ascii_ci("abc", "abcd"));
  EXPECT_TRUE(orbel::starts_with_ascii_ci("HTTPS://x", "https://"));
  EXPECT_FALSE(orbel::starts_with_ascii_ci("http", "https"));
  EXPECT_TRUE(orbel::ends_with_ascii_ci("Mod.DLL", ".dll"));
  // A text shorter than the suffix never matches, even when it is the suffix without its dot.
  EXPECT_FALSE(orbel::ends_with_ascii_ci("dll", ".dll"));
}

TEST(Ascii, HexDigitValue) {
  EXPECT_EQ(orbel::hex_digit_value('0'), 0);
  EXPECT_EQ(orbel::hex_digit_value('9'), 9);
  EXPECT_EQ(orbel::hex_digit_value('a'), 10);
  EXPECT_EQ(orbel::hex_digit_value('F'), 15);
  EXPECT_EQ(orbel::hex_digit_value('g'), -1);
  // A byte above 127 is no hex digit, even though it is not a letter outside the table.
  EXPECT_EQ(orbel::hex_digit_value('\xC3'), -1);
}
