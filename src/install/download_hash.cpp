/*
 * Hashes a whole file with SHA-256 by path. It reads the file through its own descriptor in 1 MiB
 * blocks until end of file and returns the digest from Sha256::hex, or the open or read error as
 * an I/O error.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "orbel/base/hash.hpp"
#include "orbel/install/sha256_file.hpp"

namespace orbel {

std::expected<std::string, CommandError> sha256_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error({errno, std::generic_category()}));
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> buf(kBlock);
  Sha256 hash;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code ec{errno, std::generic_category()};
      ::close(fd);
      return std::unexpected(io_error(ec));
    }
    // Zero bytes read marks the end, so an empty file yields the digest of no data.
    if (n == 0) break;
    hash.update(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return hash.hex();
}

}  // namespace orbel
