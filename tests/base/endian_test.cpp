/*
 * Checks the little-endian helpers: the offset readers return nullopt when a value would run past
 * the end, the appenders write the low byte first, and LeReader moves one position forward and
 * fails for good on the first short read.
 */
#include <gtest/gtest.h>

#include <limits>

#include "orbel/base/endian.hpp"

namespace {
const std::string kBytes("\x01\x02\x03\x04\x05\x06\x07\x08\xFF", 9);
}

TEST(Endian, ReadsAtOffsetsWithinBounds) {
  EXPECT_EQ(orbel::read_le16(kBytes, 0), 0x0201);
  EXPECT_EQ(orbel::read_le32(kBytes, 1), 0x05040302u);
  EXPECT_EQ(orbel::read_le64(kBytes, 0), 0x0807060504030201ull);
  EXPECT_EQ(orbel::read_le64(kBytes, 1), 0xFF08070605040302ull);  // ends exactly at the end
  // Offset 2 needs bytes 2 to 9, one past the end of the nine-byte buffer.
  EXPECT_EQ(orbel::read_le64(kBytes, 2), std::nullopt);
  EXPECT_EQ(orbel::read_le16(kBytes, 8), std::nullopt);
  EXPECT_EQ(orbel::read_le32(kBytes, 9), std::nullopt);
  // An offset near the top of size_t must not wrap around.
  EXPECT_EQ(orbel::read_le32(kBytes, std::numeric_limits<std::size_t>::max() - 1), std::nullopt);
}

TEST(Endian, AppendsLeastSignificantFirst) {
  std::string out;
  orbel::append_le16(out, 0x0201);
  orbel::append_le32(out, 0x06050403);
  orbel::append_le64(out, 0x0E0D0C0B0A090807ull);
  EXPECT_EQ(out, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E", 14));
}

TEST(Endian, ReaderStopsForGoodAtTheFirstShortRead) {
  orbel::LeReader in(kBytes);
  EXPECT_EQ(in.u8(), 0x01);
  EXPECT_EQ(in.u16(), 0x0302);
  EXPECT_EQ(in.i32(), 0x07060504);
  // 1 + 2 + 4 bytes have been read so far.
  EXPECT_EQ(in.position(), 7u);
  EXPECT_EQ(in.u32(), std::nullopt);  // two bytes left
  EXPECT_FALSE(in.ok());
  EXPECT_EQ(in.u8(), std::nullopt);  // failed stays failed
  EXPECT_EQ(in.position(), 7u);
}

TEST(Endian, ReaderStringsSeeksAndFloats) {
  // 7 bytes of "key", NUL and "val", then a four-byte float, then "x": 12 bytes in all.
  const std::string data = std::string("key\0val", 7) + std::string("\x00\x00\xC0\x3F", 4) + "x";
  orbel::LeReader in(data);
  // The NUL after "key" is consumed, so the next three bytes are "val".
  EXPECT_EQ(in.c_string(), "key");
  EXPECT_EQ(in.bytes(3), "val");
  EXPECT_EQ(in.f32(), 1.5f);
  // 7 + 4 of the 12 bytes are read, leaving only "x", which has no NUL after it.
  EXPECT_EQ(in.remaining(), 1u);
  EXPECT_EQ(in.c_string(), std::nullopt);  // no NUL before the end
  EXPECT_FALSE(in.ok());

  orbel::LeReader again(data);
  // Seeking to the size itself is allowed and leaves the reader at its end; one byte further
  // fails.
  EXPECT_TRUE(again.seek(data.size()));
  EXPECT_TRUE(again.at_end());
  EXPECT_FALSE(again.seek(data.size() + 1));
  EXPECT_FALSE(again.ok());

  const std::string minus_two("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
  orbel::LeReader signed_in(minus_two);
  EXPECT_EQ(signed_in.i64(), -2);
}
