/*
 * Provides anonymous-mmap memory for large buffers and a size-prefixed allocator for liblzma's
 * allocator hooks. block_alloc stores the total size in a 64-byte header before the returned
 * pointer, so block_free, which gets no size, can choose munmap or free; blocks of kLarge bytes or
 * more come from mmap, smaller ones from malloc.
 */
#include "orbel/install/archive/large_buffer.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <limits>

namespace orbel::archive {
namespace {

// Libraries free without a size: each block starts with a header holding it.
constexpr std::size_t kHeader = 64;  // keeps the block's alignment generous
constexpr std::size_t kLarge = std::size_t{1} << 20;

void* lzma_alloc_block(void*, std::size_t count, std::size_t size) { return block_alloc(count, size); }
void lzma_free_block(void*, void* p) { block_free(p); }

const lzma_allocator kLzmaAllocator = {lzma_alloc_block, lzma_free_block, nullptr};

}  // namespace

void* large_alloc(std::size_t size) {
  if (size == 0) return nullptr;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void large_free(void* p, std::size_t size) {
  if (p != nullptr) ::munmap(p, size);
}

void* block_alloc(std::size_t count, std::size_t size) {
  // Rejects any count * size + kHeader that would overflow size_t; size 0 gives a block of kHeader
  // bytes.
  if (size != 0 && count > (std::numeric_limits<std::size_t>::max() - kHeader) / size) return nullptr;
  const std::size_t n = count * size + kHeader;
  // For count 1 and size 1 << 20, n is 1 MiB + 64, at least kLarge, so mmap is used.
  void* block = n >= kLarge ? large_alloc(n) : std::malloc(n);
  if (block == nullptr) return nullptr;
  *static_cast<std::size_t*>(block) = n;
  return static_cast<std::uint8_t*>(block) + kHeader;
}

void block_free(void* p) {
  if (p == nullptr) return;
  void* block = static_cast<std::uint8_t*>(p) - kHeader;
  const std::size_t n = *static_cast<std::size_t*>(block);
  // The stored n drives both the threshold test and the munmap length.
  if (n >= kLarge) large_free(block, n);
  else std::free(block);
}

const lzma_allocator* lzma_large_allocator() { return &kLzmaAllocator; }

}  // namespace orbel::archive
