#pragma once
// Starting other programs and looking at the running ones.
//
// Programs start without a shell (posix_spawn), with a working folder of the
// caller's choice, the launcher's environment and standard handles, in a
// process group of their own. A kept child is waited for by its owner (a
// watcher thread); a released one is reaped in the background, so no child
// is ever left a zombie.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orbel::platform {

struct ProcessError {
  std::error_code code;
  std::string message;  // the French words of system_error_text, "accès refusé (os error 13)"
};

struct ExitStatus {
  int code = 0;    // exit code when the program exited
  int signal = 0;  // the signal that ended it, else 0
};

struct SpawnOptions {
  // A Windows path ("C:\Games\GTA5\GTA5.exe") or a native one; both go
  // through native_path.
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program name
  // None: the launcher's own working folder. Mapped like `program`.
  std::optional<std::filesystem::path> working_dir;
};

// A started program that its owner keeps.
class Child {
 public:
  // Dropping a child that was not waited for releases it.
  virtual ~Child() = default;
  virtual int pid() const = 0;
  // Blocks until the program ends (meant for a watcher thread); later calls
  // answer the same status at once.
  virtual ExitStatus wait() = 0;
  // The status when the program has ended, else none; never blocks.
  virtual std::optional<ExitStatus> try_wait() = 0;
};

struct ProcessInfo {
  int pid = 0;
  // Full path of the executable (/proc/PID/exe); none when it cannot be read
  // (another user's process, a kernel thread).
  std::optional<std::filesystem::path> exe;
  // The executable's file name, else the kernel's (possibly shortened) name.
  std::string name;
};

class Processes {
 public:
  virtual ~Processes() = default;
  virtual std::expected<std::unique_ptr<Child>, ProcessError> start(const SpawnOptions& options) = 0;
  // Starts the program and releases it at once; answers its process id.
  virtual std::expected<int, ProcessError> start_released(const SpawnOptions& options) = 0;
  // The running processes, each with its executable path where readable.
  virtual std::vector<ProcessInfo> list() = 0;
  // Starts a Windows command line ("\"C:\Program Files\X\unins000.exe\" /S")
  // without any shell: the line is split by the Windows rules, the program
  // (a path, or a bare name looked up in %SystemRoot%\System32 and
  // %SystemRoot%, ".exe" added when it has no extension) is mapped to a native
  // path and started released with the other arguments.
  virtual std::expected<int, ProcessError> start_command_line(
      std::string_view line, const std::optional<std::filesystem::path>& working_dir = std::nullopt) = 0;
};

// The process-wide implementation (the system's unless a test installed
// another); an installed one lives until the process ends.
Processes& processes();
void set_processes(std::shared_ptr<Processes> p);

// The full path of the running program.
std::expected<std::filesystem::path, ProcessError> current_executable();

// Splits a Windows command line into arguments the way Windows programs
// receive them: the program name ends at the first blank unless quoted (no
// escapes in it); after it, blanks separate arguments outside quotes, 2n
// backslashes before a quote give n backslashes and the quote opens or closes
// quoting, 2n+1 give n backslashes and a literal quote, other backslashes are
// literal, and inside quotes a doubled quote gives a literal quote.
std::vector<std::string> split_command_line(std::string_view line);

}  // namespace orbel::platform
