#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "orbel/base/files.hpp"

namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const char* name) {
  fs::path dir = fs::temp_directory_path() / ("orbel-files-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

TEST(WriteAtomic, TemporaryNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"/d/settings.json", "/d/settings.tmp"},
      {"/d/archive.tar.gz", "/d/archive.tar.tmp"},
      {"/d/state", "/d/state.tmp"},
      {"/d/.cache", "/d/.cache.tmp"},
      {"/d/a.b/c", "/d/a.b/c.tmp"},
  };
  for (const auto& [target, tmp] : cases) EXPECT_EQ(orbel::atomic_temp_path(target), fs::path(tmp)) << target;
}

TEST(WriteAtomic, ReplacesTargetAndLeavesNoTemporary) {
  auto dir = fresh_dir("replace");
  auto target = dir / "settings.json";
  std::ofstream(target) << "old";
  ASSERT_TRUE(orbel::write_atomic(target, "new contents"));
  EXPECT_EQ(*orbel::read_file(target), "new contents");
  EXPECT_FALSE(fs::exists(dir / "settings.tmp"));
  fs::remove_all(dir);
}

TEST(WriteAtomic, FailureLeavesTargetUntouched) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  auto dir = fresh_dir("readonly");
  auto target = dir / "settings.json";
  std::ofstream(target) << "kept";
  ::chmod(dir.c_str(), 0555);
  auto r = orbel::write_atomic(target, "lost");
  ::chmod(dir.c_str(), 0755);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::errc::permission_denied);
  EXPECT_EQ(*orbel::read_file(target), "kept");
  fs::remove_all(dir);
}

TEST(WriteAtomic, TemporaryThatIsAFolderFailsBeforeTouchingTarget) {
  auto dir = fresh_dir("tmpdir");
  auto target = dir / "settings.json";
  std::ofstream(target) << "kept";
  fs::create_directory(dir / "settings.tmp");
  EXPECT_FALSE(orbel::write_atomic(target, "lost"));
  EXPECT_EQ(*orbel::read_file(target), "kept");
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
      if (!text || text->empty()) continue;
      if (text->size() != size || text->find_first_not_of(text->front()) != std::string::npos) ++torn;
    }
  });
  std::vector<std::thread> writers;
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
  EXPECT_EQ(&orbel::state_file_lock("/x/settings.json"), &orbel::state_file_lock("/x/./settings.json"));
  EXPECT_NE(&orbel::state_file_lock("/x/settings.json"), &orbel::state_file_lock("/x/installed.json"));
}
