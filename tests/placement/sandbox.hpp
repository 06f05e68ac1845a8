/*
 * Gives each test its own TestApp and a game folder inside its scratch space, plus a helper that
 * builds a bare install record.
 */
#pragma once
// A private application and a game folder per test.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "orbel/base/json.hpp"
#include "orbel/install/installed.hpp"
#include "test_app.hpp"

namespace fs = std::filesystem;
using orbel::Json;
using orbel::testing::read_bytes;
using orbel::testing::snapshot;
using orbel::testing::write_bytes;

class Sandbox : public ::testing::Test {
 protected:
  static orbel::Installed record(std::string code, std::string title, std::string mode = "files") {
    orbel::Installed r;
    r.code = std::move(code);
    r.title = std::move(title);
    r.version = "1.0";
    r.mode = std::move(mode);
    r.channel = "stable";
    return r;
  }

  orbel::testing::TestApp app{"orbel-placement"};
  // This must stay below app, because members are initialised in declaration order and this one
  // calls app.
  const fs::path game = app.scratch("game");
};
