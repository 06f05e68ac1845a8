// store_exit COUNT ORBEL-INVOKE: orbel-invoke starts a store game whose
// executable it runs (a GOG game, fake-game standing in) and ends at once,
// COUNT times. Its watcher thread is still starting while the program ends:
// nothing it does may reach what the program's end tears down. Each run
// must answer null and exit 0 with nothing from a sanitizer on its error
// output. Prints the figures; fails on any crash.
//
// ctest runs a short form; run it by hand with a count of 50, also against
// the ThreadSanitizer build's orbel-invoke (build/tsan/src/app/orbel-invoke).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fake_game.hpp"
#include "orbel/platform/registry.hpp"
#include "private_home.hpp"
#include "windows_machine.hpp"

namespace fs = std::filesystem;

extern char** environ;

namespace {

// Each run takes well under a second.
constexpr std::chrono::seconds kHangLimit{60};

struct Run {
  bool hung = false;
  int status = 0;
  std::string out;
  std::string err;
};

Run run_invoke(const fs::path& invoke, const fs::path& scratch) {
  const fs::path out = scratch / "out.txt";
  const fs::path err = scratch / "err.txt";
  std::vector<std::string> args = {invoke.string(), "launch_store_game", R"({"id":"gog:1207"})"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  Run r;
  if (posix_spawn(&pid, invoke.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    r.status = -1;
  } else {
    // A sanitizer's report made while the program ends can deadlock with
    // its leak check: a run that has not ended by far counts as crashed.
    const auto until = std::chrono::steady_clock::now() + kHangLimit;
    for (;;) {
      const pid_t done = ::waitpid(pid, &r.status, WNOHANG);
      if (done == pid || (done < 0 && errno != EINTR)) break;
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
        }
        r.hung = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = orbel::testing::read_bytes(out);
  r.err = orbel::testing::read_bytes(err);
  return r;
}

bool clean(const Run& r) {
  const bool exited_zero = r.status >= 0 && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
  return !r.hung && exited_zero && r.out == "null\n" && r.err.find("Sanitizer") == std::string::npos &&
         r.err.find("runtime error") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: store_exit COUNT ORBEL-INVOKE\n");
    return 2;
  }
  const int count = std::stoi(argv[1]);
  const fs::path invoke = fs::absolute(argv[2]);

  orbel::testing::PrivateHome home("orbel-store-exit");
  orbel::testing::WindowsMachine pc(home.root() / "windows");
  const std::string key = R"(SOFTWARE\WOW6432Node\GOG.com\Games\1207)";
  pc.set_string(orbel::platform::Hive::LocalMachine, key, "gameName", "Neon");
  pc.set_string(orbel::platform::Hive::LocalMachine, key, "path", R"(C:\GOG Games\Neon)");
  pc.set_string(orbel::platform::Hive::LocalMachine, key, "exe", R"(C:\GOG Games\Neon\game.exe)");
  orbel::test::install_fake_game(pc.native(R"(C:\GOG Games\Neon\game.exe)"));
  // Each game ends on its own soon after (running on from a removed folder
  // does it no harm).
  pc.set_env("ORBLN_FAKE_GAME_SECONDS", "0.5");

  int crashed = 0;
  for (int i = 0; i < count; ++i) {
    const Run r = run_invoke(invoke, home.root());
    if (clean(r)) continue;
    ++crashed;
    std::fprintf(stderr, "run %d: %s status %d, answer %s\n%s\n", i + 1, r.hung ? "hung," : "", r.status, r.out.c_str(),
                 r.err.c_str());
  }
  std::printf("launch_store_game then exit: %d runs, %d clean, %d crashed\n", count, count - crashed, crashed);
  return crashed == 0 ? 0 : 1;
}
