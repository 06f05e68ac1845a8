// 7z LZMA2 extraction: ours (the install's extraction step) against `7zz x`
// on one archive made by `7zz a -mmt` (multi-threaded LZMA2, which resets
// its dictionary at every block). Rounds interleave the two, starting with
// each in turn, with `sync` before every run; prints each round with both
// peak resident sizes (ours: this process's peak during the extraction),
// the medians and the median of the per-round ratios.
//
//   bench_sevenz [--mib N] [--rounds R] [--dir FOLDER] [--archive FILE] [--zeros] [--keep]
//
// --zeros makes the input one zero-filled file of N MiB instead of a game's
// mixed content.
// --dir puts the input, the archive and both extractions in FOLDER (a tmpfs
// such as /dev/shm takes the disk out of the measure); --archive reuses an
// archive made earlier (the 1 GiB one takes minutes to make). Build it with
// the release preset for meaningful numbers.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_kit.hpp"
#include "orbel/install/extract.hpp"

namespace fs = std::filesystem;
using namespace orbel::bench;

namespace {

// A game's content in miniature: scripts and configs (text), models and
// textures (structured binary with noisy stretches), compressing about 3:1.
void write_game_file(const fs::path& file, std::size_t bytes, std::uint32_t seed) {
  std::ofstream out(file, std::ios::binary);
  std::string block;
  std::size_t written = 0;
  while (written < bytes) {
    block.clear();
    while (block.size() < (1u << 20)) {
      seed = seed * 1103515245u + 12345u;
      const unsigned kind = (seed >> 16) % 8;
      if (kind < 4) {
        block += fmt::format("set {} {} ; weapon_{} lod={} stream={}\n", (seed >> 8) % 512, (seed >> 3) % 97,
                             (seed >> 12) % 64, kind, (seed >> 20) % 16);
      } else if (kind < 7) {
        for (int i = 0; i < 64; ++i) block += static_cast<char>((seed >> (i % 24)) & 0x3F);
      } else {
        for (int i = 0; i < 96; ++i) {
          seed = seed * 1103515245u + 12345u;
          block += static_cast<char>(seed >> 24);
        }
      }
    }
    const std::size_t n = std::min(block.size(), bytes - written);
    out.write(block.data(), static_cast<std::streamsize>(n));
    written += n;
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 1024;
  int rounds = 5;
  fs::path dir, given;
  bool keep = false;
  bool zeros = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mib" && i + 1 < argc) mib = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (arg == "--archive" && i + 1 < argc) given = argv[++i];
    else if (arg == "--keep") keep = true;
    else if (arg == "--zeros") zeros = true;
    else {
      std::fprintf(stderr, "usage: %s [--mib N] [--rounds R] [--dir FOLDER] [--archive FILE] [--zeros] [--keep]\n",
                   argv[0]);
      return 2;
    }
  }
  const fs::path work = private_work_dir("sevenz");
  if (dir.empty()) dir = work;
  // Our staging folder lies beside 7zz's output, on the same file system.
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const fs::path src = dir / "src", out = dir / "out";
  const fs::path archive = given.empty() ? dir / "game.7z" : given;
  if (given.empty()) {
    fs::create_directories(src);
    if (zeros) {
      std::printf("input: %zu MiB of zeros in one file under %s\n", mib, src.c_str());
      std::ofstream(src / "zeros.bin").close();
      fs::resize_file(src / "zeros.bin", mib * (std::size_t{1} << 20));  // sparse: reads as zeros
    } else {
      const std::size_t files = 8;
      std::printf("input: %zu MiB in %zu files under %s\n", mib, files, src.c_str());
      for (std::size_t i = 0; i < files; ++i)
        write_game_file(src / fmt::format("content{}.pak", i), mib * (std::size_t{1} << 20) / files,
                        static_cast<std::uint32_t>(i + 11));
    }
    const double made = timed({"7zz", "a", "-bso0", "-bsp0", "-mmt", archive.string(), src.string()});
    std::printf("7zz a -mmt: %.1f MiB in %.1f s\n", static_cast<double>(fs::file_size(archive)) / (1 << 20), made);
    fs::remove_all(src);
  }
  std::printf("archive: %s, %.1f MiB; output under %s\n\n", archive.c_str(),
              static_cast<double>(fs::file_size(archive)) / (1 << 20), dir.c_str());
  std::fflush(stdout);

  auto ours = [&] {
    timed({"sync"});
    reset_peak_resident();
    const auto start = Clock::now();
    auto done = orbel::extract_to_staging("bench", archive, "7z", {});
    const double took = seconds_since(start);
    const double peak = peak_resident_mib();
    if (!done) {
      std::fprintf(stderr, "ours: %s\n", done.error().message.c_str());
      std::exit(1);
    }
    orbel::remove_work_folder(*done);
    return Run{took, peak};
  };
  auto theirs = [&] {
    fs::remove_all(out);
    timed({"sync"});
    const Run run = run_measured({"7zz", "x", "-y", "-bso0", "-bsp0", "-o" + out.string(), archive.string()});
    fs::remove_all(out);
    return run;
  };

  const double before = resident_mib();
  std::vector<double> mine, seven, ratios, mine_peak, seven_peak;
  std::printf("%-6s %10s %10s %10s %10s %8s\n", "round", "orbel", "peak", "7zz x", "peak", "ratio");
  for (int r = 0; r < rounds; ++r) {
    Run a, b;
    if (r % 2 == 0) {
      a = ours();
      b = theirs();
    } else {
      b = theirs();
      a = ours();
    }
    mine.push_back(a.seconds);
    seven.push_back(b.seconds);
    mine_peak.push_back(a.peak_mib);
    seven_peak.push_back(b.peak_mib);
    ratios.push_back(a.seconds / b.seconds);
    std::printf("%-6d %8.2f s %6.0f MiB %8.2f s %6.0f MiB %7.2fx\n", r + 1, a.seconds, a.peak_mib, b.seconds,
                b.peak_mib, a.seconds / b.seconds);
    std::fflush(stdout);
  }
  std::printf(
      "\nmedian %8.2f s %6.0f MiB %8.2f s %6.0f MiB %7.2fx (median of the round ratios; ratio of medians %.2fx)\n",
      median(mine), median(mine_peak), median(seven), median(seven_peak), median(ratios), median(mine) / median(seven));
  std::printf("our resident size: %.0f MiB before the first round, %.0f MiB after the last\n", before, resident_mib());
  if (!keep) {
    fs::remove_all(work);
    fs::remove_all(dir / "data");
    if (given.empty()) fs::remove(archive);
  }
  return 0;
}
