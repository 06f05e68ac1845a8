// Our 7z reader against libarchive and `7zz x`, on archives that `7zz a`
// makes here with many settings: the three trees must match byte for byte.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "orbel/base/unique_fd.hpp"
#include "orbel/install/archive/sevenz.hpp"
#include "orbel/install/archive/sevenz_reader.hpp"
#include "orbel/install/extract.hpp"
#include "support.hpp"

using namespace extract_test;
namespace ar = orbel::archive;

namespace {

// Text, noise, runs, an empty file and folder, nested and non-ASCII names.
void make_tree(const fs::path& dir) {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i % 97) + " of the launcher's notes\n";
  write_bytes(dir / "notes.txt", text);
  write_bytes(dir / "data" / "noise.bin", noise(70000, 7));
  write_bytes(dir / "data" / "zeros.bin", std::string(100000, '\0'));
  write_bytes(dir / "data" / "code.exe", noise(3000, 9) + std::string(2000, '\xE8') + text.substr(0, 9000));
  write_bytes(dir / "empty.txt", "");
  write_bytes(dir / "dir" / "sub" / "\xC3\xA9t\xC3\xA9.txt", "accent");
  fs::create_directories(dir / "emptydir" / "inner");
}

struct Walked {
  ar::OwnWalk outcome = ar::OwnWalk::NotMine;
  ar::SevenZipStats stats;
};

// Our reader alone, writing every entry below `out`.
std::expected<Walked, std::string> ours(const fs::path& archive, const fs::path& out, ar::SevenZipLimits limits = {}) {
  auto fd = orbel::open_fd(archive, O_RDONLY);
  if (!fd) return std::unexpected(fd.error().message());
  const auto source = ar::zip_source_fd(fd->release());
  std::string failure;
  auto visit = [&](const ar::SevenZipEntry& e, ar::SevenZipData& data) {
    const auto rel = orbel::check_entry_path(e.name);
    if (!rel || e.is_link) {
      failure = "refused " + e.name;
      return ar::WalkAnswer::Stop;
    }
    if (e.is_dir) {
      fs::create_directories(out / *rel);
      return ar::WalkAnswer::Continue;
    }
    fs::create_directories((out / *rel).parent_path());
    std::string bytes;
    std::uint8_t buf[5000];  // not a power of two: reads straddle chunks
    for (;;) {
      auto n = data.read(buf);
      if (!n) {
        failure = n.error();
        return ar::WalkAnswer::Stop;
      }
      if (*n == 0) break;
      bytes.append(reinterpret_cast<char*>(buf), *n);
    }
    write_bytes(out / *rel, bytes);
    return ar::WalkAnswer::Continue;
  };
  Walked w;
  auto walked = ar::walk_7z_own(*source, visit, limits, &w.stats);
  if (!walked) return std::unexpected(walked.error());
  if (!failure.empty()) return std::unexpected(failure);
  w.outcome = *walked;
  return w;
}

class SevenZipReader : public TempTest {
 protected:
  // The archive made from "src" by `7zz a` with the switches.
  fs::path make(const std::string& name, const std::string& switches) {
    const fs::path archive = app.root() / name;
    EXPECT_TRUE(sh("7zz a -bso0 -bsp0 " + quote(archive.string()) + " . " + switches, app.root() / "src")) << switches;
    return archive;
  }

  // Extracts with `7zz x`, libarchive and ours (as given, then on one thread
  // with tiny pieces and almost no room ahead), and compares the trees.
  Walked expect_same_three_ways(const fs::path& archive, const std::map<std::string, std::string>& want) {
    const std::string base = archive.stem().string();
    const fs::path ref = app.root() / (base + "-7zz"), lib = app.root() / (base + "-lib");
    EXPECT_TRUE(sh("7zz x -bso0 -bsp0 -o" + quote(ref.string()) + " " + quote(archive.string())));
    EXPECT_EQ(tree(ref), want);

    auto by_lib = ar::walk_7z_libarchive(archive, [&](const ar::SevenZipEntry& e, ar::SevenZipData& data) {
      const fs::path target = lib / *orbel::check_entry_path(e.name);
      if (e.is_dir) {
        fs::create_directories(target);
        return ar::WalkAnswer::Continue;
      }
      fs::create_directories(target.parent_path());
      std::string bytes;
      std::uint8_t buf[8192];
      while (auto n = data.read(buf)) {
        if (*n == 0) break;
        bytes.append(reinterpret_cast<char*>(buf), *n);
      }
      write_bytes(target, bytes);
      return ar::WalkAnswer::Continue;
    });
    EXPECT_TRUE(by_lib) << by_lib.error();
    EXPECT_EQ(tree(lib), want);

    Walked first;
    const std::vector<std::pair<const char*, ar::SevenZipLimits>> settings = {
        {"default", {}},
        {"cramped", {.min_piece = 1, .threads = 3, .budget = 1}},
        {"one thread", {.min_piece = 1, .threads = 1, .budget = 1}},
    };
    for (const auto& [label, limits] : settings) {
      SCOPED_TRACE(label);
      const fs::path mine = app.root() / (base + "-ours-" + label);
      auto got = ours(archive, mine, limits);
      EXPECT_TRUE(got) << got.error();
      if (!got) continue;
      EXPECT_EQ(got->outcome, ar::OwnWalk::Done);
      EXPECT_EQ(tree(mine), want);
      if (label == std::string("cramped")) first = *got;
    }
    return first;
  }
};

TEST_F(SevenZipReader, MatchesSevenZipAndLibarchiveForEverySetting) {
  make_tree(app.root() / "src");
  const auto want = tree(app.root() / "src");
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"lzma2 solid", "-ms=on -mmt=on"},
      {"lzma2 not solid", "-ms=off -mmt=on"},
      {"lzma2 one thread best", "-mmt=off -mx=9"},
      {"lzma2 fastest", "-mx=1"},
      {"solid by extension", "-ms=e"},
      {"lzma", "-m0=lzma"},
      {"lzma not solid", "-m0=lzma -ms=off"},
      {"bcj", "-mf=BCJ"},
      {"arm", "-mf=ARM"},
      {"bcj lzma", "-mf=BCJ -m0=lzma"},
      {"copy", "-mx=0"},
      {"plain header", "-mhc=off"},
  };
  int n = 0;
  for (const auto& [label, switches] : rows) {
    SCOPED_TRACE(label);
    expect_same_three_ways(make("a" + std::to_string(n++) + ".7z", switches), want);
  }
}

// A few MiB written by several encoder threads, which reset the dictionary at
// every block: the stream is decoded as several pieces at once.
TEST_F(SevenZipReader, CutsAnLzma2StreamAtItsDictionaryResets) {
  std::string mixed;
  for (int i = 0; mixed.size() < (5u << 20); ++i)
    mixed += i % 5 == 0 ? noise(40000, static_cast<std::uint32_t>(i))
                        : std::string(30000, static_cast<char>('a' + i % 26));
  write_bytes(app.root() / "src" / "big.bin", mixed);
  write_bytes(app.root() / "src" / "small.txt", "after the big one\n");
  const auto want = tree(app.root() / "src");
  const auto stats = expect_same_three_ways(make("big.7z", "-m0=LZMA2:d=1m:c=1m -mmt=4"), want);
  EXPECT_EQ(stats.stats.folders, 1u);
  EXPECT_GE(stats.stats.jobs, 4u);

  // Stopped inside the first piece, with the others decoded ahead and waiting
  // for room: the walk ends at once.
  auto fd = orbel::open_fd(app.root() / "big.7z", O_RDONLY);
  ASSERT_TRUE(fd);
  const auto source = ar::zip_source_fd(fd->release());
  std::size_t entries = 0;
  auto stopped = ar::walk_7z_own(*source,
                                 [&](const ar::SevenZipEntry&, ar::SevenZipData& data) {
                                   ++entries;
                                   std::uint8_t buf[4096];
                                   EXPECT_TRUE(data.read(buf));
                                   return ar::WalkAnswer::Stop;
                                 },
                                 {.min_piece = 1, .threads = 4, .budget = 1});
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(*stopped, ar::OwnWalk::Done);
  EXPECT_EQ(entries, 1u);
}

// Coders and features left to libarchive: nothing is visited and the old
// path takes the archive.
TEST_F(SevenZipReader, LeavesOtherCodersAndEncryptionToLibarchive) {
  write_bytes(app.root() / "src" / "a.txt", "one\n");
  write_bytes(app.root() / "src" / "b.txt", "two\n");
  for (const std::string switches :
       {"-m0=PPMd", "-mf=BCJ2", "-m0=Deflate", "-m0=BZip2", "-pSecret", "-pSecret -mhe=on", "-mf=Delta:4"}) {
    SCOPED_TRACE(switches);
    const fs::path archive = make("other.7z", switches);
    const fs::path out = app.root() / "other";
    auto got = ours(archive, out);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->outcome, ar::OwnWalk::NotMine);
    EXPECT_FALSE(fs::exists(out));
    fs::remove(archive);
  }
}

// Damage anywhere gives a clean failure: in the header (bad_archive), in the
// data (io, the entry's CRC or the stream's own checks).
TEST_F(SevenZipReader, DamagedArchivesFailCleanly) {
  std::string text;
  for (int i = 0; text.size() < 600000; ++i) text += "entry " + std::to_string(i) + "\n";
  write_bytes(app.root() / "src" / "a.txt", text);
  write_bytes(app.root() / "src" / "b.bin", noise(200000, 3));
  struct Case {
    const char* label;
    std::string switches;
    std::function<void(std::string&)> damage;
    std::string code;
  };
  auto flip_at = [](double where) {
    return [where](std::string& b) { b[static_cast<std::size_t>(32 + (b.size() - 64) * where)] ^= 0x55; };
  };
  const std::vector<Case> cases = {
      {"copy data", "-mx=0", flip_at(0.3), "io"},
      {"lzma2 data", "-mx=5", flip_at(0.2), "io"},
      {"lzma2 second piece", "-m0=LZMA2:d=64k:c=256k -mmt=4", flip_at(0.7), "io"},
      {"lzma data", "-m0=lzma", flip_at(0.5), "io"},
      {"header", "-mx=1", [](std::string& b) { b[b.size() - 10] ^= 0x01; }, "bad_archive"},
      {"signature header", "-mx=1", [](std::string& b) { b[20] ^= 0x01; }, "bad_archive"},
      {"cut short", "-mx=1", [](std::string& b) { b.resize(b.size() / 2); }, "bad_archive"},
      {"cut inside the data", "-mx=0 -mhc=off", [](std::string& b) { b.erase(100, 1000); }, "bad_archive"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path archive = make("d" + std::to_string(n) + ".7z", c.switches);
    std::string bytes = read_bytes(archive);
    c.damage(bytes);
    write_bytes(archive, bytes);
    auto out = orbel::extract_to_staging("dmg" + std::to_string(n++), archive, "7z", {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, c.code) << out.error().message;
    if (c.code == "bad_archive") EXPECT_TRUE(out.error().message.starts_with("Archive 7z illisible : "));
    else EXPECT_TRUE(out.error().message.starts_with("Erreur de fichier : ")) << out.error().message;
  }
}

// The refusals of extraction hold for our reader: a name leaving the folder
// and a link stop the walk, what came before stays.
TEST_F(SevenZipReader, RefusesTraversalAndLinks) {
  const fs::path fixture = fs::path(std::getenv("ORBEL_SOURCE_DIR")) / "tests" / "extract" / "data" / "dotdot-last.7z";
  auto got = ours(fixture, app.root() / "dotdot");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "refused ../x");
  EXPECT_EQ(tree(app.root() / "dotdot"), (std::map<std::string, std::string>{{"ok.txt", "first\n"}}));

  ASSERT_TRUE(sh("mkdir -p t && cd t && echo one > a.txt && ln -s /etc/passwd link"));
  ASSERT_TRUE(sh("7zz a -snl ../l.7z a.txt link", app.root() / "t"));
  auto link = ours(app.root() / "l.7z", app.root() / "link");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), "refused link");
  auto staged = orbel::extract_to_staging("lnk", app.root() / "l.7z", "7z", {});
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().code, "unsafe_archive");
}

}  // namespace
