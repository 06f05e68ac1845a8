#pragma once
// Memory for the decoders' big buffers (dictionaries, models, chunks) taken
// straight from the system: pages never touched cost nothing, and freeing
// gives everything back at once, where the C library would keep freed
// blocks in its arenas for later and the launcher's resident size would
// stay at an extraction's peak.

#include <cstddef>
#include <cstdint>
#include <utility>

#include <lzma.h>

namespace orbel::archive {

// Null when the memory cannot be had.
void* large_alloc(std::size_t size);
void large_free(void* p, std::size_t size);

class LargeBuffer {
 public:
  LargeBuffer() = default;
  explicit LargeBuffer(std::size_t size)
      : data_(static_cast<std::uint8_t*>(large_alloc(size))), size_(data_ != nullptr ? size : 0) {}
  ~LargeBuffer() { large_free(data_, size_); }
  LargeBuffer(LargeBuffer&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  LargeBuffer& operator=(LargeBuffer&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    return *this;
  }

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return data_ == nullptr; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// For the libraries that free without a size (liblzma, libbz2): blocks of
// 1 MiB and more come from large_alloc, the rest from malloc.
void* block_alloc(std::size_t count, std::size_t size);
void block_free(void* p);
const lzma_allocator* lzma_large_allocator();

}  // namespace orbel::archive
