#pragma once
// Shared by the extraction tests: a private data folder, real archiving tools
// run in a temporary folder, and trees compared file by file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "orbel/base/hash.hpp"
#include "orbel/core/services.hpp"

namespace extract_test {
namespace fs = std::filesystem;

inline std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

inline void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Bytes that compress poorly, the same on every run.
inline std::string noise(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  for (auto& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

inline std::string digest(const std::string& bytes) {
  if (bytes.size() <= 64) return bytes;
  return std::to_string(bytes.size()) + " bytes, sha256 " + orbel::sha256_hex(bytes);
}

// Every file (path -> bytes, or their size and SHA-256 when long) and folder
// (path + "/" -> "") below `root`; links show as "<link>".
inline std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (e.is_symlink()) out[rel] = "<link>";
    else if (e.is_directory()) out[rel + "/"] = "";
    else out[rel] = digest(read_bytes(e.path()));
  }
  return out;
}

class TempTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (auto& c : name)
      if (c == '/') c = '_';
    root_ = fs::temp_directory_path() / ("orbel-extract-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Runs a shell command in `dir` (the temporary folder by default); true when it exits 0.
  bool sh(const std::string& cmd, const fs::path& dir = {}) {
    const fs::path where = dir.empty() ? root_ : dir;
    const std::string full = "cd " + quote(where.string()) + " && { " + cmd + "\n} >/dev/null 2>&1";
    return std::system(full.c_str()) == 0;
  }

  fs::path staging(const std::string& code) const { return root_ / "data" / "Orbel Launcher" / "staging" / code; }

  fs::path root_;
};

}  // namespace extract_test
