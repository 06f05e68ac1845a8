/*
 * Exercises the process layer against a fake program installed inside a temporary Windows root. It
 * covers starting by Windows path, listing, both ways of waiting, reaping released children, start
 * errors, Windows command-line splitting and shell-free command lines. Each test builds a Machine,
 * which installs the program and points ORBLN_WINDOWS_ROOT and the record file at its folder. The
 * program appends one JSON record per run with its path, working folder and arguments, and
 * records() polls that file. Variables set before a start reach the child, which is how a test
 * sets how long it runs and its exit code.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fake_game.hpp"
#include "orbel/platform/drives.hpp"
#include "orbel/platform/processes.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
namespace p = orbel::platform;
using orbel::test::TempDir;
using namespace std::chrono_literals;

namespace {

// A Windows machine with the fake game installed as C:\Games\GTA5\GTA5.exe.
struct Machine {
  TempDir root{"procs"};
  fs::path record = root / "record.jsonl";
  fs::path game = root / "C" / "Games" / "GTA5" / "GTA5.exe";
  Machine() {
    // The program sits under the root at the path the tests later start through its Windows form
    // on drive C.
    orbel::test::install_fake_game(game);
    ::setenv("ORBLN_WINDOWS_ROOT", root.path.c_str(), 1);
    ::setenv("ORBLN_FAKE_GAME_RECORD", record.c_str(), 1);
    ::setenv("ORBLN_FAKE_GAME_SECONDS", "0", 1);
    ::unsetenv("ORBLN_FAKE_GAME_EXIT");
  }
  // Polls every 20 ms for up to 20 seconds until at least want records exist. It then returns what
  // is there, fewer on timeout, so callers check the size themselves.
  std::vector<nlohmann::json> records(std::size_t want) const {
    auto until = std::chrono::steady_clock::now() + 20s;
    auto r = orbel::test::fake_game_records(record);
    while (r.size() < want && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
      r = orbel::test::fake_game_records(record);
    }
    return r;
  }
};

// Reads the state letter from /proc/<pid>/stat. The command name is in parentheses and may itself
// hold ')', so the search uses the last one, and the state sits two characters after it. For
// example, "123 (x) Z" has ')' at 6 and 'Z' at 8. A missing entry reads as empty and gives false.
bool zombie(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), {});
  auto close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

}  // namespace

TEST(Processes, StartsUnderAWindowsNameWithWorkingFolderAndIsListedByFullPath) {
  Machine m;
  ::setenv("ORBLN_FAKE_GAME_SECONDS", "30", 1);
  // With ORBLN_FAKE_GAME_SECONDS at 30 the child is still running for the list and try_wait checks
  // below. Each argument stays whole, the one with a space included, and the working folder is a
  // Windows path too.
  auto child = p::processes().start({R"(C:\Games\GTA5\GTA5.exe)", {"-windowed", "a b"}, R"(C:\Games\GTA5)"});
  ASSERT_TRUE(child) << child.error().message;

  auto rec = m.records(1);
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0]["exe"], m.game.string());
  EXPECT_EQ(rec[0]["cwd"], m.game.parent_path().string());
  EXPECT_EQ(rec[0]["args"], nlohmann::json::array({"-windowed", "a b"}));

  // The process list has it by its full path (and its Windows form), not only
  // by a short name.
  bool found = false;
  for (const auto& info : p::processes().list()) {
    if (info.pid != (*child)->pid()) continue;
    found = true;
    ASSERT_TRUE(info.exe);
    EXPECT_EQ(*info.exe, m.game);
    EXPECT_EQ(info.name, "GTA5.exe");
    // windows_path maps the listed Linux path back under the root to its drive-letter form.
    EXPECT_EQ(p::windows_path(*info.exe), R"(C:\Games\GTA5\GTA5.exe)");
  }
  EXPECT_TRUE(found);
  // try_wait returns nullopt without blocking while the child still runs.
  EXPECT_EQ((*child)->try_wait(), std::nullopt);

  // A watcher thread waits for it; the process ends and leaves the list.
  ::kill((*child)->pid(), SIGTERM);
  p::ExitStatus status;
  // wait blocks on another thread; after it returns, try_wait gives the same SIGTERM status again
  // instead of nothing.
  std::thread watcher([&] { status = (*child)->wait(); });
  watcher.join();
  EXPECT_EQ(status.signal, SIGTERM);
  EXPECT_EQ((*child)->try_wait()->signal, SIGTERM);
  for (const auto& info : p::processes().list()) EXPECT_NE(info.pid, (*child)->pid());
}

TEST(Processes, WaitGivesTheExitCodeAndReleasedChildrenAreReaped) {
  Machine m;
  ::setenv("ORBLN_FAKE_GAME_EXIT", "7", 1);
  ::setenv("ORBLN_FAKE_GAME_SECONDS", "0.3", 1);
  auto kept = p::processes().start({m.game, {}, std::nullopt});
  ASSERT_TRUE(kept);
  std::optional<p::ExitStatus> polled;
  // Polls try_wait every 10 ms while the main thread blocks in wait on the same child; the 0.3
  // second run gives both time to be waiting when it exits with code 7.
  std::thread poller([&] {
    while (!(polled = (*kept)->try_wait())) std::this_thread::sleep_for(10ms);
  });
  EXPECT_EQ((*kept)->wait().code, 7);  // both ways of waiting agree
  poller.join();
  EXPECT_EQ(polled->code, 7);

  // start_released hands back just the pid, with no handle, so nothing in the test ever waits for
  // this child.
  auto released = p::processes().start_released({m.game, {}, std::nullopt});
  ASSERT_TRUE(released);
  {
    auto dropped = p::processes().start({m.game, {}, std::nullopt});  // dropped unwaited: released
    ASSERT_TRUE(dropped);
  }
  // A zombie stays in /proc until reaped: the entry going away proves it was.
  const fs::path entry = "/proc/" + std::to_string(*released);
  // Allows up to 30 seconds for the released child's /proc entry to vanish; the child itself runs
  // only 0.3 seconds.
  auto until = std::chrono::steady_clock::now() + 30s;
  while (fs::exists(entry) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  // On failure, zombie tells whether the leftover entry is in state Z.
  EXPECT_FALSE(fs::exists(entry)) << "a released child was left a zombie: " << zombie(*released);
}

TEST(Processes, StartFailuresCarryTheSystemText) {
  Machine m;
  auto missing = p::processes().start({R"(C:\Games\Nope\Nope.exe)", {}, std::nullopt});
  ASSERT_FALSE(missing);
  // os error 2 is ENOENT, reported with the French system text in front.
  EXPECT_EQ(missing.error().message, "fichier ou dossier introuvable (os error 2)");

  // The file begins like a Windows program but the system cannot execute it. owner_all makes it
  // executable, so the failure comes from exec itself with error 8, ENOEXEC.
  orbel::test::write_text(m.root / "C" / "Games" / "bad.exe", "MZ not a program");
  fs::permissions(m.root / "C" / "Games" / "bad.exe", fs::perms::owner_all);
  auto bad = p::processes().start({R"(C:\Games\bad.exe)", {}, std::nullopt});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "ce fichier n'est pas un programme exécutable (os error 8)");  // never to a shell

  // A working folder that does not exist also makes the start fail.
  auto no_dir = p::processes().start({m.game, {}, R"(C:\Gone)"});
  EXPECT_FALSE(no_dir);

  // A relative program path is taken from our working folder, not the child's.
  fs::current_path(m.root / "C");
  // Relative to the new current folder C the path exists; relative to the child's working folder
  // C:\Games\GTA5 it would not, so success shows which folder is used.
  auto relative = p::processes().start({R"(Games\GTA5\GTA5.exe)", {}, R"(C:\Games\GTA5)"});
  ASSERT_TRUE(relative) << relative.error().message;
  EXPECT_EQ((*relative)->wait().code, 0);

  auto self = p::current_executable();
  ASSERT_TRUE(self);
  // current_executable resolves to this very test binary.
  EXPECT_EQ(self->filename(), "platform_tests");
}

TEST(Processes, WindowsCommandLineSplitting) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {R"("C:\Program Files\Tool\unins000.exe" /S)", {R"(C:\Program Files\Tool\unins000.exe)", "/S"}},
      {R"(MsiExec.exe /X{8F9A6C3B-1234-4D5E-9ABC-0123456789AB})",
       {"MsiExec.exe", "/X{8F9A6C3B-1234-4D5E-9ABC-0123456789AB}"}},
      {R"(C:\Games\x.exe   a	b  )", {R"(C:\Games\x.exe)", "a", "b"}},
      {R"(p "abc" d e)", {"p", "abc", "d", "e"}},
      {R"(p a\\\b d"e f"g h)", {"p", R"(a\\\b)", "de fg", "h"}},
      {R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
      {R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
      {R"(p "" x)", {"p", "", "x"}},
      // A doubled quote inside quotes is a literal quote and ends the quoted part.
      {R"(p "a""b" c)", {"p", R"(a"b c)"}},
      {R"(p "a""b c)", {"p", R"(a"b)", "c"}},
      {R"(p """quoted""")", {"p", R"("quoted")"}},
      {R"(p "unterminated arg)", {"p", "unterminated arg"}},
      {R"("C:\a b\prog.exe"x y)", {R"(C:\a b\prog.exe)", "x", "y"}},  // the program name has no escapes
      {R"("C:\dir\"x)", {R"(C:\dir\)", "x"}},
      {R"(C:\Tools\app.exe "C:\Users\me\My Project.uproject")",
       {R"(C:\Tools\app.exe)", R"(C:\Users\me\My Project.uproject)"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(p::split_command_line(c.line), c.args);
  }
}

TEST(Processes, StartsACommandLineWithoutAShell) {
  Machine m;
  const fs::path uninstaller = m.root / "C" / "Program Files" / "Tool" / "unins000.exe";
  // The uninstaller is another copy of the fake program, reached below by a quoted path that holds
  // a space.
  orbel::test::install_fake_game(uninstaller);
  fs::create_directories(m.root / "C" / "Windows" / "System32");
  // A lower-case msiexec.exe under C:\Windows\System32, found through the SystemRoot variable set
  // next.
  orbel::test::install_fake_game(m.root / "C" / "Windows" / "System32" / "msiexec.exe");
  ::setenv("SystemRoot", R"(C:\Windows)", 1);

  // Shell syntax is plain text to the program: nothing is interpreted.
  auto pid = p::processes().start_command_line(R"("C:\Program Files\Tool\unins000.exe" /S $(id) `id` ; x)");
  ASSERT_TRUE(pid) << pid.error().message;
  // The name MsiExec, with no extension and in another case, resolves to that System32 file; the
  // quoted /qb arrives without its quotes.
  auto msi = p::processes().start_command_line(R"(MsiExec /X{8F9A6C3B-1234} "/qb")");  // found in System32
  ASSERT_TRUE(msi) << msi.error().message;

  auto rec = m.records(2);
  ASSERT_EQ(rec.size(), 2u);
  // The two children run at the same time, so their records are sorted by exe path before
  // comparing.
  std::sort(rec.begin(), rec.end(), [](const auto& a, const auto& b) { return a["exe"] < b["exe"]; });
  EXPECT_EQ(rec[0]["exe"], (m.root / "C" / "Program Files" / "Tool" / "unins000.exe").string());
  EXPECT_EQ(rec[0]["args"], nlohmann::json::array({"/S", "$(id)", "`id`", ";", "x"}));
  EXPECT_EQ(rec[1]["exe"], (m.root / "C" / "Windows" / "System32" / "msiexec.exe").string());
  EXPECT_EQ(rec[1]["args"], nlohmann::json::array({"/X{8F9A6C3B-1234}", "/qb"}));

  // A line of only spaces has no program to start, so it fails.
  EXPECT_FALSE(p::processes().start_command_line("   "));
  EXPECT_EQ(p::processes().start_command_line("NotThere.exe /x").error().message,
            "fichier ou dossier introuvable (os error 2)");
}
