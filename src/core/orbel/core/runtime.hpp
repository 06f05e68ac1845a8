#pragma once
// The runtime of task commands.
//
// Task commands run on the task pool; their file, archive, registry, process
// and picture work runs on the separate blocking pool. Both pools grow a thread
// when every worker is busy, so a task that waits (for the install lock, for
// its blocking work, for the network) only ever holds its own thread and can
// never starve another command.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "orbel/base/threads.hpp"
#include "orbel/core/error.hpp"

namespace orbel {

// A fresh number for a task, shared by every runtime of the process; the
// failure texts name tasks by it.
std::uint64_t next_task_id();

// What a task that threw answers: `internal` with "task N panicked with
// message \"…\"" (or "task N panicked" for something that is no exception
// object).
CommandError task_panic_error(std::uint64_t id, std::exception_ptr thrown);

class ThreadPool {
 public:
  // `role` is given to every worker thread (see orbel/base/threads.hpp).
  ThreadPool(std::string name, std::size_t max_threads, ThreadRole role);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // False once the pool is shutting down; the job is then dropped.
  bool submit(std::function<void()> job);
  void shutdown();
  // Workers waiting for a job, woken ones included until they take it (tests
  // use it to start from one idle worker without sleeping).
  std::size_t idle_workers();

 private:
  void worker();

  std::string name_;
  std::size_t max_threads_;
  ThreadRole role_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// A mutex whose waiters are served in arrival order; held across a whole
// install or removal.
class FifoMutex {
 public:
  void lock();
  void unlock();
  bool try_lock();
  // Threads waiting their turn behind the holder (tests use it to line
  // waiters up without sleeping).
  std::uint64_t queued() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

class Runtime {
 public:
  Runtime();
  ~Runtime();

  // Starts a task; its handle is not kept. Dropped once shutting down.
  void spawn(std::function<void()> task);

  // Runs `body` on the blocking pool and waits for it. A body that throws, or
  // that never ran because the runtime stopped, gives `internal`.
  template <class F>
  auto run_blocking(F&& body) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    const std::uint64_t id = next_task_id();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    const bool queued = blocking_.submit([promise, fn = std::forward<F>(body)]() mutable {
      try {
        promise->set_value(fn());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    if (!queued) return std::unexpected(command_error_owned(err::internal, fmt::format("task {} was cancelled", id)));
    try {
      return future.get();
    } catch (const std::future_error&) {
      return std::unexpected(command_error_owned(err::internal, fmt::format("task {} was cancelled", id)));
    } catch (...) {
      return std::unexpected(task_panic_error(id, std::current_exception()));
    }
  }

  // Runs `hook` first thing in `shutdown` (the command layer sets every
  // install's cancel flag there). Gives a number for `remove_shutdown_hook`.
  std::uint64_t add_shutdown_hook(std::function<void()> hook);
  void remove_shutdown_hook(std::uint64_t number);

  // Runs the hooks, then stops both pools: queued work still runs, new work
  // is refused, and every worker is joined.
  void shutdown();
  bool stopping() const { return stopping_.load(); }

 private:
  std::atomic<bool> stopping_{false};
  std::mutex hooks_mu_;
  std::uint64_t next_hook_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> hooks_;
  ThreadPool tasks_;
  ThreadPool blocking_;
};

}  // namespace orbel
