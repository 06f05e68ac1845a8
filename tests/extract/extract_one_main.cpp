// Not a test: the install's extraction step on one archive, for the random
// comparison with `7zz x` (random_7z_diff.py). The data folder is
// $XDG_DATA_HOME's; prints the staging folder, or the error's code and
// message (exit status 1).
//
//   extract_one ARCHIVE

#include <cstdio>

#include "orbel/install/extract.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ARCHIVE\n", argv[0]);
    return 2;
  }
  auto out = orbel::extract_to_staging("diff", argv[1], "", {});
  if (!out) {
    std::printf("%s\n%s\n", out.error().code.c_str(), out.error().message.c_str());
    return 1;
  }
  std::printf("%s\n", out->c_str());
  return 0;
}
