#include "orbel/base/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "orbel/base/threads.hpp"
#include "orbel/base/unique_fd.hpp"

namespace orbel {
namespace {

FileLock& lock_for(const fs::path& lock_file) {
  static std::mutex table_guard;
  static std::map<std::string, std::unique_ptr<FileLock>> table;
  std::lock_guard guard(table_guard);
  auto& slot = table[lock_file.string()];
  if (!slot) slot = std::make_unique<FileLock>(lock_file);
  return *slot;
}

// fs::absolute only fails when the working folder is gone; the path as given
// still names one lock.
fs::path key_of(const fs::path& p) {
  std::error_code ec;
  fs::path full = fs::absolute(p, ec);
  return (ec ? p : full).lexically_normal();
}

// A name part that is new with near certainty; O_EXCL settles the rest.
std::string random_tag() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) bits = 0;
  bits ^= (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1);
  return fmt::format("{:016x}", bits);
}

// Writes and flushes the new file, renames it over the target and flushes
// the folder; the temporary is removed when a step fails.
std::expected<void, std::error_code> finish_write(UniqueFd fd, const fs::path& tmp, const fs::path& target,
                                                  std::string_view bytes) {
  auto fail = [&](std::error_code ec) -> std::expected<void, std::error_code> {
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  };
  if (auto written = write_all(fd.get(), bytes); !written) return fail(written.error());
  if (::fsync(fd.get()) != 0) return fail(errno_code());
  if (auto closed = fd.close(); !closed) return fail(closed.error());
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno_code());
  // The rename itself is only durable once the folder is flushed.
  if (auto dir = open_fd(target.parent_path().empty() ? fs::path(".") : target.parent_path(), O_RDONLY | O_DIRECTORY)) {
    ::fsync(dir->get());
  }
  return {};
}

class FileErrors final : public std::error_category {
 public:
  const char* name() const noexcept override { return "orbel-file"; }
  std::string message(int) const override { return "ce n'est pas un fichier ordinaire"; }
};

// Longest part of the target's name kept in the temporary's name, so that
// the dot, the tag and ".tmp" still fit in a name of 255 bytes.
constexpr std::size_t kTempNameStem = 200;

}  // namespace

std::expected<void, std::error_code> write_atomic(const fs::path& target, std::string_view bytes) {
  assert_blocking_allowed("write_atomic");
  const fs::path dir = target.parent_path();
  const std::string stem = target.filename().string().substr(0, kTempNameStem);
  for (int attempt = 0;; ++attempt) {
    const fs::path tmp = dir / fmt::format(".{}.{}.tmp", stem, random_tag());
    auto fd = open_fd(tmp, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd) return finish_write(std::move(*fd), tmp, target, bytes);
    if (fd.error() != std::errc::file_exists || attempt == 16) return std::unexpected(fd.error());
  }
}

bool FileLock::take_file(bool wait) {
  // Opened per hold: closing it is what lets the other processes in.
  fd_ = ::open(lock_file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return true;
  int r = 0;
  do r = ::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r == 0) return true;
  ::close(fd_);
  fd_ = -1;
  return wait;
}

void FileLock::lock() {
  mu_.lock();
  (void)take_file(true);
}

bool FileLock::try_lock() {
  if (!mu_.try_lock()) return false;
  if (take_file(false)) return true;
  mu_.unlock();
  return false;
}

void FileLock::unlock() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  mu_.unlock();
}

std::expected<void, std::error_code> create_dir_owned(const fs::path& dir) {
  assert_blocking_allowed("create_dir_owned");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

std::error_code not_regular_file_error() {
  // Never destroyed: an error code may outlive every static of the program.
  static const FileErrors* const category = new FileErrors;
  return {1, *category};
}

std::expected<UniqueFd, std::error_code> open_regular_file(const fs::path& path) {
  // O_NONBLOCK makes the open of a FIFO return at once; it changes nothing
  // for the regular file that is then the only kind kept.
  auto fd = open_fd(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::unexpected(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(errno_code());
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular_file_error());
  return std::move(*fd);
}

std::expected<std::string, std::error_code> read_file(const fs::path& path) {
  auto fd = open_regular_file(path);
  if (!fd) return std::unexpected(fd.error());
  return read_all(fd->get());
}

FileLock& state_file_lock(const fs::path& path) {
  fs::path key = key_of(path);
  key += ".lock";
  return lock_for(key);
}

FileLock& named_file_lock(const fs::path& lock_file) { return lock_for(key_of(lock_file)); }

std::string describe_error(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return fmt::format("{} (os error {})", std::strerror(ec.value()), ec.value());
  }
  return ec.message();
}

}  // namespace orbel
