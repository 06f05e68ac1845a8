/*
 * Checks UniqueFd, which owns one descriptor, closes it when destroyed or reassigned, and gives it
 * up on move or release. Also covers the write_all, read_all and open_fd helpers, including their
 * error results.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "orbel/base/unique_fd.hpp"

namespace {

// fcntl fails with EBADF only on a closed descriptor, so any other outcome counts as open.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

std::pair<orbel::UniqueFd, orbel::UniqueFd> make_pipe() {
  int fds[2];
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {orbel::UniqueFd(fds[0]), orbel::UniqueFd(fds[1])};
}

}  // namespace

TEST(UniqueFd, ClosesOnceAndMovesOwnership) {
  auto [r, w] = make_pipe();
  const int raw = r.get();
  {
    orbel::UniqueFd moved(std::move(r));
    EXPECT_FALSE(r.valid());
    EXPECT_EQ(moved.get(), raw);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  const int kept = w.release();
  EXPECT_FALSE(w.valid());
  EXPECT_TRUE(is_open(kept));
  orbel::UniqueFd again(kept);
  EXPECT_TRUE(again.close());
  EXPECT_FALSE(is_open(kept));
  // close() on a holder with nothing left still reports success.
  EXPECT_TRUE(again.close());  // nothing left to close
}

TEST(UniqueFd, AssignmentClosesThePreviousDescriptor) {
  auto [a, b] = make_pipe();
  const int first = a.get();
  a = std::move(b);
  EXPECT_FALSE(is_open(first));
  EXPECT_TRUE(a.valid());
}

// A pipe takes 64 KiB at a time: write_all must go on after short writes.
TEST(UniqueFd, WriteAllAndReadAllMoveEveryByte) {
  auto [r, w] = make_pipe();
  std::string data(1 << 20, '\0');
  // A 1 MiB pattern of varying bytes, so any lost or reordered byte shows up.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string got;
  // Reading must happen on another thread: the writer would block once the pipe is full. Closing
  // the write end then gives the reader end of file.
  std::thread reader([&, fd = r.get()] { got = orbel::read_all(fd).value_or("failed"); });
  EXPECT_TRUE(orbel::write_all(w.get(), data));
  ASSERT_TRUE(w.close());
  reader.join();
  EXPECT_EQ(got, data);
}

TEST(UniqueFd, OpenFdAddsCloseOnExecAndReportsErrors) {
  const auto dir = std::filesystem::temp_directory_path() / ("orbel-fd-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto fd = orbel::open_fd(dir / "f", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_TRUE(fd);
  // open_fd sets FD_CLOEXEC even though the flags passed did not ask for it.
  EXPECT_NE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC, 0);
  auto missing = orbel::open_fd(dir / "none" / "f", O_RDONLY);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  // A bad descriptor makes write_all report failure.
  EXPECT_FALSE(orbel::write_all(-1, "x"));
  std::filesystem::remove_all(dir);
}
