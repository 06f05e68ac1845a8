/*
 * Thin wrappers over POSIX descriptors: an owning UniqueFd, plus open, write and read helpers that
 * retry on EINTR and report errno as a generic-category error_code.
 */
#include "orbel/base/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "orbel/base/threads.hpp"

namespace orbel {

std::error_code errno_code() { return {errno, std::generic_category()}; }

void UniqueFd::reset(int fd) noexcept {
  // Resetting to the descriptor already held keeps it open instead of closing the one now stored.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

std::expected<void, std::error_code> UniqueFd::close() {
  const int fd = release();
  // release comes first, so the object no longer owns the descriptor whatever close returns. An
  // EINTR from close is reported as success.
  if (fd < 0) return {};
  // Linux releases the descriptor even when close fails; never retry it.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(errno_code());
  return {};
}

std::expected<UniqueFd, std::error_code> open_fd(const std::filesystem::path& path, int flags, mode_t mode) {
  assert_blocking_allowed("open_fd");
  for (;;) {
    // O_CLOEXEC is always added, so programs this process starts do not inherit the descriptor.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR) return std::unexpected(errno_code());
  }
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_code());
    }
    // write may take fewer bytes than asked; the loop moves past them and writes the rest.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<std::string, std::error_code> read_all(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_code());
    }
    // A read of zero bytes is end of file; the content is gathered in 64 KiB chunks.
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace orbel
