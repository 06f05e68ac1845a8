#pragma once
// The Epic file forms that epic_files.py writes with Python's struct and
// zlib (the fuzz target's seeds too), made once in a folder of a test's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "private_home.hpp"

namespace orbel::testing {

class EpicFiles {
 public:
  EpicFiles() : home_("epic-files") {
    const char* source = std::getenv("ORBEL_SOURCE_DIR");
    if (source == nullptr) throw std::runtime_error("ORBEL_SOURCE_DIR is not set");
    const std::string command = fmt::format("/usr/bin/python3 '{}/tests/store_readers/epic_files.py' '{}'", source,
                                            dir().string());
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }

  std::filesystem::path dir() const { return home_.root() / "files"; }
  std::filesystem::path manifest(std::string_view name) const {
    return dir() / "manifests" / (std::string(name) + ".manifest");
  }
  std::string manifest_bytes(std::string_view name) const { return read_bytes(manifest(name)); }

 private:
  PrivateHome home_;
};

}  // namespace orbel::testing
