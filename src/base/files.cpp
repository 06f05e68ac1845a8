#include "orbel/base/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "orbel/base/threads.hpp"
#include "orbel/base/unique_fd.hpp"

namespace orbel {
namespace {

std::mutex& lock_for(std::string key) {
  static std::mutex table_guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::lock_guard guard(table_guard);
  auto& slot = table[std::move(key)];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// fs::absolute only fails when the working folder is gone; the path as given
// still names one lock.
std::string key_of(const fs::path& p) {
  std::error_code ec;
  fs::path full = fs::absolute(p, ec);
  return (ec ? p : full).lexically_normal().string();
}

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
  assert_blocking_allowed("write_atomic");
  const fs::path tmp = atomic_temp_path(target);
  std::lock_guard guard(lock_for("tmp:" + key_of(tmp)));

  auto fd = open_fd(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!fd) return std::unexpected(fd.error());
  if (auto written = write_all(fd->get(), bytes); !written) return written;
  if (::fsync(fd->get()) != 0) return std::unexpected(errno_code());
  if (auto closed = fd->close(); !closed) return closed;
  if (::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(errno_code());
  // The rename itself is only durable once the folder is flushed.
  if (auto dir = open_fd(target.parent_path().empty() ? fs::path(".") : target.parent_path(), O_RDONLY | O_DIRECTORY)) {
    ::fsync(dir->get());
  }
  return {};
}

std::expected<void, std::error_code> create_dir_owned(const fs::path& dir) {
  assert_blocking_allowed("create_dir_owned");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

std::expected<std::string, std::error_code> read_file(const fs::path& path) {
  auto fd = open_fd(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  return read_all(fd->get());
}

std::mutex& state_file_lock(const fs::path& path) { return lock_for("state:" + key_of(path)); }

std::string describe_error(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return fmt::format("{} (os error {})", std::strerror(ec.value()), ec.value());
  }
  return ec.message();
}

}  // namespace orbel
