#include "orbel/install/archive/entry_writer.hpp"

#include <fcntl.h>

#include <cstring>
#include <string_view>

namespace orbel::archive {

EntryWriter::EntryWriter() : buffer_(new std::uint8_t[kBufferSize]) {}

EntryWriter::~EntryWriter() = default;

std::expected<void, std::error_code> EntryWriter::open(const std::filesystem::path& target) {
  abandon();
  auto fd = open_fd(target, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (!fd) return std::unexpected(fd.error());
  fd_ = std::move(*fd);
  path_ = target;
  size_ = 0;
  used_ = 0;
  hash_ = std::make_unique<Sha256>();
  return {};
}

std::expected<void, std::error_code> EntryWriter::flush() {
  if (used_ == 0) return {};
  hash_->update(buffer_.get(), used_);
  auto written = write_all(fd_.get(), std::string_view(reinterpret_cast<const char*>(buffer_.get()), used_));
  if (!written) return written;
  size_ += used_;
  used_ = 0;
  return {};
}

std::expected<std::span<std::uint8_t>, std::error_code> EntryWriter::room() {
  if (used_ == kBufferSize) {
    if (auto r = flush(); !r) return std::unexpected(r.error());
  }
  return std::span<std::uint8_t>(buffer_.get() + used_, kBufferSize - used_);
}

void EntryWriter::commit(std::size_t n) { used_ += std::min(n, kBufferSize - used_); }

std::expected<void, std::error_code> EntryWriter::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    auto free = room();
    if (!free) return std::unexpected(free.error());
    const std::size_t n = std::min(free->size(), bytes.size());
    std::memcpy(free->data(), bytes.data(), n);
    commit(n);
    bytes = bytes.subspan(n);
  }
  return {};
}

std::expected<FileDigest, std::error_code> EntryWriter::finish() {
  if (auto r = flush(); !r) return std::unexpected(r.error());
  FileDigest digest{hash_->hex(), size_};
  remember_staged_digest(path_, fd_.get(), digest);
  if (auto closed = fd_.close(); !closed) {
    forget_staged_digests(path_);
    return std::unexpected(closed.error());
  }
  hash_.reset();
  return digest;
}

void EntryWriter::abandon() {
  fd_.reset();
  hash_.reset();
  used_ = 0;
}

}  // namespace orbel::archive
