#pragma once
// A test site, a private data folder, an in-memory credential store and the
// real dispatcher with every handler bound.

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "call_and_wait.hpp"
#include "fake_site.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/platform/credentials.hpp"
#include "orbel/web/api.hpp"

namespace orbel::testing {

using fake::FakeSite;
using fake::Reply;

class RecordingWindow final : public WindowControl {
 public:
  void restore_show_focus() override { ++raised; }
  int raised = 0;
};

class WebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_root_ = std::filesystem::temp_directory_path() /
                 ("orbel-web-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_root_);
    std::filesystem::create_directories(data_root_);
    ::setenv("XDG_DATA_HOME", data_root_.c_str(), 1);
    platform::set_credential_store(platform::make_memory_credential_store());
    auto client = make_api_client(site.api_base(), default_http_options());
    ASSERT_TRUE(client) << client.error();
    state.api = std::move(*client);
  }

  void TearDown() override { std::filesystem::remove_all(data_root_); }

  // Runs a command through the dispatcher and waits for it to settle.
  Outcome call(std::string_view name, Json args = Json::object()) {
    return call_and_wait(dispatcher, name, std::move(args));
  }

  static Json value(const Outcome& o) {
    if (!o) return Json{{"rejected", o.error()}};
    return std::get<Json>(*o);
  }
  static Json error(const Outcome& o) { return o ? Json(nullptr) : o.error(); }

  static void set_lang(const std::string& lang) {
    Settings s = load_settings();
    s.lang = lang;
    ASSERT_TRUE(save_settings(s));
  }
  static void set_token(const std::string& token) { ASSERT_TRUE(save_token(token)); }

  FakeSite site;
  AppState state;
  Runtime runtime;
  RecordingWindow window;
  App app{&state, &runtime, nullptr, &window};
  Dispatcher dispatcher{app};

 private:
  std::filesystem::path data_root_;
};

}  // namespace orbel::testing
