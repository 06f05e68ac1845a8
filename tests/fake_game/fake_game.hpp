#pragma once
// The fake-game test program (see fake_game.cpp) for tests of launching,
// watching and process listing. Link the `orbel_fake_game` target.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orbel::test {

inline std::filesystem::path fake_game_program() { return ORBEL_FAKE_GAME_PATH; }

// Copies the program to `dest` (for example ".../C/Games/GTA5/GTA5.exe"),
// creating its folder; the copy stays executable.
inline void install_fake_game(const std::filesystem::path& dest) {
  std::filesystem::create_directories(dest.parent_path());
  std::filesystem::copy_file(fake_game_program(), dest, std::filesystem::copy_options::overwrite_existing);
}

// The lines that instances appended to their record file so far.
inline std::vector<nlohmann::json> fake_game_records(const std::filesystem::path& record) {
  std::vector<nlohmann::json> out;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

}  // namespace orbel::test
