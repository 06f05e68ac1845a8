// Closing the window while installs wait their turn.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "test_app.hpp"

using orbel::Json;
using orbel::testing::TestApp;

namespace {

bool flag_of(TestApp& app, const std::string& code, bool* value) {
  std::lock_guard g(app.state.cancels.mu);
  auto it = app.state.cancels.value.find(code);
  if (it == app.state.cancels.value.end()) return false;
  *value = it->second->load();
  return true;
}

}  // namespace

// The shutdown raises every cancel flag before it waits for the pools; an
// install whose turn comes afterwards answers `cancelled` and does nothing
// (not even its first progress event, let alone a request to the site).
TEST(Shutdown, AQueuedInstallAnswersCancelledAndNeverStarts) {
  TestApp app;
  app.state.install_lock.lock();  // an earlier install holds the turn
  std::promise<orbel::Outcome> answered;
  app.dispatcher.invoke("install_project", Json{{"options", {{"code", "abcd"}, {"accept_terms", true}}}},
                        [&](orbel::Outcome o) { answered.set_value(std::move(o)); });
  bool raised = false;
  while (!flag_of(app, "abcd", &raised)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(raised);

  // The window closes: shutdown waits for the queued task, so it runs apart.
  std::thread closing([&] { app.runtime.shutdown(); });
  while (!(flag_of(app, "abcd", &raised) && raised)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  app.state.install_lock.unlock();
  closing.join();

  auto outcome = answered.get_future().get();
  auto result = orbel::testing::json_result(std::move(outcome));
  EXPECT_EQ(orbel::testing::code_of(result), "cancelled");
  EXPECT_TRUE(app.events.phases("abcd").empty());
}
