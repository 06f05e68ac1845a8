#pragma once
// What the benchmarks share: a private home, seconds since a moment, a
// program run with its output thrown away (with its peak resident size),
// our own resident size and peak, and rounds that run ours and the peers in
// turn (`sync` before each run) and report medians and the median of the
// per-round ratios.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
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

// One run of a program: its seconds and its peak resident size.
struct Run {
  double seconds = 0;
  double peak_mib = 0;
};

// A size field ("VmRSS", "VmHWM") of a /proc status file, in MiB (0 once
// the process is gone).
inline double status_mib(const std::string& status, const char* field) {
  std::FILE* f = std::fopen(status.c_str(), "r");
  if (f == nullptr) return 0;
  char line[256];
  double kib = 0;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') kib = std::strtod(line + n + 1, nullptr);
  std::fclose(f);
  return kib / 1024;
}

// Runs a program (looked up in PATH) with its output thrown away; its
// seconds and peak resident size, or exits when it fails. The peak is read
// from /proc every few milliseconds while it runs (the kernel's own figure
// for a child started by vfork counts the parent's peak too).
inline Run run_measured(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  int status = 0;
  double peak = 0;
  bool ok = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  while (ok) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) ok = false;
    peak = std::max(peak, status_mib(fmt::format("/proc/{}/status", pid), "VmHWM"));
    ::usleep(2000);
  }
  ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const double took = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) {
    fmt::print(stderr, "{} failed\n", argv[0]);
    std::exit(1);
  }
  return {took, peak};
}

// Runs a program as run_measured does; the seconds it took.
inline double timed(const std::vector<std::string>& argv) { return run_measured(argv).seconds; }

// This process's resident size and its peak, in MiB.
inline double resident_mib() { return status_mib("/proc/self/status", "VmRSS"); }
inline double peak_resident_mib() { return status_mib("/proc/self/status", "VmHWM"); }

// Starts the peak resident size afresh from the current size.
inline void reset_peak_resident() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

inline double median_seconds(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// One runner of a round: prepares what it needs untimed, and gives the
// seconds of the part that counts.
struct Contender {
  std::string name;
  std::function<double()> run;
};

// The seconds of every contender in every round, by contender. Each round
// runs them all, starting one further along each time, with dirty pages
// written out (`sync`) before each run so that no one pays for another's.
inline std::vector<std::vector<double>> interleaved(const std::vector<Contender>& contenders, int rounds) {
  std::vector<std::vector<double>> times(contenders.size());
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(r)) % contenders.size();
      ::sync();
      times[i].push_back(contenders[i].run());
    }
  }
  return times;
}

// The median of ours[r] / theirs[r] over the rounds.
inline double median_ratio(const std::vector<double>& ours, const std::vector<double>& theirs) {
  std::vector<double> ratios;
  for (std::size_t r = 0; r < std::min(ours.size(), theirs.size()); ++r) ratios.push_back(ours[r] / theirs[r]);
  return median_seconds(ratios);
}

// Element-wise sum of per-round times.
inline std::vector<double> summed(const std::vector<std::vector<double>>& parts) {
  std::vector<double> out;
  for (const auto& p : parts) {
    if (out.size() < p.size()) out.resize(p.size(), 0.0);
    for (std::size_t r = 0; r < p.size(); ++r) out[r] += p[r];
  }
  return out;
}

// Element-wise minimum of per-round times.
inline std::vector<double> fastest(const std::vector<std::vector<double>>& parts) {
  std::vector<double> out;
  for (const auto& p : parts) {
    if (out.empty()) out = p;
    for (std::size_t r = 0; r < std::min(out.size(), p.size()); ++r) out[r] = std::min(out[r], p[r]);
  }
  return out;
}

// "name   median s   MiB/s   ratio" for one line of a table; the ratio is
// ours against this line's times (median of the per-round ratios).
inline void print_line(const std::string& name, const std::vector<double>& times, double mib,
                       const std::vector<double>* ours = nullptr) {
  const double m = median_seconds(times);
  std::string ratio;
  if (ours != nullptr) ratio = fmt::format("  ours/this {:.2f}x", median_ratio(*ours, times));
  fmt::print("  {:<44} {:8.3f} s  {:8.1f} MiB/s{}\n", name, m, m > 0 ? mib / m : 0.0, ratio);
}

// A text as a registry export ("Windows Registry Editor Version 5.00")
// writes a string value: quoted, with "\\" and "\"" escaped.
inline std::string reg_export_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The machine's load averages over 1, 5 and 15 minutes, for the report of a
// run on a shared machine.
inline std::string load_average() {
  double load[3] = {};
  return ::getloadavg(load, 3) == 3 ? fmt::format("{:.1f} {:.1f} {:.1f}", load[0], load[1], load[2]) : "?";
}

}  // namespace orbel::bench
