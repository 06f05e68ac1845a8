#pragma once
// A streaming decoder for Deflate64 ("enhanced deflate", ZIP method 9): deflate
// with a 64 KiB window, length code 285 carrying 16 extra bits and distance
// codes 30 and 31. zlib does not read it, so it lives here.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "orbel/install/archive/data_error.hpp"

namespace orbel::archive {

class Inflate64 {
 public:
  // Fills `buf` with up to its size of compressed bytes; 0 at the end of input.
  using Source = std::function<std::expected<std::size_t, std::error_code>(std::span<std::uint8_t> buf)>;

  explicit Inflate64(Source source);
  Inflate64(const Inflate64&) = delete;
  Inflate64& operator=(const Inflate64&) = delete;

  // Decodes up to out.size() bytes; 0 once the final block has ended.
  // Corrupt or truncated input gives a DataError; a failing source its own error.
  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> out);

  // Total bytes decoded so far.
  std::uint64_t produced() const { return slid_ + head_; }

 private:
  enum class State { Header, Stored, Codes, Done };

  bool refill();
  void top_up();
  bool fill(unsigned n);
  bool take(unsigned n, std::uint32_t& value);
  bool decode(const std::uint32_t* table, unsigned root, std::uint32_t& entry);
  bool read_header();
  bool read_dynamic_tables();
  bool decode_some();
  bool decode_fast(std::size_t limit);
  bool decode_slow();
  bool stored(std::size_t limit);
  void slide();
  std::error_code fail(DataError e);

  Source source_;
  // Left uninitialised: only bytes written are ever read, and an archive of
  // many small entries makes a decoder for each.
  std::unique_ptr<std::uint8_t[]> in_;
  std::size_t in_pos_ = 0;
  std::size_t in_len_ = 0;
  bool in_end_ = false;
  std::uint64_t bits_ = 0;
  unsigned nbits_ = 0;
  unsigned pad_bits_ = 0;  // zero bits added past the end of input

  // Decoded bytes, the window of the last 64 KiB first: [tail_, head_) is
  // still to hand out; everything before head_ is history a match may reach.
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
  std::uint64_t slid_ = 0;  // bytes dropped off the front by `slide`

  State state_ = State::Header;
  bool last_block_ = false;
  std::size_t stored_left_ = 0;
  std::unique_ptr<std::uint32_t[]> lit_;
  std::unique_ptr<std::uint32_t[]> dist_;
  std::error_code error_;
};

// Decodes a whole in-memory stream (tests and fuzzing).
std::expected<std::string, std::error_code> inflate64_buffer(std::string_view compressed);

}  // namespace orbel::archive
