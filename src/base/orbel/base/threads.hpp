#pragma once
// Which kind of thread runs the current code, and the debug check that keeps
// blocking work (files, the registry, the credential store) off the UI thread.
//
// The dispatcher marks the UI thread while a UI command runs; the pools mark
// their workers. A UI command that the command table places on the UI thread
// and that must block says why, for the scope that blocks:
//
//   ScopedAllowBlocking allow("settings_get: the table runs it on the UI thread; one small file");
//
// Debug builds abort on blocking work in the UI role without an allowance;
// release builds check nothing.

#include <string_view>

namespace orbel {

enum class ThreadRole { Other, Ui, Task, Blocking };

ThreadRole current_thread_role();

// Gives the current thread `role` for its lifetime, then restores the old one.
class ScopedThreadRole {
 public:
  explicit ScopedThreadRole(ThreadRole role);
  ~ScopedThreadRole();
  ScopedThreadRole(const ScopedThreadRole&) = delete;
  ScopedThreadRole& operator=(const ScopedThreadRole&) = delete;

 private:
  ThreadRole previous_;
};

// Allows blocking work on the UI thread for its lifetime; `why` names the
// reason for the reader of the code.
class ScopedAllowBlocking {
 public:
  explicit ScopedAllowBlocking(std::string_view why);
  ~ScopedAllowBlocking();
  ScopedAllowBlocking(const ScopedAllowBlocking&) = delete;
  ScopedAllowBlocking& operator=(const ScopedAllowBlocking&) = delete;
};

// Called where file, registry or credential work starts. In debug builds, on
// the UI thread without an allowance: reports `what` and aborts (or calls the
// test handler).
#ifdef NDEBUG
inline void assert_blocking_allowed(std::string_view) {}
#else
void assert_blocking_allowed(std::string_view what);
#endif

// Tests of the check itself: a handler instead of the abort; null restores it.
using BlockingViolationHandler = void (*)(std::string_view what);
void set_blocking_violation_handler(BlockingViolationHandler handler);

}  // namespace orbel
