// Any bytes as a registry file: what reads must write back to a text that
// reads as the same tree and writes back byte for byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "orbel/platform/reg_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orbel::platform;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto tree = parse_reg_text(bytes);
  if (!tree) return 0;
  const std::string written = write_reg_text(*tree);
  auto again = parse_reg_text(written);
  if (!again) std::abort();  // our own writing must read
  if (write_reg_text(*again) != written) std::abort();
  (void)tree->clone();
  return 0;
}
