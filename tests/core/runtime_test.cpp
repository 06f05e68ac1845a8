#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "orbel/core/dispatcher.hpp"
#include "orbel/core/runtime.hpp"

using orbel::Json;

TEST(Runtime, BlockingWorkReturnsItsResultOrInternal) {
  orbel::Runtime rt;
  auto ok = rt.run_blocking([]() -> std::expected<int, orbel::CommandError> { return 7; });
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 7);
  auto bad = rt.run_blocking([]() -> std::expected<int, orbel::CommandError> { throw 5; });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "internal");
  EXPECT_TRUE(bad.error().message.ends_with("panicked")) << bad.error().message;
}

TEST(Runtime, FifoMutexServesWaitersInArrivalOrder) {
  orbel::FifoMutex m;
  m.lock();
  std::mutex order_mu;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 5; ++i) {
    waiters.emplace_back([&, i] {
      std::lock_guard held(m);
      std::lock_guard g(order_mu);
      order.push_back(i);
    });
    // The next one starts only once this one has its place in the queue.
    while (m.queued() != static_cast<std::uint64_t>(i + 1)) std::this_thread::yield();
  }
  EXPECT_FALSE(m.try_lock());
  m.unlock();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(m.queued(), 0u);
  EXPECT_TRUE(m.try_lock());
  m.unlock();
}

// Twenty installs queued behind one holder of the install lock must not stop
// other commands, tasks included, from answering.
TEST(Runtime, QueuedInstallsDoNotStarveOtherCommands) {
  orbel::AppState state;
  orbel::Runtime runtime;
  orbel::App app{&state, &runtime, nullptr, nullptr};
  orbel::Dispatcher d(app, orbel::Dispatcher::Bind::Nothing);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> installs_done{0};
  d.bind("install_project", [&](orbel::App& a, const orbel::Args&) -> orbel::CommandResult {
    std::lock_guard lock(a.state->install_lock);
    released.wait();
    ++installs_done;
    return Json(nullptr);
  });
  d.bind("verify_project", [](orbel::App&, const orbel::Args&) -> orbel::CommandResult { return Json("verified"); });
  d.bind("check_updates", [](orbel::App&, const orbel::Args&) -> orbel::CommandResult { return Json("checked"); });

  std::atomic<int> settled{0};
  for (int i = 0; i < 21; ++i) {
    d.invoke("install_project", Json{{"options", Json{{"code", "abcd"}}}}, [&](orbel::Outcome) { ++settled; });
  }
  for (const char* other : {"verify_project", "check_updates"}) {
    std::promise<orbel::Outcome> p;
    auto f = p.get_future();
    d.invoke(other, Json{{"code", "abcd"}}, [&](orbel::Outcome o) { p.set_value(std::move(o)); });
    ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready) << other;
    EXPECT_TRUE(f.get().has_value());
  }
  EXPECT_EQ(installs_done.load(), 0);
  release.set_value();
  while (settled.load() < 21) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(installs_done.load(), 21);
}

// A job handed to a pool whose only idle worker was just woken for another
// job gets a worker of its own: a slow job never holds up a quick one sent
// right after it. Both pools of the runtime are this pool.
TEST(Runtime, QuickJobNeverWaitsBehindASlowOne) {
  struct PoolCase {
    const char* name;
    orbel::ThreadRole role;
  };
  for (const PoolCase& c :
       {PoolCase{"orbel-task", orbel::ThreadRole::Task}, PoolCase{"orbel-blocking", orbel::ThreadRole::Blocking}}) {
    for (int round = 0; round < 100; ++round) {
      std::mutex mu;
      std::vector<std::string> order;
      std::promise<void> quick_done;
      std::shared_future<void> quick = quick_done.get_future().share();
      std::promise<void> slow_done;
      std::promise<void> warmed;
      // Declared last: its workers are joined before the state they use goes.
      orbel::ThreadPool pool(c.name, 8, c.role);
      // Start from exactly one idle worker.
      ASSERT_TRUE(pool.submit([&] { warmed.set_value(); }));
      warmed.get_future().wait();
      while (pool.idle_workers() != 1) std::this_thread::yield();

      ASSERT_TRUE(pool.submit([&] {
        // Waits for the quick job; the bound only keeps a broken pool from
        // hanging the test, the order is what is checked.
        (void)quick.wait_for(std::chrono::seconds(10));
        std::lock_guard g(mu);
        order.push_back("slow");
        slow_done.set_value();
      }));
      ASSERT_TRUE(pool.submit([&] {
        {
          std::lock_guard g(mu);
          order.push_back("quick");
        }
        quick_done.set_value();
      }));
      slow_done.get_future().wait();
      ASSERT_EQ(order, (std::vector<std::string>{"quick", "slow"})) << c.name << ", round " << round;
    }
  }
}

TEST(Runtime, PanicMessageThatIsNotUtf8IsWrittenWithReplacements) {
  orbel::Runtime rt;
  auto bad = rt.run_blocking(
      []() -> std::expected<int, orbel::CommandError> { throw std::runtime_error(std::string("caf\xE9 \xFF", 6)); });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "internal");
  EXPECT_TRUE(bad.error().message.ends_with("panicked with message \"caf\xEF\xBF\xBD \xEF\xBF\xBD\""))
      << bad.error().message;
}
