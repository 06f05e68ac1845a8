#pragma once
// The test web site, a private application talking to it, and archive bytes.

#include <string>

#include "test_app_site.hpp"

namespace orbel::testing {

namespace fs = std::filesystem;

// `n` bytes that differ from one position to the next.
inline std::string archive_bytes(std::size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

}  // namespace orbel::testing
