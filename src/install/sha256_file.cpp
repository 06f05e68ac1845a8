/*
 * Computes the SHA-256 of a file, as a hex string, from an open descriptor. sha256_file opens the
 * path read-only and hands the descriptor to sha256_fd. Both report read failures as I/O command
 * errors.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "orbel/base/hash.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/install/sha256_file.hpp"

namespace orbel {

std::expected<std::string, CommandError> sha256_file(const std::filesystem::path& path) {
  auto fd = open_fd(path, O_RDONLY);
  if (!fd) return std::unexpected(io_error(fd.error()));
  return sha256_fd(fd->get());
}

// Reads in 1 MiB blocks with pread, from offset 0 up to end of file. The descriptor's own file
// position is neither used nor moved. A read interrupted by a signal (EINTR) is retried, and any
// other read error stops hashing with an I/O error.
std::expected<std::string, CommandError> sha256_fd(int fd) {
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> buf(kBlock);
  Sha256 hash;
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno_code()));
    }
    if (n == 0) break;
    hash.update(buf.data(), static_cast<std::size_t>(n));
    at += n;
  }
  return hash.hex();
}

}  // namespace orbel
