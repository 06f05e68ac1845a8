#pragma once
// Bytes one at a time (or by the buffer) from a decoder's input, for the
// decoders that read bit by bit or word by word. Past the end, and after a
// failure of the input, it gives zero bytes and counts them: the decoder
// decides whether that is an error.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orbel::archive {

class ByteReader {
 public:
  // Fills the buffer with up to its size; 0 at the end of the input.
  using Fill = std::function<std::expected<std::size_t, std::string>(std::span<std::uint8_t>)>;

  explicit ByteReader(Fill fill, std::size_t capacity = std::size_t{64} << 10)
      : fill_(std::move(fill)),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)),
        capacity_(capacity) {}

  std::uint8_t byte() {
    if (pos_ != end_) [[likely]]
      return *pos_++;
    return refill() ? *pos_++ : (++overrun_, std::uint8_t{0});
  }

  // What is buffered (refilled when empty); empty at the end of the input.
  std::span<const std::uint8_t> available() {
    if (pos_ == end_) refill();
    return {pos_, end_};
  }
  void consume(std::size_t n) { pos_ += n; }

  // Bytes asked for past the end of the input (or after its failure).
  std::size_t overrun() const { return overrun_; }
  // The input's failure, if any.
  const std::optional<std::string>& error() const { return error_; }

 private:
  bool refill() {
    if (ended_) return false;
    auto n = fill_({buffer_.get(), capacity_});
    if (!n || *n == 0) {
      if (!n) error_ = std::move(n.error());
      ended_ = true;
      pos_ = end_ = buffer_.get();
      return false;
    }
    pos_ = buffer_.get();
    end_ = pos_ + *n;
    return true;
  }

  Fill fill_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_;
  const std::uint8_t* pos_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  bool ended_ = false;
  std::size_t overrun_ = 0;
  std::optional<std::string> error_;
};

}  // namespace orbel::archive
