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
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> buf(kBlock);
  Sha256 hash;
  for (;;) {
    const ssize_t n = ::read(fd->get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno_code()));
    }
    if (n == 0) break;
    hash.update(buf.data(), static_cast<std::size_t>(n));
  }
  return hash.hex();
}

}  // namespace orbel
