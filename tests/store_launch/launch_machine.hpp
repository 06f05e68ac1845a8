#pragma once
// A Windows machine for the store-launch tests: store games whose
// executables are fake-game copies that record each start, short watcher
// timings, and waits on the events and records.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fake_game.hpp"
#include "orbel/library/stores/launch/store_launch.hpp"
#include "test_app.hpp"
#include "windows_machine.hpp"

namespace orbel::testing {

inline constexpr const char* kGogGames = R"(SOFTWARE\WOW6432Node\GOG.com\Games)";

// Short timings: polls of 0.1 s and 0.3 s, three misses, a 2 s limit and a
// 0.6 s grace, so a session of a game that runs T seconds is about
// T + 0.9 - 0.6 seconds, whole seconds kept.
inline StoreWatchTimings short_timings() {
  StoreWatchTimings t;
  t.give_up = std::chrono::milliseconds(2000);
  t.wait_poll = std::chrono::milliseconds(100);
  t.watch_poll = std::chrono::milliseconds(300);
  t.misses = 3;
  t.grace = std::chrono::milliseconds(600);
  return t;
}

class LaunchMachine {
 public:
  explicit LaunchMachine(const char* name) : app(name), pc(app.windows()) {
    set_store_watch_timings_for_tests(short_timings());
    record = app.root() / "starts.jsonl";
    pc.set_env("ORBLN_FAKE_GAME_RECORD", record.string());
  }
  ~LaunchMachine() {
    // Let every watcher of this machine end before its App goes.
    wait_until([&] { return store_running_ids().empty(); }, std::chrono::seconds(10));
    set_store_watch_timings_for_tests(StoreWatchTimings{});
  }

  // A GOG game whose executable is a fake-game copy in its install folder.
  void gog_game(std::string_view gog_id, std::string_view name, std::string_view folder,
                std::string_view exe_name = "game.exe") const {
    const std::string key = std::string(kGogGames) + "\\" + std::string(gog_id);
    const std::string exe = std::string(folder) + "\\" + std::string(exe_name);
    pc.set_string(platform::Hive::LocalMachine, key, "gameName", name);
    pc.set_string(platform::Hive::LocalMachine, key, "path", folder);
    pc.set_string(platform::Hive::LocalMachine, key, "exe", exe);
    fake_exe(exe);
  }

  void fake_exe(std::string_view windows_path) const { orbel::test::install_fake_game(pc.native(windows_path)); }

  std::vector<std::string> store_running_ids() {
    const auto r = app.call("store_running");
    std::vector<std::string> ids;
    if (r) {
      for (const auto& id : *r) ids.push_back(id.get<std::string>());
    }
    return ids;
  }

  // The end events so far.
  std::vector<Json> ends() const {
    std::vector<Json> out;
    for (const auto& p : app.events.payloads("orbel://store-game")) {
      if (p["running"] == false) out.push_back(p);
    }
    return out;
  }

  std::vector<nlohmann::json> starts() const { return orbel::test::fake_game_records(record); }

  static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  TestApp app;
  WindowsMachine pc;
  std::filesystem::path record;
};

}  // namespace orbel::testing
