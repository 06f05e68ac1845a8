#pragma once
// A private home, data folder and game folder per test, and a builder for the
// unpacked archive the layout step finds in its work folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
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

class Stage : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.emplace("orbel-layout");
    root = home_->root();
    game = root / "game";
    fs::create_directories(game);
    orbel::platform::set_opener(opener);
  }
  void TearDown() override { home_.reset(); }

  // The work folder of `code`, filled from entries: "a/b.txt" is a file whose
  // bytes are its own path, "a/" an empty folder, "x -> /target" a link.
  fs::path stage(std::string_view code, const std::vector<std::string>& entries) {
    const fs::path work = root / "staging" / code;
    fs::create_directories(work);
    for (const auto& e : entries) {
      if (const auto arrow = e.find(" -> "); arrow != std::string::npos) {
        const fs::path link = work / e.substr(0, arrow);
        fs::create_directories(link.parent_path());
        fs::create_symlink(e.substr(arrow + 4), link);
      } else if (e.ends_with('/')) {
        fs::create_directories(work / e);
      } else {
        write(work / e, e);
      }
    }
    return work;
  }

  static void write(const fs::path& p, std::string_view bytes) { orbel::testing::write_bytes(p, bytes); }
  static std::string read(const fs::path& p) { return orbel::testing::read_bytes(p); }

  static orbel::Installed record(std::string code, std::string title, std::string target = "choose",
                                 std::string mode = "files") {
    orbel::Installed r;
    r.code = std::move(code);
    r.title = std::move(title);
    r.version = "1.0";
    r.install_target = std::move(target);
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
