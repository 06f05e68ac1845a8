#pragma once
// The files owned_files.py writes (appinfo.vdf in its three versions, the
// reader's limits, python3-vdf's bodies, Epic's catalogue cache in all its
// forms), made once per test program in a folder of its own.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "private_home.hpp"

namespace orbel::testing {

class OwnedFiles {
 public:
  static const OwnedFiles& get() {
    static const OwnedFiles files;
    return files;
  }

  std::filesystem::path dir() const { return dir_; }
  std::filesystem::path path(std::string_view relative) const { return dir_ / relative; }
  std::string bytes(std::string_view relative) const { return read_bytes(path(relative)); }

  ~OwnedFiles() {
    std::error_code ec;
    std::filesystem::remove_all(dir_.parent_path(), ec);
  }

 private:
  OwnedFiles() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "owned-files-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = std::filesystem::path(tmpl) / "files";
    const char* source = std::getenv("ORBEL_SOURCE_DIR");
    if (source == nullptr) throw std::runtime_error("ORBEL_SOURCE_DIR is not set");
    // Debian's python3 carries python3-vdf (scripts/setup installs it).
    const std::string command = fmt::format("/usr/bin/python3 '{}/tests/store_owned/owned_files.py' '{}'", source,
                                            dir_.string());
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }

  std::filesystem::path dir_;
};

}  // namespace orbel::testing
