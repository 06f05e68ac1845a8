/*
 * Starts other programs with posix_spawn and reads the running ones from /proc. spawn maps the
 * program and working folder with native_path, builds argv and the spawn attributes, and answers a
 * pid. start wraps that pid in a SpawnedChild, whose wait and try_wait share one recorded status
 * under a mutex. start_released and the child's destructor hand the pid to a detached reaping
 * thread instead. start_command_line splits a Windows line, resolves its program in the Windows
 * folders and starts it released, and set_processes replaces the implementation held in the slot.
 */
#include "orbel/platform/processes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "orbel/base/service_slot.hpp"
#include "orbel/base/system_text.hpp"
#include "orbel/base/text.hpp"
#include "orbel/platform/drives.hpp"

extern char** environ;

namespace orbel::platform {
namespace fs = std::filesystem;
namespace {

// Wraps an errno value, or the error number that posix_spawn returns, in the generic category,
// with its text from system_error_text.
ProcessError error_of(int err) {
  auto ec = std::error_code(err, std::generic_category());
  return ProcessError{ec, system_error_text(ec)};
}

// A program ended by a signal reports 128 plus the signal number as its code, so SIGKILL (9) gives
// code 137 and signal 9; a status that shows neither an exit nor a signal gives code 0.
ExitStatus status_of(int raw) {
  if (WIFSIGNALED(raw)) return ExitStatus{128 + WTERMSIG(raw), WTERMSIG(raw)};
  return ExitStatus{WIFEXITED(raw) ? WEXITSTATUS(raw) : 0, 0};
}

// A released child is waited for by a thread of its own, so that it never
// stays a zombie; the thread ends with the child.
void reap_in_background(pid_t pid) {
  // The thread holds only the pid. It retries waitpid after EINTR and stops on any other error,
  // including ECHILD when the child was already reaped elsewhere.
  std::thread([pid] {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

class SpawnedChild final : public Child {
 public:
  explicit SpawnedChild(pid_t pid) : pid_(pid) {}
  ~SpawnedChild() override {
    // The lock makes this check agree with a try_wait running on another thread. With no status
    // recorded, the child was never reaped through this object, so it goes to a background reaper.
    std::lock_guard g(mu_);
    if (!status_) reap_in_background(pid_);
  }
  int pid() const override { return pid_; }

  ExitStatus wait() override {
    // Wait without reaping first, so that try_wait from another thread never
    // blocks behind us; then reap under the lock.
    siginfo_t info{};
    // WNOWAIT leaves the child waitable, so this call blocks outside the lock and the reaping
    // itself is left to try_wait.
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    // Once waitid returns, the child has ended (or is unknown, which try_wait turns into ECHILD),
    // so the loop only yields while another thread holds the lock.
    while (true) {
      if (auto s = try_wait()) return *s;
      std::this_thread::yield();
    }
  }

  std::optional<ExitStatus> try_wait() override {
    std::lock_guard g(mu_);
    if (status_) return status_;
    int raw = 0;
    // WNOHANG answers 0 while the program still runs, so status_ stays empty and none is answered;
    // once a status is recorded, every later call answers it at once.
    pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      status_ = status_of(raw);
    } else if (r < 0 && errno == ECHILD) {
      status_ = ExitStatus{};  // reaped elsewhere: it has ended
    }
    return status_;
  }

 private:
  const pid_t pid_;
  std::mutex mu_;
  std::optional<ExitStatus> status_;
};

std::expected<pid_t, ProcessError> spawn(const SpawnOptions& o) {
  // Relative to our own working folder, as on Windows, not to the child's.
  std::error_code abs_ec;
  // The program is mapped from its Windows form and then made absolute against this process's
  // working folder. posix_spawn does no PATH search, so a child given its own working_dir still
  // finds a relative program. An empty mapping stays empty.
  const fs::path mapped = native_path(o.program.string());
  const fs::path program = mapped.empty() ? mapped : fs::absolute(mapped, abs_ec);
  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), o.args.begin(), o.args.end());
  // argv points into argv_text, so argv_text must live until posix_spawn has run. The list ends
  // with the null pointer that exec needs, and argv[0] is the absolute program path.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  std::string dir;
  if (o.working_dir) {
    // dir keeps the mapped folder alive as a string, so the pointer given to addchdir_np stays
    // valid until posix_spawn performs the action.
    dir = native_path(o.working_dir->string()).string();
    ::posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  }
  // Our own descriptors (sockets, state files) stay ours.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with no blocked signals and every signal at its default action, whatever this
  // process masked or ignored. Process group 0 makes the child the leader of a new group numbered
  // by its own pid.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setpgroup(&attr, 0);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  const int err = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (err != 0) return std::unexpected(error_of(err));
  return pid;
}

// Only the last path component is looked at, and a leading dot does not count: "C:\a.b\setup" and
// ".profile" have no extension, while "setup.exe" has one.
bool has_extension(std::string_view name) {
  auto slash = name.find_last_of("\\/");
  auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = base.rfind('.');
  return dot != std::string_view::npos && dot > 0;
}

// The program of a command line: a path is mapped; a bare name is looked up
// in the Windows folders, as the command interpreter would. Candidates are
// mapped from their Windows text, so that letter case does not matter.
std::expected<fs::path, ProcessError> resolve_program(const std::string& name) {
  // Tries the name as given, then with ".exe" added when it has no extension. Every candidate goes
  // through native_path, so "NOTEPAD" can match a file stored under another letter case.
  auto find = [](const std::string& windows_text) -> std::optional<fs::path> {
    std::error_code ec;
    fs::path p = native_path(windows_text);
    if (fs::is_regular_file(p, ec)) return p;
    if (!has_extension(windows_text)) {
      p = native_path(windows_text + ".exe");
      if (fs::is_regular_file(p, ec)) return p;
    }
    return std::nullopt;
  };
  // A slash, a backslash or a drive colon makes the name a path, which is used without any folder
  // search.
  if (name.find_first_of("\\/:") != std::string::npos) {
    if (auto found = find(name)) return *found;
    return native_path(name);  // let the start report what is wrong
  }
  // A missing or empty SystemRoot falls back to C:\Windows, and System32 is searched before the
  // Windows folder itself. "regedit" tries C:\Windows\System32\regedit, then regedit.exe there,
  // then the same two names in C:\Windows.
  const char* root = std::getenv("SystemRoot");
  const std::string windows = root != nullptr && *root != '\0' ? root : "C:\\Windows";
  for (const std::string& dir : {windows + "\\System32", windows}) {
    if (auto found = find(dir + "\\" + name)) return *found;
  }
  // A bare name found in neither folder fails with ENOENT, and nothing is started.
  return std::unexpected(error_of(ENOENT));
}

class SystemProcesses final : public Processes {
 public:
  std::expected<std::unique_ptr<Child>, ProcessError> start(const SpawnOptions& options) override {
    auto pid = spawn(options);
    if (!pid) return std::unexpected(pid.error());
    return std::make_unique<SpawnedChild>(*pid);
  }

  std::expected<int, ProcessError> start_released(const SpawnOptions& options) override {
    auto pid = spawn(options);
    if (!pid) return std::unexpected(pid.error());
    // A reaper thread owns the pid before it is answered, so the caller must not wait for it.
    reap_in_background(*pid);
    return *pid;
  }

  std::vector<ProcessInfo> list() override {
    std::vector<ProcessInfo> out;
    std::error_code ec;
    // An iterator error ends the walk with whatever was gathered so far. Only entries of /proc
    // whose names are all digits are processes.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      ProcessInfo info;
      info.pid = std::atoi(name.c_str());
      std::error_code lec;
      fs::path exe = fs::read_symlink(it->path() / "exe", lec);
      if (!lec && !exe.empty()) {
        // A program replaced on disk while it runs reads "PATH (deleted)".
        std::string text = exe.string();
        constexpr std::string_view kDeleted = " (deleted)";
        // The suffix is cut only when no file exists under the full text, so a file that really
        // carries " (deleted)" in its name is kept as read.
        if (text.ends_with(kDeleted) && !fs::exists(exe, lec)) {
          exe = fs::path(text.substr(0, text.size() - kDeleted.size()));
        }
        info.name = exe.filename().string();
        info.exe = std::move(exe);
      } else {
        // Without a readable exe link, the name comes from comm, and getline drops its line feed.
        std::ifstream comm(it->path() / "comm");
        std::getline(comm, info.name);
      }
      if (!info.exe && info.name.empty()) continue;  // ended while we looked
      out.push_back(std::move(info));
    }
    return out;
  }

  std::expected<int, ProcessError> start_command_line(std::string_view line,
                                                      const std::optional<fs::path>& working_dir) override {
    auto args = split_command_line(line);
    // An empty line, or an empty quoted program such as "\"\" /S", fails with EINVAL.
    if (args.empty() || args.front().empty()) return std::unexpected(error_of(EINVAL));
    auto program = resolve_program(args.front());
    if (!program) return std::unexpected(program.error());
    SpawnOptions o;
    o.program = *program;
    o.args.assign(args.begin() + 1, args.end());
    o.working_dir = working_dir;
    return start_released(o);
  }
};

std::shared_ptr<Processes> make_system_processes() { return std::make_shared<SystemProcesses>(); }

// The slot starts with the factory of the system implementation, and set_processes replaces what
// it holds.
constinit ServiceSlot<Processes> g_processes{&make_system_processes};

}  // namespace

std::expected<fs::path, ProcessError> current_executable() {
  std::error_code ec;
  // /proc/self/exe resolves to the running binary; a failure, such as no /proc, is answered with
  // its system text.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ProcessError{ec, system_error_text(ec)});
  return exe;
}

// The program name is read by its own plain rule, then the remaining arguments with backslash and
// quote handling. An empty line gives no arguments, and a line holding only a program gives one.
std::vector<std::string> split_command_line(std::string_view s) {
  std::vector<std::string> out;
  const std::size_t n = s.size();
  if (n == 0) return out;
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };

  // The program name: quoted (no escapes inside) or up to the first blank.
  std::string program;
  // An unclosed quote runs the name to the end of the line, and backslashes inside the name are
  // kept as they are.
  if (s[0] == '"') {
    for (i = 1; i < n && s[i] != '"'; ++i) program += s[i];
    if (i < n) ++i;
  } else {
    for (; i < n && !blank(s[i]); ++i) program += s[i];
  }
  out.push_back(std::move(program));
  while (i < n && blank(s[i])) ++i;

  std::string cur;
  // started lets a pair of quotes standing alone produce an empty argument: `p a "" b` gives p, a,
  // an empty string and b.
  bool started = false;
  int quotes = 0;  // odd: inside quotes
  std::size_t backslashes = 0;
  while (i < n) {
    const char c = s[i];
    if (blank(c) && quotes == 0) {
      if (started) out.push_back(std::move(cur));
      cur.clear();
      started = false;
      backslashes = 0;
      ++i;
      continue;
    }
    started = true;
    // Backslashes are appended at once and counted; only a quote right after them decides how many
    // stay.
    if (c == '\\') {
      cur += c;
      ++backslashes;
      ++i;
      continue;
    }
    if (c == '"') {
      // cur already holds every backslash of the run, so dropping half of them leaves n of 2n;
      // with 2n+1, one more is dropped for the escaped quote. For example, `a\\\"` (three
      // backslashes, then a quote) gives `a\"`.
      if (backslashes % 2 == 0) {
        cur.resize(cur.size() - backslashes / 2);
        ++quotes;
      } else {
        cur.resize(cur.size() - backslashes / 2 - 1);
        cur += '"';
      }
      backslashes = 0;
      ++i;
      // A run of quotes: every third one is literal.
      while (i < n && s[i] == '"') {
        // Each further quote in a run advances the count, and reaching 3 adds a literal quote and
        // leaves quoting. So inside quotes (count 1), a doubled quote gives a literal quote and
        // ends quoting, and `"""` outside quotes gives a single `"`.
        if (++quotes == 3) {
          cur += '"';
          quotes = 0;
        }
        ++i;
      }
      // A run that stops at 2 is a quote that opened and then closed, so quoting is left.
      if (quotes == 2) quotes = 0;
      continue;
    }
    cur += c;
    backslashes = 0;
    ++i;
  }
  // The last argument has no blank after it and is pushed here; trailing blanks add nothing.
  if (started) out.push_back(std::move(cur));
  return out;
}

Processes& processes() { return g_processes.get(); }

void set_processes(std::shared_ptr<Processes> p) { g_processes.set(std::move(p)); }

}  // namespace orbel::platform
