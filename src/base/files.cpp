#include "orbel/base/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include <fmt/format.h>

namespace orbel {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::mutex& lock_for(std::string key) {
  static std::mutex table_guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::lock_guard guard(table_guard);
  auto& slot = table[std::move(key)];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::string key_of(const fs::path& p) { return fs::absolute(p).lexically_normal().string(); }

}  // namespace

fs::path atomic_temp_path(const fs::path& target) {
  const std::string name = target.filename().string();
  const auto dot = name.rfind('.');
  std::string tmp_name;
  if (dot == std::string::npos || dot == 0) {
    tmp_name = name + ".tmp";
  } else {
    tmp_name = name.substr(0, dot) + ".tmp";
  }
  return target.parent_path() / tmp_name;
}

std::expected<void, std::error_code> write_atomic(const fs::path& target, std::string_view bytes) {
  const fs::path tmp = atomic_temp_path(target);
  std::lock_guard guard(lock_for("tmp:" + key_of(tmp)));

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(last_error());
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = last_error();
      ::close(fd);
      return std::unexpected(ec);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    auto ec = last_error();
    ::close(fd);
    return std::unexpected(ec);
  }
  if (::close(fd) != 0) return std::unexpected(last_error());
  if (::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(last_error());
  // The rename itself is only durable once the folder is flushed.
  int dfd = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::expected<void, std::error_code> create_dir_owned(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

std::expected<std::string, std::error_code> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = last_error();
      ::close(fd);
      return std::unexpected(ec);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::mutex& state_file_lock(const fs::path& path) { return lock_for("state:" + key_of(path)); }

std::string describe_error(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return fmt::format("{} (os error {})", std::strerror(ec.value()), ec.value());
  }
  return ec.message();
}

}  // namespace orbel
