#pragma once
// An owned file descriptor, and the loops every raw read and write needs.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orbel {

// errno as an error code.
std::error_code errno_code();

// Closes its descriptor when it goes; moves, never copies.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives the descriptor up without closing it.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the current descriptor (ignoring the result) and takes `fd`.
  void reset(int fd = -1) noexcept;
  // Closes now and reports close's result: after writes, a delayed write
  // error can show up only here.
  std::expected<void, std::error_code> close();

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC added, retried on EINTR.
std::expected<UniqueFd, std::error_code> open_fd(const std::filesystem::path& path, int flags, mode_t mode = 0);

// Writes every byte, retrying short writes and EINTR.
std::expected<void, std::error_code> write_all(int fd, std::string_view bytes);

// Reads until end of file, retrying EINTR.
std::expected<std::string, std::error_code> read_all(int fd);

}  // namespace orbel
