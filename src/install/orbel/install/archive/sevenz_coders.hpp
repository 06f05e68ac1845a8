#pragma once
// The decoders of a 7z folder as a tree of streams: each coder of a `Plan`
// reads its inputs (other coders, or ranges of the archive) and gives
// exactly its unpacked size. liblzma decodes LZMA, LZMA2, the branch
// converters it has (x86, PowerPC, IA-64, ARM, ARM-Thumb, ARM64, SPARC) and
// Delta: a chain of them over LZMA or LZMA2 is one raw decoder, and over any
// other coder its input is framed as LZMA2 uncompressed chunks. zlib decodes
// Deflate, libbz2 BZip2; PPMd, Deflate64, BCJ2, RISC-V, byte swapping and
// LZMA with more literal bits than liblzma takes are ours.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "orbel/install/archive/sevenz_decode.hpp"

namespace orbel::archive::sevenz {

class Stream {
 public:
  virtual ~Stream() = default;
  // Up to out.size() bytes, at least one while any are left; 0 at the end.
  virtual std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) = 0;
};

// The output of the plan's coder `index`: exactly its size, or a failure.
std::expected<std::unique_ptr<Stream>, std::string> open_coder(ByteSource& source, const Plan& plan, std::size_t index);

// The RISC-V converter back from its absolute addresses, in place: `pos` is
// where `buf` starts in the stream. The bytes it has made final; the rest
// (fewer than 8) wait for what follows, or stay as they are at the end.
std::size_t riscv_decode(std::uint8_t* buf, std::size_t size, std::uint32_t pos);

}  // namespace orbel::archive::sevenz
