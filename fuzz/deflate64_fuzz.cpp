// Any bytes as a Deflate64 stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "orbel/install/archive/deflate64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 0;
  // Small reads from the source, so that every refill path runs.
  orbel::archive::Inflate64 dec([&](std::span<std::uint8_t> buf) -> std::expected<std::size_t, std::error_code> {
    const std::size_t n = std::min({buf.size(), size - pos, std::size_t{7}});
    std::memcpy(buf.data(), data + pos, n);
    pos += n;
    return n;
  });
  std::uint8_t out[3000];
  std::size_t total = 0;
  while (total < (1u << 20)) {
    auto n = dec.read(out);
    if (!n || *n == 0) break;
    total += *n;
  }
  return 0;
}
