#include <sys/stat.h>

#include <gtest/gtest.h>

#include "orbel/shell/single_instance.hpp"
#include "test_support.hpp"

namespace {

using namespace shelltest;
using orbel::shell::Handover;

TEST(Handover, BothMessageFormsDecode) {
  const Handover h{"/home/me", {"/opt/orbel", "--autostart", "zediverarevov://x|y", ""}};
  const std::string data = orbel::shell::encode_handover(h);
  EXPECT_EQ(data, std::string("/home/me\0/opt/orbel\0--autostart\0zediverarevov://x|y\0", 52));
  auto back = orbel::shell::decode_handover(orbel::shell::kHandoverNul, data);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->working_dir, h.working_dir);
  EXPECT_EQ(back->args, h.args);

  // The older form: "|" between pieces, ends at the first NUL.
  auto bar = orbel::shell::decode_handover(orbel::shell::kHandoverBar, std::string("/w|/p|zediverarevov://a\0junk", 28));
  ASSERT_TRUE(bar.has_value());
  EXPECT_EQ(bar->working_dir, "/w");
  EXPECT_EQ(bar->args, (std::vector<std::string>{"/p", "zediverarevov://a"}));

  EXPECT_FALSE(orbel::shell::decode_handover(7, data).has_value());
}

// Two real processes share one runtime folder.
struct TwoStarts : ::testing::Test {
  TempDir runtime;
  std::string saved;
  void SetUp() override {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR")) saved = v;
    ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
  }
  void TearDown() override {
    if (saved.empty()) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    }
  }
  // Lines of the first instance up to "done".
  std::vector<std::string> until_done(Child& first) {
    std::vector<std::string> lines;
    while (auto l = first.line()) {
      if (*l == "done") return lines;
      lines.push_back(*l);
    }
    ADD_FAILURE() << "the first instance never finished a hand-over";
    return lines;
  }
};

TEST_F(TwoStarts, SecondStartHandsItsLinkOverAndExitsZero) {
  Child first({ORBEL_INSTANCE_PROBE, "zediverarevov://start/link"});
  ASSERT_EQ(first.line(), "ready");

  const fs::path dir = runtime.path / "com.kavrin.zediverarevov-sim";
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(run({ORBEL_INSTANCE_PROBE, "zediverarevov://project/abcd"}), 0);
  auto lines = until_done(first);
  int events = 0;
  for (const auto& l : lines) events += l.starts_with("event ") ? 1 : 0;
  EXPECT_EQ(events, 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "event orbel://link \"zediverarevov://project/abcd\""), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "window restored"), lines.end());
  EXPECT_EQ(lines.back(), "pending \"zediverarevov://project/abcd\"");
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.front().starts_with("handover [\"" ORBEL_INSTANCE_PROBE "\",\"zediverarevov://project/abcd\"]"))
      << lines.front();

  // A start without a link: the window comes forward, no event, link kept.
  EXPECT_EQ(run({ORBEL_INSTANCE_PROBE}), 0);
  lines = until_done(first);
  for (const auto& l : lines) EXPECT_FALSE(l.starts_with("event ")) << l;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "window restored"), lines.end());
  EXPECT_EQ(lines.back(), "pending \"zediverarevov://project/abcd\"");

  EXPECT_EQ(first.stop(), 0);

  // With the first one gone, the next start runs on its own.
  Child next({ORBEL_INSTANCE_PROBE});
  EXPECT_EQ(next.line(), "ready");
  EXPECT_EQ(next.stop(), 0);
}

TEST_F(TwoStarts, ForeignFolderIsNotUsed) {
  const fs::path dir = runtime.path / "com.kavrin.zediverarevov-sim";
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0777);
  // Our own folder left open is closed again before use.
  Child first({ORBEL_INSTANCE_PROBE});
  ASSERT_EQ(first.line(), "ready");
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  first.stop();

  // A file where the folder should be: no single instance, a clear error.
  fs::remove_all(dir);
  spit(dir, "x");
  auto claimed = orbel::shell::claim_instance("com.kavrin.zediverarevov", Handover{"/", {"p"}});
  EXPECT_FALSE(claimed.has_value());
}

}  // namespace
