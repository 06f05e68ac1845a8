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

#include "orbel/core/error.hpp"

namespace orbel {

class ThreadPool {
 public:
  ThreadPool(std::string name, std::size_t max_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // False once the pool is shutting down; the job is then dropped.
  bool submit(std::function<void()> job);
  void shutdown();

 private:
  void worker();

  std::string name_;
  std::size_t max_threads_;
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

  // Starts a task; its handle is not kept.
  void spawn(std::function<void()> task);

  // Runs `body` on the blocking pool and waits for it. A body that throws, or
  // that never ran because the runtime stopped, gives `internal`.
  template <class F>
  auto run_blocking(F&& body) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    const std::uint64_t id = ++next_task_id_;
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
    } catch (const std::exception& ex) {
      return std::unexpected(command_error_owned(
          err::internal, fmt::format("task {} panicked with message {}", id, Json(std::string(ex.what())).dump())));
    } catch (...) {
      return std::unexpected(command_error_owned(err::internal, fmt::format("task {} panicked", id)));
    }
  }

  void shutdown();

 private:
  std::atomic<std::uint64_t> next_task_id_{0};
  ThreadPool tasks_;
  ThreadPool blocking_;
};

}  // namespace orbel
