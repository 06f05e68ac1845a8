#pragma once
// An LZMA decoder for what liblzma refuses: literal context and position
// bits adding up to more than 4 (7-Zip writes up to lc=8, lp=4). The stream
// ends at its known size or at an end marker.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "orbel/install/archive/byte_reader.hpp"

namespace orbel::archive {

class LzmaDecoder {
 public:
  // `props` is the lc/lp/pb byte (below 225); null when memory lacks.
  static std::unique_ptr<LzmaDecoder> create(unsigned props, std::uint32_t dict, std::uint64_t size);
  ~LzmaDecoder();
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;

  // Decodes up to out.size() bytes; fewer at the end of the stream or on
  // broken data (failed()).
  std::size_t decode(ByteReader& in, std::span<std::uint8_t> out);
  bool failed() const { return failed_; }

 private:
  struct State;
  explicit LzmaDecoder(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
  bool failed_ = false;
};

}  // namespace orbel::archive
