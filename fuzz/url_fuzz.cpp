// Any text as a web address: an address that reads must write back to a text
// that reads as the same address, and query pairs appended to it must keep
// it so.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "orbel/web/url.hpp"

namespace {

void same_when_read_again(const orbel::Url& url) {
  for (bool with_fragment : {false, true}) {
    const std::string text = url.text(with_fragment);
    auto again = orbel::parse_http_url(text);
    if (!again) std::abort();
    if (again->text(with_fragment) != text) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto url = orbel::parse_http_url(input);
  if (!url) return 0;
  same_when_read_again(*url);
  // The input's first bytes as a pair, as a caller's query would add them.
  const std::size_t cut = size / 2;
  orbel::append_query_pairs(*url, {{std::string(input.substr(0, cut)), std::string(input.substr(cut))}});
  same_when_read_again(*url);
  return 0;
}
