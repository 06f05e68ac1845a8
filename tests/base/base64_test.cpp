/*
 * Checks the lenient decoder: it takes both the standard and the URL-safe alphabets, skips any
 * byte outside them, stops at the first "=", and drops leftover bits that do not fill a byte.
 */
#include <gtest/gtest.h>

#include "orbel/base/base64.hpp"

using orbel::decode_base64_lenient;

TEST(Base64Lenient, DecodesBothAlphabetsAndSkipsNoise) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"aGVsbG8=", "hello"},
      {"aGVsbG8", "hello"},  // no padding
      {"aGVs\r\nbG8 *!", "hello"},
      {"+/+/", "\xfb\xff\xbf"},
      {"-_-_", "\xfb\xff\xbf"},
      {"+_-/", "\xfb\xff\xbf"},
      {"aGk=ignored", "hi"},  // the first "=" ends the data
      {"=aGk", ""},
      {"YQ", "a"},              // 12 bits: one byte, four left over
      {"Y", ""},                // 6 bits: nothing
      {"\xc3\xa9YWJj", "abc"},  // non-ASCII bytes are noise too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_base64_lenient(c.text), c.bytes) << c.text;
  }
}

TEST(Base64Lenient, EveryByteValueRoundTrips) {
  // "AAECAwQF...": the standard encoding of bytes 0..255.
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const auto b = [&](std::size_t k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u; };
    // Packs up to three bytes into 24 bits, with zeros past the end of the data.
    const unsigned v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
    // No padding is written: a full group gives min(4, 3*8/6+1) = 4 characters, and the last group
    // of one byte gives 1*8/6+1 = 2, just the count the decoder needs for its 8 bits.
    const std::size_t chars = std::min<std::size_t>(4, (bytes.size() - i) * 8 / 6 + 1);
    for (std::size_t k = 0; k < chars; ++k) text += kAlphabet[(v >> (18 - 6 * k)) & 63];
  }
  EXPECT_EQ(decode_base64_lenient(text), bytes);
}
