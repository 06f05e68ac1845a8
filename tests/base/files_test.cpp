/*
 * Checks the file helpers in real temporary folders: write_atomic replaces a file whole or not at
 * all, even with racing writers; state_file_lock gives one lock object per normalised path, backed
 * by a ".lock" file that other processes respect; and read_file opens only regular files and
 * answers at once for anything else. Each test works in a fresh folder of its own and removes it
 * at the end.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "orbel/base/files.hpp"
#include "planted_fifo.hpp"

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps parallel test runs apart, and removing first clears whatever an
// earlier failed run left behind.
fs::path fresh_dir(const char* name) {
  fs::path dir = fs::temp_directory_path() / ("orbel-files-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

TEST(WriteAtomic, ReplacesTargetAndLeavesNoTemporary) {
  auto dir = fresh_dir("replace");
  auto target = dir / "settings.json";
  std::ofstream(target) << "old";
  ASSERT_TRUE(orbel::write_atomic(target, "new contents"));
  EXPECT_EQ(*orbel::read_file(target), "new contents");
  // Only the target may be left in the folder, so no temporary file survives the write.
  for (const auto& entry : fs::directory_iterator(dir)) EXPECT_EQ(entry.path(), target);
  fs::remove_all(dir);
}

TEST(WriteAtomic, FailureLeavesTargetUntouched) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  auto dir = fresh_dir("readonly");
  auto target = dir / "settings.json";
  std::ofstream(target) << "kept";
  ::chmod(dir.c_str(), 0555);
  // With the folder read-only nothing new can be created in it, so the write must fail before the
  // target is touched; the permissions are restored right after so the cleanup can work.
  auto r = orbel::write_atomic(target, "lost");
  ::chmod(dir.c_str(), 0755);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::errc::permission_denied);
  EXPECT_EQ(*orbel::read_file(target), "kept");
  fs::remove_all(dir);
}

// "settings.tmp" is a file of its own, never the temporary of "settings.json".
TEST(WriteAtomic, SiblingTmpFilesAreNotTouched) {
  auto dir = fresh_dir("tmpname");
  auto target = dir / "settings.json";
  std::ofstream(dir / "settings.tmp") << "theirs";
  // A folder named "state.tmp" must not stop a write to "state" either.
  fs::create_directory(dir / "state.tmp");
  ASSERT_TRUE(orbel::write_atomic(target, "ours"));
  ASSERT_TRUE(orbel::write_atomic(dir / "state", "ours too"));
  EXPECT_EQ(*orbel::read_file(dir / "settings.tmp"), "theirs");
  EXPECT_EQ(*orbel::read_file(target), "ours");
  EXPECT_EQ(*orbel::read_file(dir / "state"), "ours too");
  fs::remove_all(dir);
}

TEST(WriteAtomic, ConcurrentWritersNeverLeaveATornFile) {
  auto dir = fresh_dir("concurrent");
  auto target = dir / "installed.json";
  // Each writer writes one letter many times; any mix of letters is a torn file.
  const std::size_t size = 256 * 1024;
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      auto text = orbel::read_file(target);
      // Missing or empty reads prove nothing about tearing and are skipped.
      if (!text || text->empty()) continue;
      if (text->size() != size || text->find_first_not_of(text->front()) != std::string::npos) ++torn;
    }
  });
  std::vector<std::thread> writers;
  // Six writers, letters a to f, make fifteen full writes each, all racing the reader.
  for (char c = 'a'; c < 'a' + 6; ++c) {
    writers.emplace_back([&, c] {
      for (int i = 0; i < 15; ++i) ASSERT_TRUE(orbel::write_atomic(target, std::string(size, c)));
    });
  }
  for (auto& w : writers) w.join();
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  auto final_text = orbel::read_file(target);
  ASSERT_TRUE(final_text);
  EXPECT_EQ(final_text->size(), size);
  fs::remove_all(dir);
}

TEST(StateFileLock, OneLockPerFile) {
  // Paths are compared after normalising, so "/x/./settings.json" shares the lock of
  // "/x/settings.json".
  EXPECT_EQ(&orbel::state_file_lock("/x/settings.json"), &orbel::state_file_lock("/x/./settings.json"));
  EXPECT_NE(&orbel::state_file_lock("/x/settings.json"), &orbel::state_file_lock("/x/installed.json"));
  EXPECT_EQ(orbel::state_file_lock("/x/settings.json").lock_file(), fs::path("/x/settings.json.lock"));
}

// The lock holds against another process: a child cannot take it while we
// hold it, and can once we let go.
TEST(StateFileLock, HoldsAcrossProcesses) {
  auto dir = fresh_dir("flock");
  auto& lock = orbel::state_file_lock(dir / "settings.json");
  auto child_can_take = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // A fresh lock object of the child's own: the mutex is not shared.
      orbel::FileLock mine(dir / "settings.json.lock");
      ::_exit(mine.try_lock() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit code 0 from the child means its try_lock succeeded.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  lock.lock();
  EXPECT_FALSE(child_can_take());
  lock.unlock();
  EXPECT_TRUE(child_can_take());
  fs::remove_all(dir);
}

// Only a regular file is read, and nothing else is waited on: a FIFO with no
// writer (which would block the open for ever), a socket, a device or a
// folder in a state file's place gives an error at once.
TEST(ReadFile, OnlyRegularFilesAreRead) {
  auto dir = fresh_dir("kinds");
  std::ofstream(dir / "file") << "bytes";
  fs::create_symlink(dir / "file", dir / "link-to-file");
  const orbel::testing::PlantedFifo fifo(dir / "fifo");
  fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "socket").string();
  // sun_path must hold the path and its closing NUL.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::create_directory(dir / "folder");

  const std::string not_regular = "ce n'est pas un fichier ordinaire";
  struct Case {
    fs::path path;
    std::string bytes_or_error;
    bool read;
  };
  // The socket and the folder give the system's own error text, while the FIFO, a link to it and
  // /dev/null give the not-regular message; a link to a regular file is followed and read.
  const Case cases[] = {
      {dir / "file", "bytes", true},
      {dir / "link-to-file", "bytes", true},
      {dir / "fifo", not_regular, false},
      {dir / "link-to-fifo", not_regular, false},
      {dir / "socket", "No such device or address (os error 6)", false},
      {"/dev/null", not_regular, false},
      {dir / "folder", "Is a directory (os error 21)", false},
      {dir / "missing", "No such file or directory (os error 2)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    // The outer result says the read answered without waiting on the FIFO; the inner one holds the
    // bytes or the error.
    const auto r = orbel::testing::answers_without_waiting([&] { return orbel::read_file(c.path); }, {&fifo});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->has_value(), c.read);
    EXPECT_EQ(c.read ? **r : orbel::describe_error(r->error()), c.bytes_or_error);
  }
  // For the FIFO the error is the not-regular error itself, compared directly rather than by its
  // text.
  EXPECT_EQ(orbel::read_file(dir / "fifo").error(), orbel::not_regular_file_error());
  ::close(sock);
  fs::remove_all(dir);
}
