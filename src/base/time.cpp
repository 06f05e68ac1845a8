/*
 * Formats time points as RFC 3339 text with a numeric UTC offset; now_rfc3339 takes the offset
 * from the local time zone.
 */
#include "orbel/base/time.hpp"

#include <ctime>

#include <fmt/format.h>

namespace orbel {

std::string format_rfc3339(std::chrono::system_clock::time_point when, std::chrono::seconds utc_offset) {
  using namespace std::chrono;
  // Adding the offset first makes the date and clock fields local: 23:30 UTC with an offset of
  // +3600 gives 00:30 on the next day.
  const auto local = when + utc_offset;
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const auto since_midnight = local - day;
  const auto hms = hh_mm_ss{duration_cast<nanoseconds>(since_midnight)};
  const long long nanos = hms.subseconds().count();

  std::string out;
  const int y = static_cast<int>(ymd.year());
  // Years outside 0..9999 get a sign and at least four digits, so -1 becomes "-0001".
  if (y >= 0 && y <= 9999) {
    out = fmt::format("{:04}", y);
  } else {
    out = fmt::format("{:+05}", y);
  }
  out += fmt::format("-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()), hms.hours().count(), hms.minutes().count(),
                     hms.seconds().count());
  // The fraction uses the fewest of 3, 6 or 9 digits that loses nothing: 500 ms gives ".500" and
  // 250000 ns gives ".000250".
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  const long off = static_cast<long>(utc_offset.count());
  const long abs_off = off < 0 ? -off : off;
  // Offset seconds below a whole minute are dropped: +19800 gives "+05:30".
  out += fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', abs_off / 3600, (abs_off % 3600) / 60);
  return out;
}

std::string now_rfc3339() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  return format_rfc3339(now, std::chrono::seconds(tm.tm_gmtoff));
}

}  // namespace orbel
