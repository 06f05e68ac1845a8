#pragma once
// A private data folder, an in-memory credential store, the test web site and
// an application handle whose events are recorded with their arrival time.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fake_site.hpp"
#include "orbel/base/files.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/runtime.hpp"
#include "orbel/core/services.hpp"
#include "orbel/platform/credentials.hpp"
#include "orbel/web/api.hpp"

namespace orbel::testing {

namespace fs = std::filesystem;
using fake::FakeSite;
using fake::Reply;

struct Event {
  std::string name;
  Json payload;
  std::chrono::steady_clock::time_point at;
};

class RecordingSink final : public EventSink {
 public:
  void deliver(std::string_view name, const std::string& payload) override {
    Event e{std::string(name), *parse_json(payload), std::chrono::steady_clock::now()};
    std::function<void(const Event&)> hook;
    {
      std::lock_guard g(mu_);
      events_.push_back(e);
      hook = hook_;
    }
    if (hook) hook(e);
  }
  std::vector<Event> events() const {
    std::lock_guard g(mu_);
    return events_;
  }
  void on_event(std::function<void(const Event&)> hook) {
    std::lock_guard g(mu_);
    hook_ = std::move(hook);
  }

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::function<void(const Event&)> hook_;
};

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("orbel-download-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    platform::set_credential_store(platform::make_memory_credential_store());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path scratch(std::string_view name) {
    fs::path p = root_ / "scratch" / name;
    fs::create_directories(p);
    return p;
  }
  static void write(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string read(const fs::path& p) {
    auto bytes = read_file(p);
    return bytes ? *bytes : std::string("<unreadable>");
  }

  fs::path root_;
};

// `n` bytes that differ from one position to the next.
inline std::string archive_bytes(std::size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

}  // namespace orbel::testing
