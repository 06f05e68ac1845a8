#pragma once
// What the benchmarks share: a private home, seconds since a moment, and a
// program run with its output thrown away.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace orbel::bench {

using Clock = std::chrono::steady_clock;

// A fresh folder "orbel-bench-<name>-<pid>" in the temporary folder, with
// HOME, XDG_DATA_HOME and XDG_CONFIG_HOME inside it, so that the data folder
// is the benchmark's own.
inline std::filesystem::path private_work_dir(const char* name) {
  const auto work = std::filesystem::temp_directory_path() / fmt::format("orbel-bench-{}-{}", name, ::getpid());
  std::filesystem::create_directories(work / "home");
  ::setenv("HOME", (work / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  return work;
}

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program (looked up in PATH) with its output thrown away; the seconds
// it took, or exits when it fails.
inline double timed(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  int status = 0;
  const bool ok = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0 &&
                  ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const double took = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) {
    fmt::print(stderr, "{} failed\n", argv[0]);
    std::exit(1);
  }
  return took;
}

}  // namespace orbel::bench
