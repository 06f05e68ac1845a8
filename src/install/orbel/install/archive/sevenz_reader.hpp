#pragma once
// Our own 7z reader: the headers (plain or encoded), folders, coders and
// their bindings, pack streams, substreams, names and attributes, with every
// CRC checked. It decodes LZMA2, LZMA and copy folders, with the x86 (BCJ)
// or ARM filter on top, through liblzma's raw decoders on several threads.
// Any other coder, encryption included, makes it answer "not mine" before
// anything is visited, and libarchive reads the archive instead.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "orbel/install/archive/sevenz.hpp"
#include "orbel/install/archive/sevenz_decode.hpp"

namespace orbel::archive {

struct SevenZipLimits {
  std::uint64_t max_header = std::uint64_t{256} << 20;  // a header, plain or decoded
  std::uint32_t max_dict = 1536u << 20;                 // 7-Zip's largest
  std::uint64_t max_entries = 4'000'000;
  std::uint64_t min_piece = std::uint64_t{8} << 20;  // output of one LZMA2 piece, at least
  unsigned threads = 0;                              // 0: the machine's count
  std::uint64_t budget = 0;                          // decoded bytes held ahead; 0: from the memory size
};

enum class OwnWalk { Done, NotMine };

// How a walk decoded: the jobs its folders became (an LZMA2 folder cut at
// its dictionary resets gives several).
struct SevenZipStats {
  std::size_t folders = 0;
  std::size_t jobs = 0;
};

// Walks the archive as walk_7z does. NotMine when it needs a coder or a
// feature left to libarchive (nothing has been visited then); the reader's
// text when the archive is damaged.
std::expected<OwnWalk, std::string> walk_7z_own(ByteSource& source, const SevenZipVisitor& visit,
                                                const SevenZipLimits& limits = {}, SevenZipStats* stats = nullptr);

}  // namespace orbel::archive
