/*
 * Gives two byte sources, one over a string held in memory and one over a regular file, that hand
 * back exactly the bytes asked for at an offset, or nothing. FileSource takes the file's size
 * once, at open. Its reads use pread at an explicit offset, so they share no file position. A
 * refused range leaves failed_ unset, and an I/O failure sets it.
 */
#include "orbel/library/programs/icons/byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orbel::icons {

std::optional<std::string> MemorySource::read(std::uint64_t offset, std::size_t length) const {
  // The subtraction comes after offset is checked, so offset + length cannot overflow: with 10
  // bytes, offset 8 and length 3 leave 2 < 3, refused.
  if (offset > bytes_.size() || bytes_.size() - offset < length) return std::nullopt;
  return std::string(bytes_.substr(static_cast<std::size_t>(offset), length));
}

std::optional<FileSource> FileSource::open(const std::filesystem::path& path) {
  // Non-blocking, so a FIFO in the file's place cannot hang the open.
  auto fd = open_fd(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileSource(std::move(*fd), static_cast<std::uint64_t>(st.st_size));
}

std::optional<std::string> FileSource::read(std::uint64_t offset, std::size_t length) const {
  if (offset > size_ || size_ - offset < length) return std::nullopt;
  std::string out(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd_.get(), out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended early, for example because it shrank after open; it is treated as
    // an error, like a failed pread.
    if (n <= 0) {
      failed_ = true;
      return std::nullopt;
    }
    done += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace orbel::icons
