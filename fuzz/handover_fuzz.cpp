// Any bytes as the message a second start sends: what reads must write back
// to a message that reads as the same hand-over.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "orbel/shell/handover.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orbel::shell;
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  (void)read_handover_head(message);
  auto h = read_handover(message);
  if (!h) return 0;
  auto again = read_handover(handover_message(*h));
  if (!again || again->working_dir != h->working_dir || again->args != h->args) std::abort();
  return 0;
}
