#pragma once

#include <chrono>
#include <string>

namespace orbel {

// Local date and time as RFC 3339 ("2026-12-14T09:30:00.125+01:00"); the
// fraction only when non-zero (3, 6 or 9 digits); UTC is "+00:00", never "Z".
std::string now_rfc3339();

// The same for a given instant and UTC offset, so that tests can fix both.
std::string format_rfc3339(std::chrono::system_clock::time_point when, std::chrono::seconds utc_offset);

}  // namespace orbel
