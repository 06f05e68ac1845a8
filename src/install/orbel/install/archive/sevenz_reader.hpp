#pragma once
// Our 7z reader: the headers (plain or encoded), folders, coders and their
// bindings, pack streams, substreams, names and attributes, with every CRC
// checked. It decodes every coder 7-Zip lists but encryption, in any chain
// and binding (sevenz_coders.hpp), folders and LZMA2 pieces on several
// threads. An encrypted archive or an unknown coder is refused before
// anything is visited.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "orbel/install/archive/sevenz.hpp"
#include "orbel/install/archive/sevenz_decode.hpp"

namespace orbel::archive {

struct SevenZipLimits {
  std::uint64_t max_header = std::uint64_t{256} << 20;  // a header, plain or decoded
  std::uint32_t max_dict = 1536u << 20;                 // 7-Zip's largest; PPMd's model memory too
  std::uint64_t max_entries = 4'000'000;
  std::uint64_t min_piece = std::uint64_t{8} << 20;  // output of one LZMA2 piece, at least
  unsigned threads = 0;                              // 0: the machine's count
  std::uint64_t budget = 0;                          // decoded bytes held ahead; 0: a fixed default
};

// How a walk decoded: the jobs its folders became (an LZMA2 folder cut at
// its dictionary resets gives several), and how many of them were runs of
// uncompressed chunks read without a decoder.
struct SevenZipStats {
  std::size_t folders = 0;
  std::size_t jobs = 0;
  std::size_t stored = 0;
};

// Walks the archive as walk_7z does; the reader's text when it cannot be
// read (damaged, encrypted, or needing a coder 7-Zip does not list).
std::expected<void, std::string> walk_7z_source(ByteSource& source, const SevenZipVisitor& visit,
                                                const SevenZipLimits& limits = {}, SevenZipStats* stats = nullptr);

}  // namespace orbel::archive
