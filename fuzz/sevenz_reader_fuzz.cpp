// Any bytes as a 7z archive for our reader: the headers (plain or encoded),
// then every entry's data through the decoding pipeline, cut into the
// smallest pieces on two threads.

#include <cstddef>
#include <cstdint>
#include <string>

#include "orbel/install/archive/sevenz_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orbel::archive;
  const auto source = zip_source_memory(std::string(reinterpret_cast<const char*>(data), size));
  SevenZipLimits limits;
  limits.max_header = 4u << 20;
  limits.max_dict = 16u << 20;
  limits.max_entries = 10000;
  limits.min_piece = 1;
  limits.threads = 2;
  limits.budget = 2u << 20;
  // Bounded so that a small input claiming huge entries stays a quick run.
  std::size_t budget = 8u << 20;
  (void)walk_7z_source(
      *source,
      [&](const SevenZipEntry& entry, SevenZipData& d) {
        (void)entry.name.size();
        std::uint8_t buf[8192];
        for (;;) {
          auto n = d.read(buf);
          if (!n || *n == 0) return WalkAnswer::Continue;
          if (*n > budget) return WalkAnswer::Stop;
          budget -= *n;
        }
      },
      limits);
  return 0;
}
