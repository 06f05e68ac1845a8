/*
 * Tests the single-instance hand-over: how a start's working folder and arguments are encoded,
 * framed behind a size head and decoded, and how real probe processes meet through a per-user
 * folder. TwoStarts points XDG_RUNTIME_DIR at a temporary folder and, after each later start,
 * reads the first probe's output up to "done". NoRuntimeDir unsets that variable and checks which
 * fallback folder is used. A probe is started either as a Child, whose lines are read before it is
 * stopped, or through run, which returns its exit code.
 */
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "orbel/shell/single_instance.hpp"
#include "test_support.hpp"

namespace {

using namespace shelltest;
using orbel::shell::Handover;

TEST(Handover, BothMessageFormsDecode) {
  // The pieces are joined by NUL, so the empty last argument adds no bytes: 8+1+10+1+11+1+19+1
  // gives the 52 checked below.
  const Handover h{"/home/me", {"/opt/orbel", "--autostart", "zediverarevov://x|y", ""}};
  const std::string data = orbel::shell::encode_handover(h);
  EXPECT_EQ(data, std::string("/home/me\0/opt/orbel\0--autostart\0zediverarevov://x|y\0", 52));
  auto back = orbel::shell::decode_handover(orbel::shell::kHandoverNul, data);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->working_dir, h.working_dir);
  EXPECT_EQ(back->args, h.args);

  // The older form: "|" between pieces, ends at the first NUL.
  auto bar = orbel::shell::decode_handover(orbel::shell::kHandoverBar,
                                           std::string("/w|/p|zediverarevov://a\0junk", 28));
  // Everything after the first NUL, here "junk", is ignored.
  ASSERT_TRUE(bar.has_value());
  EXPECT_EQ(bar->working_dir, "/w");
  EXPECT_EQ(bar->args, (std::vector<std::string>{"/p", "zediverarevov://a"}));

  // Any kind other than the two known ones is refused.
  EXPECT_FALSE(orbel::shell::decode_handover(7, data).has_value());
}

// The framing around the data: a message is read only when its head
// announces exactly the bytes that follow, and never more than 1 MiB.
TEST(Handover, MessagesReadOnlyWhenTheirSizeIsExact) {
  using namespace orbel::shell;
  const Handover h{"/w", {"/p", "zediverarevov://a"}};
  const std::string msg = handover_message(h);
  // The head is the first kHandoverHeadSize bytes, eight here.
  ASSERT_EQ(msg.substr(0, kHandoverHeadSize), std::string("\x07\x06\0\0\x17\0\0\0", 8));
  // Writes the kind and then the size, each as four little-endian bytes.
  auto head = [](std::uint32_t kind, std::uint32_t size) {
    std::string out;
    for (std::uint32_t v : {kind, size}) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    }
    return out;
  };
  struct Case {
    const char* what;
    std::string message;
    bool read;
  };
  // A head announcing zero bytes is a valid message, while seven bytes are one short of a head.
  const std::vector<Case> cases = {
      {"as a second start sends it", msg, true},
      {"the older form", head(kHandoverBar, 5) + "/w|/p", true},
      {"nothing but the head", head(kHandoverNul, 0), true},
      {"a byte missing", msg.substr(0, msg.size() - 1), false},
      {"a byte too many", msg + "x", false},
      {"a short head", msg.substr(0, 7), false},
      {"an unknown kind", head(7, 2) + "ab", false},
      {"more than 1 MiB announced", head(kHandoverNul, kMaxHandoverSize + 1) + "x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_handover(c.message).has_value(), c.read) << c.what;
  }
  auto back = read_handover(msg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, h.args);
  // The limit is inclusive: exactly kMaxHandoverSize passes, and one byte more is refused from the
  // head alone.
  EXPECT_FALSE(read_handover_head(head(kHandoverNul, kMaxHandoverSize + 1)));
  EXPECT_EQ(read_handover_head(head(kHandoverNul, kMaxHandoverSize))->size, kMaxHandoverSize);
}

// Two real processes share one runtime folder.
struct TwoStarts : ::testing::Test {
  TempDir runtime;
  std::string saved;
  void SetUp() override {
    // An unset variable is remembered as empty, and TearDown then unsets it; a variable that was
    // set but empty is also unset afterwards.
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
    // Blocks on each line. If the output ends before "done", the test fails and the lines read so
    // far are returned.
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
  // The probe prints "ready" only after it has claimed the folder and started listening.
  ASSERT_EQ(first.line(), "ready");

  const fs::path dir = runtime.path / "com.kavrin.zediverarevov-sim";
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The app id's folder carries the "-sim" suffix and must be mode 0700, open only to its owner.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The second probe must exit 0 after handing over; the first one then reports what it did.
  EXPECT_EQ(run({ORBEL_INSTANCE_PROBE, "zediverarevov://project/abcd"}), 0);
  auto lines = until_done(first);
  int events = 0;
  for (const auto& l : lines) events += l.starts_with("event ") ? 1 : 0;
  // One hand-over must raise exactly one link event.
  EXPECT_EQ(events, 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "event orbel://link \"zediverarevov://project/abcd\""), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "window restored"), lines.end());
  EXPECT_EQ(lines.back(), "pending \"zediverarevov://project/abcd\"");
  ASSERT_FALSE(lines.empty());
  // ORBEL_INSTANCE_PROBE must be a string literal so that it joins the adjacent literals. The
  // logged args are the second start's full argument list.
  EXPECT_TRUE(lines.front().starts_with("handover [\"" ORBEL_INSTANCE_PROBE "\",\"zediverarevov://project/abcd\"]"))
      << lines.front();

  // A start without a link: the window comes forward, no event, link kept.
  EXPECT_EQ(run({ORBEL_INSTANCE_PROBE}), 0);
  lines = until_done(first);
  for (const auto& l : lines) EXPECT_FALSE(l.starts_with("event ")) << l;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "window restored"), lines.end());
  EXPECT_EQ(lines.back(), "pending \"zediverarevov://project/abcd\"");

  // The first probe must end with exit code 0, which frees the folder so that the next start
  // claims it itself instead of handing over.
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
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  first.stop();

  // A file where the folder should be: no single instance, a clear error.
  fs::remove_all(dir);
  spit(dir, "x");
  // Called in this process, so the failure comes back as an error value rather than as a probe's
  // "error" line and exit code 2.
  auto claimed = orbel::shell::claim_instance("com.kavrin.zediverarevov", Handover{"/", {"p"}});
  EXPECT_FALSE(claimed.has_value());
}

// Our first start is listening; a client that connects and says nothing is
// dropped quickly and does not hold up the next start.
TEST_F(TwoStarts, SilentClientIsDroppedQuickly) {
  Child first({ORBEL_INSTANCE_PROBE});
  ASSERT_EQ(first.line(), "ready");
  // The listening socket sits inside the private folder and carries the "-siw" suffix.
  const fs::path socket_path = runtime.path / "com.kavrin.zediverarevov-sim" / "com.kavrin.zediverarevov-siw";
  const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copying one byte less than sun_path keeps its zeroed last byte as the terminator.
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(silent, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

  // The listener closes it (it used to wait 5 s for it, and every start
  // behind it waited as long).
  pollfd p{silent, POLLIN, 0};
  // Readable within 3 s, and recv then returning 0 means the listener closed its end, not that
  // data arrived.
  EXPECT_EQ(::poll(&p, 1, 3000), 1);
  char byte;
  EXPECT_EQ(::recv(silent, &byte, 1, MSG_DONTWAIT), 0);
  ::close(silent);

  // A real start must still get through after the dropped client.
  EXPECT_EQ(run({ORBEL_INSTANCE_PROBE, "zediverarevov://after/silent"}), 0);
  auto lines = until_done(first);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "pending \"zediverarevov://after/silent\""), lines.end());
}

// Makes `dir` with `mode` as the user "nobody", in a child process.
bool make_as_nobody(const fs::path& dir, mode_t mode) {
  // Without a "nobody" account the helper reports failure, and the case's ASSERT stops the test.
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return false;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const std::string path = dir.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group is set before the user, because setgid is no longer allowed once root has been
    // given up; any failed step exits 1. _exit skips the exit handlers and buffers the child
    // inherited from the test.
    if (::setgid(gid) != 0 || ::setuid(uid) != 0 || ::mkdir(path.c_str(), mode) != 0 ||
        ::chmod(path.c_str(), mode) != 0) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  // True only when the child was forked, reaped and exited with status 0.
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Without $XDG_RUNTIME_DIR the folder "<tmp>/orbel-<uid>" is used only when it
// is ours; otherwise our starts still meet, in our cache folder.
struct NoRuntimeDir : ::testing::Test {
  TempDir tmp, cache;
  std::map<std::string, std::string> saved;
  // For example, "orbel-1000" for effective user id 1000.
  const std::string name = "orbel-" + std::to_string(::geteuid());

  void SetUp() override {
    ::chmod(tmp.path.c_str(), 01777);  // like /tmp: anyone may make a folder
    // Saved so that TearDown can restore each variable, or unset it if it was not set.
    for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"}) {
      if (const char* v = std::getenv(var)) saved[var] = v;
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", tmp.path.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache.path.c_str(), 1);
  }
  void TearDown() override {
    for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"}) {
      if (auto it = saved.find(var); it != saved.end()) {
        ::setenv(var, it->second.c_str(), 1);
      } else {
        ::unsetenv(var);
      }
    }
  }
};

TEST_F(NoRuntimeDir, FallbackFolderIsUsedOnlyWhenOurs) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder as another user needs root";
  const fs::path shared = tmp.path / name;
  const fs::path elsewhere = cache.path / name;
  struct Case {
    const char* what;
    std::function<bool()> prepare;
    bool used;
  } cases[] = {
      {"made by another user, open to all", [&] { return make_as_nobody(shared, 0777); }, false},
      {"made by another user, private", [&] { return make_as_nobody(shared, 0700); }, false},
      {"a link to a private folder of ours",
       [&] {
         fs::create_directory(tmp.path / "mine");
         ::chmod((tmp.path / "mine").c_str(), 0700);
         fs::create_directory_symlink(tmp.path / "mine", shared);
         return true;
       },
       false},
      {"ours, open to others", [&] { return ::mkdir(shared.c_str(), 0700) == 0 && ::chmod(shared.c_str(), 0755) == 0; },
       false},
      {"ours and private", [&] { return ::mkdir(shared.c_str(), 0700) == 0; }, true},
      {"not there yet", [] { return true; }, true},
  };
  // Each case is rebuilt from nothing: the shared folder, the cache fallback and the helper folder
  // "mine" are removed, and then prepare sets up the case. Only a real, private folder owned by us
  // is used; every other shape sends the instance into the cache folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& p : {shared, elsewhere, tmp.path / "mine"}) fs::remove_all(p);
    ASSERT_TRUE(c.prepare());

    Child first({ORBEL_INSTANCE_PROBE});
    ASSERT_EQ(first.line(), "ready");
    const fs::path used = (c.used ? shared : elsewhere) / "com.kavrin.zediverarevov-sim";
    struct stat st {};
    // lstat does not follow a symlink in the last component; the entry found must belong to the
    // effective user.
    ASSERT_EQ(::lstat(used.c_str(), &st), 0) << used;
    EXPECT_EQ(st.st_uid, ::geteuid());
    // A skipped folder must stay empty. For the symlink case, that means the private folder it
    // points to stays empty as well.
    if (!c.used && fs::is_directory(shared)) {
      EXPECT_TRUE(fs::is_empty(shared)) << "nothing of ours went into " << shared;
    }
    // The starts still meet there.
    EXPECT_EQ(run({ORBEL_INSTANCE_PROBE, "zediverarevov://second"}), 0);
    // Reading up to "done" makes sure the hand-over finished before the first probe is stopped.
    while (auto l = first.line()) {
      if (*l == "done") break;
    }
    EXPECT_EQ(first.stop(), 0);
  }
}

}  // namespace
