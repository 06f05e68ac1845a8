/*
 * Tracks, per thread, whether it is the UI thread and whether blocking is allowed there, so that
 * debug builds can catch blocking work on that thread. The role and the allowance count are
 * thread_local and nest through the scoped guards. The violation handler is one process-wide
 * atomic.
 */
#include "orbel/base/threads.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace orbel {
namespace {

thread_local ThreadRole t_role = ThreadRole::Other;
thread_local int t_allowances = 0;
std::atomic<BlockingViolationHandler> g_handler{nullptr};

}  // namespace

ThreadRole current_thread_role() { return t_role; }

ScopedThreadRole::ScopedThreadRole(ThreadRole role) : previous_(t_role) { t_role = role; }
ScopedThreadRole::~ScopedThreadRole() { t_role = previous_; }

// A counter rather than a flag lets allowances nest; the reason text is not kept.
ScopedAllowBlocking::ScopedAllowBlocking(std::string_view) { ++t_allowances; }
ScopedAllowBlocking::~ScopedAllowBlocking() { --t_allowances; }

void set_blocking_violation_handler(BlockingViolationHandler handler) { g_handler = handler; }

#ifndef NDEBUG
void assert_blocking_allowed(std::string_view what) {
  if (t_role != ThreadRole::Ui || t_allowances > 0) return;
  if (auto handler = g_handler.load()) {
    handler(what);
    return;
  }
  std::fprintf(stderr,
               "blocking work on the UI thread: %.*s\n"
               "Move it to the blocking pool, or wrap it in ScopedAllowBlocking with the reason.\n",
               static_cast<int>(what.size()), what.data());
  std::abort();
}
#endif

}  // namespace orbel
