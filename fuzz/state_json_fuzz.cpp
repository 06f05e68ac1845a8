// Any bytes as a state file ("settings.json", "installed.json"): the strict
// reader, with duplicate keys fatal in some places and not in others. What
// it accepts, the peers' reader accepts as the same value, and that value
// written out reads back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/base/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks where a duplicate key spoils the file: at even or at
  // odd depths, or everywhere.
  const unsigned mode = data[0] % 3;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const orbel::DuplicateKeyPolicy policy = [mode](const std::vector<std::string>& place) {
    return mode == 2 || place.size() % 2 == mode;
  };
  auto strict = orbel::parse_json_strict(text, policy);
  if (!strict) return 0;
  auto lenient = orbel::parse_json(text);
  if (!lenient || *lenient != *strict) std::abort();
  for (const std::string& written : {orbel::dump_compact(*strict), orbel::dump_pretty(*strict)}) {
    auto again = orbel::parse_json_strict(written);
    if (!again || *again != *strict) std::abort();
  }
  return 0;
}
