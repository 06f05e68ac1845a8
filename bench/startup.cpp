// The window's start-up against a minimal GTK 3 + WebKitGTK 4.1 window
// (bench_startup_peer, built beside this program) showing the same page from
// the source tree's frontend folder. Each run is timed from the program's
// start to its first screen: for the launcher, its "page ready: ..." line
// (ORBEL_REPORT_PAGE) once the page has left its splash; for the peer, its
// "page ready" once the page has loaded. A second later the resident memory
// of the program and every process it started (the web engine's) is summed;
// then the program is stopped by its id and the run waits for its whole tree
// to be gone. Interleaved rounds with `sync` before each run; medians and the
// median of the per-round ratios. Then the launcher's own stages (its
// "start-up stages" line): when `run` began, GTK was up, the window built and
// shown, the page first asked for a file, the first command came, the page
// was parsed and loaded, and the first screen showed, each the median time
// from the program's start.
//
//   bench_startup [rounds]     (default 5; one untimed start of each first)
//
// Without DISPLAY it starts an Xvfb of its own. The web API is the test web
// site on loopback. Run it under scripts/test-env for a session bus with a
// Secret Service, as a desktop has.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_kit.hpp"
#include "fake_site.hpp"

namespace fs = std::filesystem;
using orbel::bench::Clock;
using orbel::bench::Contender;
using orbel::bench::median_ratio;
using orbel::bench::median_seconds;
using orbel::bench::seconds_since;

namespace {

pid_t spawn(const std::vector<std::string>& argv, int out_fd, int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    fmt::print(stderr, "cannot start {}\n", argv[0]);
    std::exit(1);
  }
  return pid;
}

// The parent of every process, read from /proc.
std::vector<std::pair<pid_t, pid_t>> process_parents() {
  std::vector<std::pair<pid_t, pid_t>> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    out.emplace_back(static_cast<pid_t>(std::stol(name)), ppid);
  }
  return out;
}

// `root` and every process below it.
std::vector<pid_t> process_tree(pid_t root) {
  const auto parents = process_parents();
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, ppid] : parents) {
      if (ppid == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

// Resident KiB of one process; 0 once it is gone.
long resident_kib(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

bool alive(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string line;
  if (!std::getline(in, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

struct Start {
  double seconds = 0;
  double mib = 0;
  std::string ready;
  // The launcher's "start-up stages" line: each stage's end, in ms from the
  // program's start (the start of `run`).
  std::vector<std::pair<std::string, double>> stages;
};

// "start-up stages (ms from the start): gtk=152 window=270 …"
std::vector<std::pair<std::string, double>> read_stages(const std::string& line) {
  std::vector<std::pair<std::string, double>> out;
  std::istringstream words(line.substr(line.find(':') + 1));
  std::string word;
  while (words >> word) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) out.emplace_back(word.substr(0, eq), std::atof(word.c_str() + eq + 1));
  }
  return out;
}

// Starts `argv`, waits for a stderr line beginning with "page ready", sums
// the tree's memory a second later, stops the program and waits for the tree.
Start start_once(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) std::exit(1);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const auto begin = Clock::now();
  const pid_t pid = spawn(argv, null_fd, pipe_fds[1]);
  ::close(pipe_fds[1]);
  ::close(null_fd);

  Start out;
  std::string pending;
  bool ready = false;
  while (!ready) {
    pollfd p{pipe_fds[0], POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) {
      if (seconds_since(begin) > 180) break;
      continue;
    }
    char buf[4096];
    const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (line.starts_with("start-up stages")) out.stages = read_stages(line);
      if (line.starts_with("page ready")) {
        out.seconds = seconds_since(begin);
        out.ready = line;
        ready = true;
        break;
      }
    }
  }
  if (!ready) {
    fmt::print(stderr, "{} showed no first screen\n", argv[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::exit(1);
  }
  // Keeps reading so that the program never blocks on a full pipe.
  std::thread drain([fd = pipe_fds[0]] {
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
  });

  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto tree = process_tree(pid);
  long kib = 0;
  for (pid_t p : tree) kib += resident_kib(p);
  out.mib = static_cast<double>(kib) / 1024.0;

  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The engine's processes end once their parent has; a straggler is killed.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (pid_t p : tree) {
    if (p == pid) continue;
    while (alive(p) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (alive(p)) ::kill(p, SIGKILL);
  }
  drain.join();
  return out;
}

// The launcher's stages, each the median over the rounds of the time from the
// process's start: "main" is the start of `run` (the first screen's time less
// the launcher's own count), the others follow it.
void print_stages(const std::vector<double>& seconds,
                  const std::vector<std::vector<std::pair<std::string, double>>>& runs) {
  std::vector<std::string> names{"main"};
  std::map<std::string, std::vector<double>> at;
  for (std::size_t i = 0; i < runs.size() && i < seconds.size(); ++i) {
    double screen = -1;
    for (const auto& [name, ms] : runs[i]) {
      if (name == "screen") screen = ms;
    }
    if (screen < 0) continue;
    const double main_ms = seconds[i] * 1000.0 - screen;
    at["main"].push_back(main_ms / 1000.0);
    for (const auto& [name, ms] : runs[i]) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      at[name].push_back((main_ms + ms) / 1000.0);
    }
  }
  if (at["main"].empty()) return;
  std::sort(names.begin(), names.end(),
            [&](const auto& a, const auto& b) { return median_seconds(at[a]) < median_seconds(at[b]); });
  fmt::print("  launcher's stages, ms from its start (medians):");
  for (const auto& name : names) fmt::print(" {} {:.0f}", name, median_seconds(at[name]) * 1000.0);
  fmt::print("\n");
}

// An Xvfb of our own on a free display, stopped by its id at the end.
pid_t start_xvfb() {
  for (int n = 90; n < 140; ++n) {
    if (fs::exists(fmt::format("/tmp/.X{}-lock", n)) || fs::exists(fmt::format("/tmp/.X11-unix/X{}", n))) continue;
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = spawn({"/usr/bin/Xvfb", fmt::format(":{}", n), "-nolisten", "tcp", "-screen", "0", "1400x900x24"},
                            null_fd, null_fd);
    ::close(null_fd);
    for (int i = 0; i < 200 && !fs::exists(fmt::format("/tmp/.X11-unix/X{}", n)); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::setenv("DISPLAY", fmt::format(":{}", n).c_str(), 1);
    return pid;
  }
  fmt::print(stderr, "no free display\n");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto work = orbel::bench::private_work_dir("startup");
  fs::create_directories(work / "run");
  fs::permissions(work / "run", fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("ORBEL_REPORT_PAGE", "1", 1);
  pid_t xvfb = 0;
  if (const char* d = std::getenv("DISPLAY"); d == nullptr || *d == '\0') xvfb = start_xvfb();

  orbel::fake::FakeSite site;
  using orbel::fake::Reply;
  site.on("GET", "types", Reply::ok(orbel::Json::array()));
  site.on("GET", "categories", Reply::ok(orbel::Json::array()));
  ::setenv("ORBLN_API_BASE", site.api_base().c_str(), 1);

  const std::string page = "file://" + (fs::path(ORBEL_BENCH_FRONTEND) / "index.html").string();
  const std::vector<std::string> ours{ORBEL_BENCH_LAUNCHER};
  const std::vector<std::string> peer{ORBEL_BENCH_PEER, page};

  // One start of each, untimed: the data folder and the engine's caches made.
  const Start first_ours = start_once(ours);
  start_once(peer);
  fmt::print("launcher first screen: {}\n", first_ours.ready);

  std::vector<double> ours_mib, peer_mib;
  std::vector<std::vector<std::pair<std::string, double>>> ours_stages;
  const auto times = orbel::bench::interleaved({Contender{"launcher",
                                                          [&] {
                                                            const auto s = start_once(ours);
                                                            ours_mib.push_back(s.mib);
                                                            ours_stages.push_back(s.stages);
                                                            return s.seconds;
                                                          }},
                                                Contender{"peer",
                                                          [&] {
                                                            const auto s = start_once(peer);
                                                            peer_mib.push_back(s.mib);
                                                            return s.seconds;
                                                          }}},
                                               rounds);

  fmt::print("start-up to the first screen, {} rounds (medians):\n", rounds);
  fmt::print("  launcher           {:.3f} s  {:.0f} MiB\n", median_seconds(times[0]), median_seconds(ours_mib));
  fmt::print("  minimal window     {:.3f} s  {:.0f} MiB\n", median_seconds(times[1]), median_seconds(peer_mib));
  fmt::print("  ratio              {:.2f}x time  {:.2f}x memory\n", median_ratio(times[0], times[1]),
             median_ratio(ours_mib, peer_mib));
  print_stages(times[0], ours_stages);
  if (xvfb != 0) {
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
