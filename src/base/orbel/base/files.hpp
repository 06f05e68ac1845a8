#pragma once
// Small file services shared by every subsystem.

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "orbel/base/unique_fd.hpp"

namespace orbel {

namespace fs = std::filesystem;

// Writes `bytes` to a hidden temporary beside `target` (".<name>.<random>.tmp",
// created with O_EXCL, so no two writers, in this process or another, ever
// share one and no file of the folder is ever taken for it), flushes it to
// disk, renames it over `target` and flushes the folder. The temporary is
// removed when a step fails; `target` is then untouched.
std::expected<void, std::error_code> write_atomic(const fs::path& target, std::string_view bytes);

// Creates the folder and every missing parent.
std::expected<void, std::error_code> create_dir_owned(const fs::path& dir);

// Opens a file for reading only when it is a regular file (a link to one
// counts). The open never waits: a FIFO, socket or device planted in a
// state file's place is refused with not_regular_file_error(), a folder with
// EISDIR, instead of a read that blocks or never ends.
std::expected<UniqueFd, std::error_code> open_regular_file(const fs::path& path);

// Reads a whole regular file (open_regular_file, then to its end).
std::expected<std::string, std::error_code> read_file(const fs::path& path);

// The error of a path that is there but is no regular file; its text is
// "ce n'est pas un fichier ordinaire".
std::error_code not_regular_file_error();

// The lock of one state file: a mutex for the threads of this process, then
// an flock on "<file>.lock" beside it for other processes (the window and
// orbel-invoke share the data folder). Held around each load-modify-save so
// that no update is lost. When the lock file cannot be made (a read-only
// folder) only the mutex is held: the save that follows fails anyway.
class FileLock {
 public:
  explicit FileLock(fs::path lock_file) : lock_file_(std::move(lock_file)) {}
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  void lock();
  void unlock();
  // Without waiting; false when another thread or process holds it.
  bool try_lock();
  const fs::path& lock_file() const { return lock_file_; }

 private:
  bool take_file(bool wait);
  std::mutex mu_;
  fs::path lock_file_;
  int fd_ = -1;
};

// One lock per state file, keyed by the path's lexical form; the lock file
// is "<path>.lock".
FileLock& state_file_lock(const fs::path& path);

// One lock per named lock file (the install turn's "install.lock").
FileLock& named_file_lock(const fs::path& lock_file);

// Turns an error code into the platform's usual text plus " (os error N)".
std::string describe_error(const std::error_code& ec);

}  // namespace orbel
