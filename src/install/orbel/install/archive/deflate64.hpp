#pragma once
// A streaming decoder for Deflate64 ("enhanced deflate", ZIP method 9): deflate
// with a 64 KiB window, length code 285 carrying 16 extra bits and distance
// codes 30 and 31. zlib does not read it, so it lives here.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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
  std::uint64_t produced() const { return total_; }

  struct Huffman {
    static constexpr unsigned kFastBits = 10;
    // Entry: symbol << 4 | code length; 0 means "longer than kFastBits".
    std::uint16_t fast[1u << kFastBits];
    std::uint16_t count[16];
    std::uint16_t symbol[288];
  };

 private:
  enum class State { Header, Stored, Codes, Done };

  bool refill();
  bool fill(unsigned n);
  bool take(unsigned n, std::uint32_t& value);
  bool decode(const Huffman& h, unsigned& sym);
  bool read_header();
  bool read_dynamic_tables();
  std::error_code fail(DataError e);

  Source source_;
  std::vector<std::uint8_t> in_;
  std::size_t in_pos_ = 0;
  std::size_t in_len_ = 0;
  bool in_end_ = false;
  std::uint64_t bits_ = 0;
  unsigned nbits_ = 0;
  unsigned pad_bits_ = 0;  // zero bits added past the end of input

  std::vector<std::uint8_t> window_;
  std::size_t wpos_ = 0;
  std::uint64_t total_ = 0;

  State state_ = State::Header;
  bool last_block_ = false;
  std::size_t stored_left_ = 0;
  std::size_t copy_len_ = 0;
  std::size_t copy_dist_ = 0;
  Huffman lit_{};
  Huffman dist_{};
  std::error_code error_;
};

// Decodes a whole in-memory stream (tests and fuzzing).
std::expected<std::string, std::error_code> inflate64_buffer(std::string_view compressed);

}  // namespace orbel::archive
