/*
 * Gives each test a fresh, empty root folder and points XDG_DATA_HOME at it, so orbel::data_dir()
 * resolves inside that root. It also provides file helpers for scratch folders outside the data
 * folder.
 */
#pragma once
// Each test gets a data folder of its own under a fresh XDG_DATA_HOME.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "orbel/base/files.hpp"
#include "orbel/core/services.hpp"

namespace fs = std::filesystem;

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    // The process id and a static counter keep the roots apart across tests and across parallel
    // test processes.
    root_ = fs::temp_directory_path() /
            ("orbel-settings-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    data_ = orbel::data_dir();
  }
  void TearDown() override {
    std::error_code ec;
    // Owner permissions are restored first, so folders a test made unwritable can still be
    // removed; errors are ignored.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  // A scratch folder outside the data folder, for game folders and the like.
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
    auto bytes = orbel::read_file(p);
    // A read failure turns into a marker text that no expected content equals.
    return bytes ? *bytes : std::string("<unreadable>");
  }

  fs::path root_;
  fs::path data_;
};
