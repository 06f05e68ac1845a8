#pragma once
// A point in a command where a test may run code of its own (to stop or race
// the command exactly there); nothing runs unless a test set it.
//
//   TestSeam& after_search() { static TestSeam seam; return seam; }
//   ...  after_search().run();
//   void set_after_search_for_tests(std::function<void()> f) { after_search().set(std::move(f)); }

#include <functional>
#include <mutex>
#include <utility>

namespace orbel {

class TestSeam {
 public:
  void set(std::function<void()> hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
  }
  // Runs the hook outside the lock, so that it may set another one.
  void run() {
    std::function<void()> hook;
    {
      std::lock_guard lock(mu_);
      hook = hook_;
    }
    if (hook) hook();
  }

 private:
  std::mutex mu_;
  std::function<void()> hook_;
};

}  // namespace orbel
