#pragma once
// A decoder for the PPMd coder of 7z archives: Dmitry Shkarin's PPMd
// variant H model (context tree, information inheritance, SEE, binary
// contexts, its own sub-allocator whose exhaustion restarts the model) with
// the range coder 7-Zip pairs it with. Order and memory come from the
// coder's properties; decoding must follow the encoder's model exactly, its
// allocator included.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "orbel/install/archive/byte_reader.hpp"

namespace orbel::archive {

class Ppmd7Decoder {
 public:
  static constexpr unsigned kMinOrder = 2;
  static constexpr unsigned kMaxOrder = 64;
  static constexpr std::uint32_t kMinMemory = 1u << 11;
  static constexpr std::uint32_t kMaxMemory = 0xFFFFFFFFu - 12 * 3;

  // Null when the model's memory cannot be had. The caller checks the
  // order and memory against the bounds above.
  static std::unique_ptr<Ppmd7Decoder> create(unsigned order, std::uint32_t memory);
  ~Ppmd7Decoder();
  Ppmd7Decoder(const Ppmd7Decoder&) = delete;
  Ppmd7Decoder& operator=(const Ppmd7Decoder&) = delete;

  // Reads the range coder's first five bytes; false when they cannot begin
  // a stream.
  bool start(ByteReader& in);

  // Decodes up to out.size() bytes. Fewer only when the stream's end mark
  // came (ended()) or its data broke the model (failed()).
  std::size_t decode(ByteReader& in, std::span<std::uint8_t> out);
  bool ended() const { return ended_; }
  bool failed() const { return failed_; }

 private:
  struct Model;
  explicit Ppmd7Decoder(std::unique_ptr<Model> model);

  std::unique_ptr<Model> model_;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace orbel::archive
