#include "orbel/core/runtime.hpp"

#include <pthread.h>

#include "orbel/base/utf8.hpp"

namespace orbel {

std::uint64_t next_task_id() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

CommandError task_panic_error(std::uint64_t id, std::exception_ptr thrown) {
  try {
    std::rethrow_exception(std::move(thrown));
  } catch (const std::exception& ex) {
    return command_error_owned(
        err::internal, fmt::format("task {} panicked with message {}", id, dump_compact(Json(utf8_lossy(ex.what())))));
  } catch (...) {
  }
  return command_error_owned(err::internal, fmt::format("task {} panicked", id));
}

ThreadPool::ThreadPool(std::string name, std::size_t max_threads, ThreadRole role)
    : name_(std::move(name)), max_threads_(max_threads), role_(role) {}

ThreadPool::~ThreadPool() { shutdown(); }

bool ThreadPool::submit(std::function<void()> job) {
  std::unique_lock lock(mu_);
  if (stopping_) return false;
  jobs_.push_back(std::move(job));
  // Each queued job claims one idle worker. A woken worker counts as idle
  // until it runs, so comparing the queue with the idle count (rather than
  // asking whether anyone is idle) keeps a second job from waiting behind the
  // first one's worker.
  if (jobs_.size() > idle_ && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { worker(); });
  } else {
    cv_.notify_one();
  }
  return true;
}

std::size_t ThreadPool::idle_workers() {
  std::lock_guard lock(mu_);
  return idle_;
}

void ThreadPool::worker() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  const ScopedThreadRole role(role_);
  std::unique_lock lock(mu_);
  for (;;) {
    while (jobs_.empty() && !stopping_) {
      ++idle_;
      cv_.wait(lock);
      --idle_;
    }
    if (jobs_.empty()) return;  // stopping and nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
}

void ThreadPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
}

void FifoMutex::lock() {
  std::unique_lock lock(mu_);
  const std::uint64_t ticket = next_++;
  cv_.wait(lock, [&] { return serving_ == ticket; });
}

bool FifoMutex::try_lock() {
  std::lock_guard lock(mu_);
  if (serving_ != next_) return false;
  ++next_;
  return true;
}

std::uint64_t FifoMutex::queued() const {
  std::lock_guard lock(mu_);
  // Tickets not yet done, less the one being served (held or waking).
  return next_ - serving_ > 0 ? next_ - serving_ - 1 : 0;
}

void FifoMutex::unlock() {
  {
    std::lock_guard lock(mu_);
    ++serving_;
  }
  cv_.notify_all();
}

Runtime::Runtime()
    : tasks_("orbel-task", 512, ThreadRole::Task), blocking_("orbel-blocking", 512, ThreadRole::Blocking) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { tasks_.submit(std::move(task)); }

std::uint64_t Runtime::add_shutdown_hook(std::function<void()> hook) {
  std::lock_guard g(hooks_mu_);
  hooks_.emplace_back(++next_hook_, std::move(hook));
  return next_hook_;
}

void Runtime::remove_shutdown_hook(std::uint64_t number) {
  std::lock_guard g(hooks_mu_);
  std::erase_if(hooks_, [&](const auto& h) { return h.first == number; });
}

void Runtime::shutdown() {
  // Cancels first: a queued install must not start after the window is gone,
  // and joining the pools waits for whatever still runs.
  if (!stopping_.exchange(true)) {
    std::vector<std::function<void()>> hooks;
    {
      std::lock_guard g(hooks_mu_);
      for (const auto& [number, hook] : hooks_) hooks.push_back(hook);
    }
    for (const auto& hook : hooks) hook();
  }
  tasks_.shutdown();
  blocking_.shutdown();
}

}  // namespace orbel
