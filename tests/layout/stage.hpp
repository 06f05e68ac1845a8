#pragma once
// A private application and a game folder per test, and a builder for the
// unpacked archive the layout step finds in its work folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/base/json.hpp"
#include "orbel/install/installed.hpp"
#include "test_app.hpp"

namespace fs = std::filesystem;
using orbel::Json;
using orbel::testing::read_bytes;
using orbel::testing::write_bytes;

class Stage : public ::testing::Test {
 protected:
  // The work folder of `code`, filled from entries: "a/b.txt" is a file whose
  // bytes are its own path, "a/" an empty folder, "x -> /target" a link.
  fs::path stage(std::string_view code, const std::vector<std::string>& entries) {
    const fs::path work = app.root() / "staging" / code;
    fs::create_directories(work);
    for (const auto& e : entries) {
      if (const auto arrow = e.find(" -> "); arrow != std::string::npos) {
        const fs::path link = work / e.substr(0, arrow);
        fs::create_directories(link.parent_path());
        fs::create_symlink(e.substr(arrow + 4), link);
      } else if (e.ends_with('/')) {
        fs::create_directories(work / e);
      } else {
        write_bytes(work / e, e);
      }
    }
    return work;
  }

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

  orbel::testing::TestApp app{"orbel-layout"};
  const fs::path game = app.scratch("game");
};
