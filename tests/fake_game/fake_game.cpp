// fake-game: a stand-in for a game or any other Windows program in tests.
// Copied into fixtures under Windows names ("GTA5.exe", "unins000.exe"), it
// behaves as its environment says:
//   ORBLN_FAKE_GAME_RECORD   append one JSON line {"exe","cwd","args"} to this
//                            file as soon as it starts (args after the name)
//   ORBLN_FAKE_GAME_SECONDS  run this long (fractions allowed; default 0)
//   ORBLN_FAKE_GAME_EXIT     exit with this status (default 0)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (const char* record = std::getenv("ORBLN_FAKE_GAME_RECORD"); record != nullptr && *record != '\0') {
    nlohmann::json line;
    std::error_code ec;
    line["exe"] = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    line["cwd"] = std::filesystem::current_path(ec).string();
    line["args"] = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) line["args"].push_back(argv[i]);
    // One write per line, so concurrent instances do not interleave.
    const std::string text = line.dump() + "\n";
    if (FILE* f = std::fopen(record, "a")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  if (const char* s = std::getenv("ORBLN_FAKE_GAME_SECONDS")) {
    const double seconds = std::atof(s);
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  const char* code = std::getenv("ORBLN_FAKE_GAME_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
