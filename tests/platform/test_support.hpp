/*
 * Gives each test a fresh folder under the system temporary folder, named from a tag, the process
 * id and a per-process counter, cleared first and removed when the TempDir goes, plus helpers that
 * write and read files as raw bytes.
 */
#pragma once
// A throw-away folder per test, removed at the end.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace orbel::test {

struct TempDir {
  std::filesystem::path path;
  explicit TempDir(std::string_view tag) {
    // The counter keeps two folders with the same tag in one process apart, and removing the path
    // first clears anything left there by an earlier process with the same id.
    path = std::filesystem::temp_directory_path() /
           ("orbel-" + std::string(tag) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    // Uses the error_code overload so that a failed removal cannot throw out of the destructor.
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path / p; }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

inline void write_text(const std::filesystem::path& p, std::string_view bytes) {
  // Creates the parent folders first, so callers can name a file deep in a folder that does not
  // exist yet.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Reads the whole file; a missing file gives an empty string, because the stream fails and the
  // range is empty.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace orbel::test
