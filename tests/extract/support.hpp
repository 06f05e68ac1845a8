#pragma once
// Shared by the extraction tests: a private application, real archiving
// tools run in its folder, and trees compared file by file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "orbel/base/files.hpp"
#include "orbel/base/hash.hpp"
#include "test_app.hpp"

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

using orbel::testing::read_bytes;
using orbel::testing::write_bytes;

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
    else out[rel] = digest(orbel::read_file(e.path()).value_or("<unreadable>"));
  }
  return out;
}

class TempTest : public ::testing::Test {
 protected:
  // Runs a shell command in `dir` (the test's folder by default); true when it exits 0.
  bool sh(const std::string& cmd, const fs::path& dir = {}) {
    const fs::path where = dir.empty() ? app.root() : dir;
    const std::string full = "cd " + quote(where.string()) + " && { " + cmd + "\n} >/dev/null 2>&1";
    return std::system(full.c_str()) == 0;
  }

  fs::path staging(const std::string& code) const { return app.data() / "staging" / code; }

  orbel::testing::TestApp app{"orbel-extract"};
};

}  // namespace extract_test
