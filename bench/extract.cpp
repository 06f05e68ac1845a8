// Extraction speed: our reader against `7zz x` (at its default and with
// -mmt=1) and `unzip` on the same archives in the same run. Builds its own
// input (1 GiB of mixed text and noise by default) and archives it as a
// deflate ZIP, a Deflate64 ZIP and a 7z archive, then runs every extractor on
// each archive in interleaved rounds (`sync` before each run) and prints
// medians and the median ratio of ours to each peer.
//
//   bench_extract [--mib N] [--rounds N] [--dir FOLDER] [--keep]
//
// Build it with the release preset for meaningful numbers.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_kit.hpp"
#include "orbel/install/extract.hpp"

namespace fs = std::filesystem;

namespace {

// Wraps a path in single quotes for the shell; each ' inside becomes '\'' (close, escaped quote,
// reopen), so it's/x becomes 'it'\''s/x'.
std::string quote(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs through the shell with all output thrown away; true only when system gives 0, so a missing
// tool and a failing command both count as failure.
bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

using orbel::bench::seconds_since;

// Compresses about 3:1 under deflate: words, with a stretch of noise now and then.
void write_input(const fs::path& file, std::size_t bytes, std::uint32_t seed) {
  // Sixteen words, picked by four bits of the seed, (seed >> 24) & 15.
  static const char* vocab[] = {"orbel ",    "launcher ", "archive ", "texture ", "vehicle ", "script\n",
                                "resource ", "stream ",   "0x7f3a ",  "model ",   "sound ",   "map\n",
                                "lod ",      "shader ",   "ped ",     "weapon "};
  std::ofstream out(file, std::ios::binary);
  std::string chunk;
  std::size_t written = 0;
  // Each pass builds a chunk of at least 1 MiB: it ends at the first word or noise stretch that
  // passes 1 MiB, so it can run a little over.
  while (written < bytes) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) {
      seed = seed * 1664525u + 1013904223u;
      // When bits 16 and up of the seed are divisible by 2048, about once in 2048 steps, 512 bytes
      // of noise are added, one top byte per further step; otherwise one word is added.
      if ((seed >> 16) % 2048 == 0) {
        for (int i = 0; i < 512; ++i) {
          seed = seed * 1664525u + 1013904223u;
          chunk += static_cast<char>(seed >> 24);
        }
      } else {
        chunk += vocab[(seed >> 24) & 15];
      }
    }
    // The last chunk is cut to what is left, so the file is exactly bytes long.
    const std::size_t n = std::min(chunk.size(), bytes - written);
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    written += n;
  }
}

// zip chooses the format name given to extract_to_staging and whether unzip runs on the archive
// too.
struct Archive {
  std::string label;
  fs::path path;
  bool zip;
};

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 1024;
  fs::path dir = fs::temp_directory_path() / fmt::format("orbel-bench-extract-{}", ::getpid());
  bool keep = false;
  int rounds = 5;
  // Options are read in order; an option without its value, or an unknown one, prints the usage
  // and returns 2.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mib" && i + 1 < argc) mib = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (arg == "--keep") keep = true;
    else if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: %s [--mib N] [--rounds N] [--dir FOLDER] [--keep]\n", argv[0]);
      return 2;
    }
  }
  // command -v checks that each tool is on PATH before any input is made; a missing one ends the
  // run with 1.
  for (const char* tool : {"zip", "unzip", "7zz"}) {
    if (!run(fmt::format("command -v {}", tool))) {
      std::fprintf(stderr, "%s is needed\n", tool);
      return 1;
    }
  }

  fs::create_directories(dir / "src");
  const fs::path src = dir / "src";
  // The input is spread over eight files of mib × 1 MiB / 8 bytes each: the default 1024 gives
  // 134217728 bytes per file.
  const std::size_t files = 8;
  std::printf("input: %zu MiB in %zu files under %s\n", mib, files, src.c_str());
  // Each file gets its own seed, i + 1, so the eight files differ.
  for (std::size_t i = 0; i < files; ++i)
    write_input(src / fmt::format("part{}.bin", i), mib * (1u << 20) / files, static_cast<std::uint32_t>(i + 1));

  const std::vector<Archive> archives = {
      {"ZIP deflate", dir / "deflate.zip", true},
      {"ZIP Deflate64", dir / "deflate64.zip", true},
      {"7z LZMA2", dir / "lzma2.7z", false},
  };
  // Each maker runs inside src on ".", so the archives hold the part files at their root; zip
  // makes the deflate ZIP at level 6 and 7zz makes the other two.
  const std::vector<std::string> makers = {
      "zip -q -r -6 " + quote(archives[0].path) + " .",
      "7zz a -tzip -mm=Deflate64 -mx=1 " + quote(archives[1].path) + " .",
      "7zz a -t7z -m0=LZMA2 -mx=3 " + quote(archives[2].path) + " .",
  };
  // A maker that fails ends the run before any extraction; the time shown is the shell command's
  // wall time.
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!run("cd " + quote(src) + " && " + makers[i])) {
      std::fprintf(stderr, "could not make %s\n", archives[i].path.c_str());
      return 1;
    }
    std::printf("made %-14s %8.1f MiB in %.1f s\n", archives[i].label.c_str(),
                static_cast<double>(fs::file_size(archives[i].path)) / (1 << 20), seconds_since(start));
  }

  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  // The peers' output folder, shared by all of them; each of their runs empties and recreates it
  // first.
  const fs::path out = dir / "out";
  using orbel::bench::Contender;
  // Makes a contender from a shell command: the lambda keeps cmd by value and out by reference, so
  // out must outlive the rounds, which it does as a local of main.
  auto tool = [&](std::string name, std::string cmd) {
    return Contender{std::move(name), [&out, cmd] {
                       // Emptying the folder comes before the clock starts, so only the extraction
                       // is timed.
                       fs::remove_all(out);
                       fs::create_directories(out);
                       const auto start = std::chrono::steady_clock::now();
                       if (!run(cmd)) {
                         std::fprintf(stderr, "failed: %s\n", cmd.c_str());
                         std::exit(1);
                       }
                       return seconds_since(start);
                     }};
  };
  // MiB/s is counted on the unpacked input, the same for every archive format.
  const double input_mib = static_cast<double>(mib);
  std::printf("\n%d interleaved rounds, medians (MiB/s of unpacked data)\n", rounds);
  for (const auto& a : archives) {
    std::vector<Contender> runners;
    // Ours always comes first, so times[0] is the base of each peer's ratio.
    runners.push_back({"orbel", [&] {
                         const auto start = std::chrono::steady_clock::now();
                         // The project code, the archive, its format as "zip" or "7z" and an empty
                         // last argument; a failure prints the label and message and exits with 1.
                         auto done = orbel::extract_to_staging("bench", a.path, a.zip ? "zip" : "7z", {});
                         const double took = seconds_since(start);
                         if (!done) {
                           std::fprintf(stderr, "%s: %s\n", a.label.c_str(), done.error().message.c_str());
                           std::exit(1);
                         }
                         // The work folder is removed after the clock stops, so the next round
                         // starts without it.
                         orbel::remove_work_folder(*done);
                         return took;
                       }});
    runners.push_back(tool("7zz x", "7zz x -y -o" + quote(out) + " " + quote(a.path)));
    runners.push_back(tool("7zz x -mmt=1", "7zz x -y -mmt=1 -o" + quote(out) + " " + quote(a.path)));
    // unzip runs only on the two ZIP archives, so the 7z table has three lines.
    if (a.zip) runners.push_back(tool("unzip", "unzip -q -o " + quote(a.path) + " -d " + quote(out)));
    const auto times = orbel::bench::interleaved(runners, rounds);
    std::printf("%s\n", a.label.c_str());
    // Every peer gets the median ratio of ours against it; the first line has none.
    for (std::size_t i = 0; i < runners.size(); ++i)
      orbel::bench::print_line(runners[i].name, times[i], input_mib, i == 0 ? nullptr : &times[0]);
  }
  fs::remove_all(out);
  // --keep leaves the input and archives in dir for another run; out is removed either way.
  if (!keep) fs::remove_all(dir);
  return 0;
}
