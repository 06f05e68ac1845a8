/*
 * Checks RFC 3339 formatting. The offset is added to the UTC time before printing and written as
 * ±hh:mm. The fraction takes 3, 6 or 9 digits, the fewest that hold the sub-second part exactly,
 * and is left out when zero.
 */
#include <gtest/gtest.h>

#include <regex>

#include "orbel/base/time.hpp"

using namespace std::chrono;

TEST(Rfc3339, FormatsFractionAndOffset) {
  const auto base = sys_days{year{2026} / 12 / 14} + hours{9} + minutes{5} + seconds{7};
  struct Case {
    system_clock::duration extra;
    seconds offset;
    const char* expected;
  };
  // 120 ms prints three digits, 1500 µs six, and 100 ns nine. Taking 10 hours off the time and
  // applying a -1 hour offset crosses midnight backward, to 22:05 on the day before.
  const Case cases[] = {
      {nanoseconds{0}, seconds{0}, "2026-12-14T09:05:07+00:00"},
      {milliseconds{120}, seconds{3600}, "2026-12-14T10:05:07.120+01:00"},
      {microseconds{1500}, seconds{0}, "2026-12-14T09:05:07.001500+00:00"},
      {nanoseconds{100}, seconds{0}, "2026-12-14T09:05:07.000000100+00:00"},
      {nanoseconds{0}, seconds{-5 * 3600}, "2026-12-14T04:05:07-05:00"},
      {nanoseconds{0}, seconds{5 * 3600 + 1800}, "2026-12-14T14:35:07+05:30"},
      {hours{-10}, seconds{-3600}, "2026-12-13T22:05:07-01:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orbel::format_rfc3339(time_point_cast<system_clock::duration>(base + c.extra), c.offset), c.expected);
  }
}

TEST(Rfc3339, NowHasTheShape) {
  // now_rfc3339 reads the clock, so only its shape can be checked, not its value.
  static const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d\d:\d\d)");
  EXPECT_TRUE(std::regex_match(orbel::now_rfc3339(), shape)) << orbel::now_rfc3339();
}
