// Installs that survive a crash (the journal and its recovery), one install
// at a time across processes, and the archive checked is the one unpacked.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "install_fixture.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/install/journal.hpp"

extern char** environ;

namespace orbel::testing {
namespace {

fs::path invoke_program() { return ORBEL_INVOKE_PATH; }

// Starts orbel-invoke with the test's environment; its output goes to `out`.
pid_t start_invoke(const std::string& command, const std::string& args, const fs::path& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (out.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string exe = invoke_program().string();
  std::vector<std::string> argv_s = {exe, command, args};
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class JournalTest : public InstallTest {
 protected:
  std::vector<std::string> codes_recorded() const {
    std::vector<std::string> out;
    for (const auto& r : load_installed()) out.push_back(r.code);
    return out;
  }
};

// A crash left this behind: the previous version half removed, a new file
// placed, one original replaced (its backup complete), one original whose
// backup was never made, a folder made, server.cfg lines added, and a torn
// last journal line. A command that touches project files first puts it all
// back: the project ends uninstalled with the game's own files, byte for
// byte. Run again on a state an earlier recovery half undid, it ends the same.
TEST_F(JournalTest, RecoveryPutsTheGameBackAsItWas) {
  for (const bool half_undone : {false, true}) {
    SCOPED_TRACE(half_undone ? "half undone before" : "as the crash left it");
    const fs::path game = app.scratch(half_undone ? "game2" : "game1");
    const fs::path backups = app.data() / "backups" / "proj1";
    const auto text = [](const fs::path& p) { return p.string(); };
    write_bytes(game / "data" / "a.bin", "V1-A");  // still the previous version's
    write_bytes(backups / "s1" / "data" / "a.bin", "ORIG-A");
    write_bytes(game / "mods" / "old.txt", "previous version");
    write_bytes(game / "mods" / "new" / "x.txt", "ours");
    write_bytes(game / "data" / "b.bin", "NEW-B");
    write_bytes(backups / "s2" / "data" / "b.bin", "ORIG-B");
    write_bytes(game / "data" / "c.bin", "ORIG-C");
    write_bytes(game / "server.cfg", "endpoint_add_tcp x\n\n# Orbel Launcher : P\nensure proj1\n");
    if (half_undone) {
      fs::remove(game / "mods" / "new" / "x.txt");
      write_bytes(game / "data" / "b.bin", "ORIG-B");
      fs::remove(game / "mods" / "old.txt");
    }

    Installed previous;
    previous.code = "proj1";
    previous.title = "P";
    previous.version = "1";
    previous.mode = "files";
    previous.target_dir = text(game);
    previous.files = {InstalledFile{text(game / "mods" / "old.txt"), "", 16},
                      InstalledFile{text(game / "data" / "a.bin"), "", 4}};
    previous.backups = {Backup{text(game / "data" / "a.bin"), text(backups / "s1" / "data" / "a.bin")}};
    Installed other = previous;
    other.code = "other";
    other.title = "Other";
    other.files.clear();
    other.backups.clear();
    ASSERT_TRUE(save_installed({previous, other}));

    const Json header = {{"code", "proj1"}, {"previous", installed_to_json(previous)}};
    const Json batch = {{"dirs", {text(game / "mods" / "new")}},
                        {"files",
                         {{{"path", text(game / "mods" / "new" / "x.txt")}, {"existed", false}, {"backup", ""}},
                          {{"path", text(game / "data" / "b.bin")},
                           {"existed", true},
                           {"backup", text(backups / "s2" / "data" / "b.bin")}},
                          {{"path", text(game / "data" / "c.bin")},
                           {"existed", true},
                           {"backup", text(backups / "s2" / "data" / "c.bin")}}}}};
    const Json cfg = {
        {"cfg", {{"file", text(game / "server.cfg")}, {"lines", {"# Orbel Launcher : P", "ensure proj1"}}}}};
    write_bytes(install_journal_path(), header.dump() + "\n" + batch.dump() + "\n" + cfg.dump() +
                                            "\n{\"files\":[{\"path\":\"" + text(game / "data" / "other.bin") + "\"");

    // Any command that touches project files recovers first.
    EXPECT_EQ(code_of(app.call("verify_project", Json{{"code", "proj1"}})), "not_installed");

    EXPECT_EQ(read_bytes(game / "data" / "a.bin"), "ORIG-A");
    EXPECT_EQ(read_bytes(game / "data" / "b.bin"), "ORIG-B");
    EXPECT_EQ(read_bytes(game / "data" / "c.bin"), "ORIG-C");
    EXPECT_FALSE(fs::exists(game / "mods" / "old.txt"));
    EXPECT_FALSE(fs::exists(game / "mods" / "new"));
    EXPECT_EQ(read_bytes(game / "server.cfg"), "endpoint_add_tcp x\n");
    EXPECT_EQ(codes_recorded(), std::vector<std::string>{"other"});
    EXPECT_FALSE(fs::exists(install_journal_path()));
    EXPECT_NE(read_bytes(app.data() / "install-recovery.log").find("proj1"), std::string::npos);
  }
}

// A journal whose header never reached the disk whole: nothing had changed.
TEST_F(JournalTest, TornHeaderIsDropped) {
  ASSERT_TRUE(save_installed({}));
  write_bytes(install_journal_path(), "{\"code\":\"proj1\",\"prev");
  auto recovered = recover_install_journal();
  ASSERT_TRUE(recovered);
  EXPECT_FALSE(*recovered);
  EXPECT_FALSE(fs::exists(install_journal_path()));
}

// An install that ends normally leaves no journal, and one refused by a
// conflict never wrote one.
TEST_F(JournalTest, FinishedInstallLeavesNoJournal) {
  const fs::path game = app.scratch("game");
  write_bytes(game / "data" / "orig.bin", "ORIGINAL");
  const Published mod = archive("zip", {{"data/orig.bin", "MOD"}});
  publish("proj1", project("Proj", type("choose"), version(1, "1.0", mod)), Json::array(), {{1, mod}});
  auto r = install("proj1", Json{{"target_override", game.string()}});
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ(read_bytes(game / "data" / "orig.bin"), "MOD");
  EXPECT_FALSE(fs::exists(install_journal_path()));
  ASSERT_TRUE(app.call("uninstall_project", Json{{"code", "proj1"}}));
  EXPECT_EQ(read_bytes(game / "data" / "orig.bin"), "ORIGINAL");
}

// The window and orbel-invoke (here two orbel-invoke) installing into one
// data folder at once: both answer, one after the other, and every record is
// there; the same project twice ends installed once.
TEST_F(JournalTest, TwoProcessesInstallAtOnce) {
  if (!fs::exists(invoke_program())) GTEST_SKIP() << "orbel-invoke not built: " << invoke_program();
  const fs::path game = app.scratch("game");
  for (const std::string code : {"proja", "projb"}) {
    // Two top folders: no wrapper folder to strip.
    Published files = archive("zip", {{code + "/a.txt", code + " a"}, {code + "-extra/b.txt", code + " b"}});
    site.on("GET", "projects/" + code, Reply::ok(project(code, type("choose"), version(1, "1.0", files))));
    site.on("GET", "projects/" + code + "/versions", Reply::ok(Json::array({version(1, "1.0", files)})));
    // Slow enough that both commands are under way together.
    Reply slow = Reply::bytes(files.bytes);
    slow.delay = std::chrono::milliseconds(300);
    site.on("GET", "projects/" + code + "/download", slow);
  }
  ::setenv("ORBLN_API_BASE", site.api_base().c_str(), 1);
  auto args = [&](const std::string& code) {
    return Json{{"options", options(code, Json{{"target_override", game.string()}})}}.dump();
  };
  const struct {
    const char* name;
    std::string first, second;
  } rounds[] = {{"two projects", "proja", "projb"}, {"one project twice", "proja", "proja"}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.name);
    const pid_t a = start_invoke("install_project", args(round.first), app.root() / "a.out");
    const pid_t b = start_invoke("install_project", args(round.second), app.root() / "b.out");
    EXPECT_EQ(wait_exit(a), 0) << read_bytes(app.root() / "a.out") << read_bytes(app.root() / "a.out.err");
    EXPECT_EQ(wait_exit(b), 0) << read_bytes(app.root() / "b.out") << read_bytes(app.root() / "b.out.err");
    EXPECT_EQ(codes_recorded(), (std::vector<std::string>{"proja", "projb"}));
    EXPECT_EQ(read_bytes(game / "proja" / "a.txt"), "proja a");
    EXPECT_EQ(read_bytes(game / "projb-extra" / "b.txt"), "projb b");
  }
  ::unsetenv("ORBLN_API_BASE");
}

// Settings changed by many processes at once: every change is kept, and no
// process fails on another's temporary file.
TEST_F(JournalTest, SettingsSavedByManyProcessesLoseNothing) {
  if (!fs::exists(invoke_program())) GTEST_SKIP() << "orbel-invoke not built: " << invoke_program();
  constexpr int kProcesses = 12;
  std::vector<pid_t> pids;
  for (int i = 0; i < kProcesses; ++i) {
    const Json server = {{"server", {{"id", fmt::format("s{}", i)}, {"host", fmt::format("h{}.example", i)}}}};
    pids.push_back(start_invoke("ftp_save", server.dump(), app.root() / fmt::format("{}.out", i)));
  }
  for (int i = 0; i < kProcesses; ++i) {
    EXPECT_EQ(wait_exit(pids[static_cast<std::size_t>(i)]), 0)
        << read_bytes(app.root() / fmt::format("{}.out", i)) << read_bytes(app.root() / fmt::format("{}.out.err", i));
  }
  EXPECT_EQ(load_settings().ftp_servers.size(), static_cast<std::size_t>(kProcesses));
}

// An archive renamed over the cache right after its check is never read:
// what is unpacked and placed is what was checked.
TEST_F(JournalTest, ArchiveSwappedAfterItsCheckIsNeverRead) {
  const fs::path game = app.scratch("game");
  const Published good = archive("zip", {{"good.txt", "checked"}});
  const Published evil = archive("zip", {{"evil.txt", "never checked"}});
  const fs::path evil_file = app.root() / "evil.zip";
  write_bytes(evil_file, evil.bytes);
  publish("proj1", project("Proj", type("choose"), version(7, "1.0", good)), Json::array(), {{7, good}});

  const fs::path cache = app.data() / "cache";
  fs::create_directories(cache);
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, cache.c_str(), IN_MOVED_TO), 0);
  std::atomic<bool> stop{false};
  std::atomic<bool> swapped{false};
  std::thread swapper([&] {
    alignas(inotify_event) char buf[4096];
    while (!stop && !swapped) {
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(watch, buf, sizeof buf);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len > 0 && std::string(e->name) == "proj1_7.bin") {
          // Right after the check: the checked file took its final name.
          fs::copy_file(evil_file, cache / "swap.tmp", fs::copy_options::overwrite_existing);
          fs::rename(cache / "swap.tmp", cache / "proj1_7.bin");
          swapped = true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  });
  auto r = install("proj1", Json{{"target_override", game.string()}});
  stop = true;
  swapper.join();
  ::close(watch);
  ASSERT_TRUE(swapped);
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ(read_bytes(game / "good.txt"), "checked");
  EXPECT_FALSE(fs::exists(game / "evil.txt"));
  ASSERT_EQ((*r)["files"].size(), 1u);
  EXPECT_EQ((*r)["files"][0]["path"], (game / "good.txt").string());
}

}  // namespace
}  // namespace orbel::testing
