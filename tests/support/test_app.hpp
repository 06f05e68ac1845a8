#pragma once
// One application as the window runs it, private to one test: a home of its
// own (data folder, Downloads, the emulated Windows machine), the memory
// credential store, a recording opener, the state, the runtime, an event log,
// the application handle and the real dispatcher with every bound handler.
//
//   class Stores : public ::testing::Test {
//    protected:
//     orbel::testing::TestApp app;
//   };
//   TEST_F(Stores, X) {
//     write_bytes(app.windows() / "registry.reg", "...");
//     auto r = app.call("store_games");
//     ASSERT_TRUE(r) << r.error().dump();
//     EXPECT_EQ((*r)["games"].size(), 2u);
//     EXPECT_EQ(app.events.payloads("orbel://game").size(), 0u);
//   }
//
// A suite with a test site declares the site before the TestApp and calls
// connect() (test_app_site.hpp), so the client's connections close first.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "call_and_wait.hpp"
#include "event_log.hpp"
#include "orbel/base/json.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/runtime.hpp"
#include "orbel/platform/credentials.hpp"
#include "orbel/platform/opener.hpp"
#include "private_home.hpp"

namespace orbel::testing {

// A call as a test reads it: the JSON answer, or the rejection (an error
// object {code, message[, details]} or the plain text of an argument error).
// A type of its own, so that the helpers below are found without a using.
struct CallResult : std::expected<Json, Json> {
  using std::expected<Json, Json>::expected;
};

// The answer; a rejection reads as {"rejected": …}, so that a comparison that
// fails shows why.
inline Json value(const CallResult& r) { return r ? *r : Json{{"rejected", r.error()}}; }

// The rejection; null when the call was answered.
inline Json rejection(const CallResult& r) { return r ? Json(nullptr) : r.error(); }

// "" when answered; the error object's code; else the rejection as JSON text.
inline std::string code_of(const CallResult& r) {
  if (r) return "";
  if (r.error().is_object() && r.error().contains("code")) return r.error()["code"].get<std::string>();
  return r.error().dump();
}

// The JSON form of a dispatcher outcome; a raw bytes answer fails the test.
inline CallResult json_result(Outcome o) {
  if (!o) return std::unexpected(std::move(o.error()));
  if (auto* json = std::get_if<Json>(&*o)) return std::move(*json);
  ADD_FAILURE() << "the command answered raw bytes";
  return std::unexpected(Json("raw bytes"));
}

class RecordingWindow final : public WindowControl {
 public:
  void restore_show_focus() override { ++raised_; }
  int raised() const { return raised_.load(); }

 private:
  std::atomic<int> raised_{0};
};

class TestApp {
  // First, so that it is set up before anything reads the environment and
  // removed after everything else is gone.
  PrivateHome home_;

 public:
  // A call that has not settled by then fails the test and ends the program:
  // some tests look for exactly that fault, and a hung run tells nothing.
  static constexpr std::chrono::seconds kCallLimit{120};

  explicit TestApp(std::string_view prefix = "orbel-test") : home_(prefix) {
    // The emulated machine is the default one inside this data folder.
    ::unsetenv("ORBLN_WINDOWS_ROOT");
    platform::set_credential_store(platform::make_memory_credential_store());
    platform::set_opener(opener);
  }
  // Game watchers still waiting on a game leave the App alone from here on.
  ~TestApp() { state.gate->close(); }
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  // ---- folders ----
  // The test's own temporary folder, removed with everything in it.
  const std::filesystem::path& root() const { return home_.root(); }
  std::filesystem::path home() const { return root() / "home"; }
  // The program's data folder (created by the first command that needs it).
  std::filesystem::path data() const { return home_.data(); }
  // The emulated Windows machine: "registry.reg" and the drive folders.
  std::filesystem::path windows() const { return data() / "windows"; }
  // A folder of its own below root(), outside the data folder (a game
  // folder, a tree to archive); created.
  std::filesystem::path scratch(std::string_view name) const {
    auto p = root() / "scratch" / name;
    std::filesystem::create_directories(p);
    return p;
  }

  // ---- commands ----
  // Runs a command through the dispatcher and waits for it to settle. A raw
  // bytes answer fails the test: use call_raw for the picture commands.
  CallResult call(std::string_view name, Json args = Json::object()) {
    return json_result(call_raw(name, std::move(args)));
  }
  // The dispatcher's own outcome (raw bytes answers, raw payloads).
  Outcome call_raw(std::string_view name, Payload payload) {
    auto o = call_and_wait_for(dispatcher, name, std::move(payload), kCallLimit);
    if (!o) {
      ADD_FAILURE() << name << " did not settle within " << kCallLimit.count() << " s";
      std::fflush(nullptr);
      std::_Exit(1);
    }
    return std::move(*o);
  }

  // Functions that take the application handle take the TestApp.
  operator App&() { return handle; }

  std::shared_ptr<platform::RecordingOpener> opener = platform::make_recording_opener();
  EventLog events;
  RecordingWindow window;
  AppState state;
  Runtime runtime;
  App handle{&state, &runtime, &events, &window};
  Dispatcher dispatcher{handle};
};

}  // namespace orbel::testing
