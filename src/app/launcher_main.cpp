// Until the window lands, the program only tells its version.
#include <cstdio>

#include "orbel/core/app_state.hpp"

int main() {
  std::printf("%s %s\n", orbel::kProductName.data(), orbel::kVersion.data());
  return 0;
}
