#pragma once
// A private home, data folder and game folder per test, and an application
// handle whose events are kept for inspection.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orbel/base/json.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/runtime.hpp"
#include "orbel/install/installed.hpp"
#include "orbel/platform/opener.hpp"
#include "event_log.hpp"
#include "private_home.hpp"

namespace fs = std::filesystem;
using orbel::Json;

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.emplace("orbel-placement");
    root = home_->root();
    game = root / "game";
    fs::create_directories(game);
    orbel::platform::set_opener(opener);
  }
  void TearDown() override { home_.reset(); }

  static void write(const fs::path& p, std::string_view bytes) { orbel::testing::write_bytes(p, bytes); }
  static std::string read(const fs::path& p) { return orbel::testing::read_bytes(p); }
  fs::path data() const { return root / "data" / "Orbel Launcher"; }

  // Every entry below a folder: files with their bytes, folders as "<dir>".
  static std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const auto rel = fs::relative(e.path(), dir).string();
      out[rel] = e.is_directory() ? "<dir>" : read(e.path());
    }
    return out;
  }

  static orbel::Installed record(std::string code, std::string title, std::string mode = "files") {
    orbel::Installed r;
    r.code = std::move(code);
    r.title = std::move(title);
    r.version = "1.0";
    r.mode = std::move(mode);
    r.channel = "stable";
    return r;
  }

  std::optional<orbel::testing::PrivateHome> home_;
  fs::path root;
  fs::path game;
  orbel::AppState state;
  orbel::Runtime runtime;
  EventLog events;
  std::shared_ptr<orbel::platform::RecordingOpener> opener = orbel::platform::make_recording_opener();
  orbel::App app{&state, &runtime, &events, nullptr};
};
