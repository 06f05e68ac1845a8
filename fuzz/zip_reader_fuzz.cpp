// Any bytes as a ZIP archive: read the directory, then every entry's data.

#include <cstddef>
#include <cstdint>
#include <string>

#include "orbel/install/archive/zip_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orbel::archive;
  auto zip = ZipArchive::open(zip_source_memory(std::string(reinterpret_cast<const char*>(data), size)));
  if (!zip) return 0;
  // Bounded so that a small input claiming huge entries stays a quick run.
  std::size_t budget = 4u << 20;
  for (std::size_t i = 0; i < zip->size() && i < 256; ++i) {
    (void)zip->info(i).is_symlink();
    auto reader = zip->open_entry(i);
    if (!reader) continue;
    std::uint8_t buf[8192];
    for (;;) {
      auto n = (*reader)->read(buf);
      if (!n || *n == 0) break;
      if (*n > budget) return 0;
      budget -= *n;
    }
  }
  return 0;
}
