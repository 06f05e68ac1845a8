#pragma once
// What the launch tests share: fake-game's environment and waiting for what
// a game or a watcher does on its own time.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fake_game.hpp"
#include "test_app.hpp"

namespace orbel::testing {

// Waits until `done()` holds; false when it still does not after `limit`.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline std::string message_of(const CallResult& r) { return r ? "" : r.error().value("message", ""); }

// fake-game records each start in a file of the test's and runs for the
// time asked; both variables go when the test ends.
class FakeGameRuns {
 public:
  explicit FakeGameRuns(std::filesystem::path record) : record_(std::move(record)) {
    ::setenv("ORBLN_FAKE_GAME_RECORD", record_.c_str(), 1);
    run_for("0");
  }
  ~FakeGameRuns() {
    ::unsetenv("ORBLN_FAKE_GAME_RECORD");
    ::unsetenv("ORBLN_FAKE_GAME_SECONDS");
  }
  FakeGameRuns(const FakeGameRuns&) = delete;
  FakeGameRuns& operator=(const FakeGameRuns&) = delete;

  void run_for(const char* seconds) { ::setenv("ORBLN_FAKE_GAME_SECONDS", seconds, 1); }

  // The starts so far, each {"exe","cwd","args"}.
  std::vector<nlohmann::json> starts() const { return orbel::test::fake_game_records(record_); }
  // Waits for `count` starts (a game writes its line as soon as it runs).
  std::vector<nlohmann::json> starts(std::size_t count) const {
    eventually([&] { return starts().size() >= count; });
    return starts();
  }

 private:
  std::filesystem::path record_;
};

}  // namespace orbel::testing
