// Our 7z reader against `7zz x`, on archives that `7zz a` makes here with
// every coder, filter and filter over coder it offers: the trees must match
// byte for byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

#include "orbel/base/endian.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/install/archive/sevenz.hpp"
#include "orbel/install/archive/sevenz_reader.hpp"
#include "orbel/install/extract.hpp"
#include "support.hpp"

using namespace extract_test;
namespace ar = orbel::archive;
using orbel::load_le64;

namespace {

void put_le32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// Machine code in miniature for the branch converters: x86 calls and jumps,
// RISC-V JAL and AUIPC pairs (matching registers or not), ARM and ARM64
// branches, all with targets spread over the file, between noise.
std::string code_like(std::size_t n, std::uint32_t seed) {
  std::string s = noise(n, seed);
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  for (std::size_t at = 0; at + 16 < n; at += 4 + (next() >> 28) * 2) {
    const std::uint32_t r = next();
    const std::uint32_t target = next() % 0x100000;
    switch (r % 8) {
      case 0:  // x86 CALL / JMP rel32
        s[at] = static_cast<char>(r & 0x100 ? 0xE8 : 0xE9);
        put_le32(s, at + 1, target - static_cast<std::uint32_t>(at));
        break;
      case 1:  // RISC-V JAL x1 or x5
        put_le32(s, at, 0x6F | ((r & 0x200) ? 5u : 1u) << 7 | (target & 0xFFFFF) << 12);
        break;
      case 2:  // RISC-V AUIPC rd + JALR / LD using rd
      case 3: {
        const std::uint32_t rd = 1 + (r >> 11) % 31;
        put_le32(s, at, 0x17 | rd << 7 | (target << 12));
        const std::uint32_t rs1 = (r % 8 == 2) ? rd : (r >> 20) % 32;
        put_le32(s, at + 4, ((r & 0x400) ? 0x67u : 0x03u) | (r % 32) << 7 | rs1 << 15 | (next() & 0xFFF) << 20);
        break;
      }
      case 4:  // RISC-V AUIPC x0 / x2, rarely followed by a pair-looking word
        put_le32(s, at, 0x17 | ((r & 0x100) ? 2u : 0u) << 7 | (next() & 0xFFFFF000u));
        break;
      case 5:  // ARM BL
        put_le32(s, at & ~std::size_t{3}, 0xEB000000u | (target & 0xFFFFFF));
        break;
      case 6:  // ARM64 BL and ADRP
        put_le32(s, at & ~std::size_t{3},
                 (r & 0x100) ? 0x94000000u | (target & 0x3FFFFFF) : 0x90000000u | (r & 0x1F) | (target & 0x7FFFF) << 5);
        break;
      default: break;
    }
  }
  return s;
}

// Text, noise, code, runs, an empty file and folder, nested and non-ASCII names.
void make_tree(const fs::path& dir) {
  std::string text;
  for (int i = 0; i < 2500; ++i) text += "line " + std::to_string(i % 97) + " of the launcher's notes\n";
  write_bytes(dir / "notes.txt", text);
  write_bytes(dir / "data" / "noise.bin", noise(40000, 7));
  write_bytes(dir / "data" / "zeros.bin", std::string(60000, '\0'));
  write_bytes(dir / "data" / "code.exe", code_like(90001, 9) + text.substr(0, 7000));
  write_bytes(dir / "data" / "odd.bin", code_like(4099, 5));
  write_bytes(dir / "empty.txt", "");
  write_bytes(dir / "dir" / "sub" / "\xC3\xA9t\xC3\xA9.txt", "accent");
  fs::create_directories(dir / "emptydir" / "inner");
}

// Our reader, writing every entry below `out`.
std::expected<ar::SevenZipStats, std::string> ours(const fs::path& archive, const fs::path& out,
                                                   ar::SevenZipLimits limits = {}) {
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
  ar::SevenZipStats stats;
  auto walked = ar::walk_7z_source(*source, visit, limits, &stats);
  if (!walked) return std::unexpected(walked.error());
  if (!failure.empty()) return std::unexpected(failure);
  return stats;
}

class SevenZipReader : public TempTest {
 protected:
  // The archive made from "src" by `7zz a` with the switches.
  fs::path make(const std::string& name, const std::string& switches) {
    const fs::path archive = app.root() / name;
    EXPECT_TRUE(sh("7zz a -bso0 -bsp0 " + quote(archive.string()) + " . " + switches, app.root() / "src")) << switches;
    return archive;
  }

  // Extracts with `7zz x` and with ours (as given, then unless `once` on
  // three threads with tiny pieces and almost no room ahead), and compares
  // the trees.
  ar::SevenZipStats expect_same_as_7zz(const fs::path& archive, const std::map<std::string, std::string>& want,
                                       bool once = false) {
    const std::string base = archive.stem().string();
    const fs::path ref = app.root() / (base + "-7zz");
    EXPECT_TRUE(sh("7zz x -bso0 -bsp0 -o" + quote(ref.string()) + " " + quote(archive.string())));
    EXPECT_EQ(tree(ref), want);

    ar::SevenZipStats cramped;
    const std::vector<std::pair<const char*, ar::SevenZipLimits>> settings = {
        {"default", {}},
        {"cramped", {.min_piece = 1, .threads = 3, .budget = 1}},
    };
    for (const auto& [label, limits] : settings) {
      if (once && label != std::string("default")) continue;
      SCOPED_TRACE(label);
      const fs::path mine = app.root() / (base + "-ours-" + label);
      auto got = ours(archive, mine, limits);
      EXPECT_TRUE(got) << got.error();
      if (!got) continue;
      EXPECT_EQ(tree(mine), want);
      if (label == std::string("cramped")) cramped = *got;
      fs::remove_all(mine);
    }
    fs::remove_all(ref);
    return cramped;
  }
};

const std::vector<std::string> kCoders = {"Copy", "LZMA", "LZMA2", "PPMd", "BZip2", "Deflate", "Deflate64"};
const std::vector<std::string> kFilters = {"BCJ",   "BCJ2",  "PPC",   "IA64",    "ARM",   "ARMT",
                                           "ARM64", "SPARC", "RISCV", "Delta:4", "Swap2", "Swap4"};

// The rows of one group: a coder alone and under every filter; the filters
// alone (over 7-Zip's default coder); the chains, bindings and layouts 7-Zip
// makes of them.
std::vector<std::pair<std::string, std::string>> rows_of(const std::string& group) {
  std::vector<std::pair<std::string, std::string>> rows;  // label, switches
  if (group == "filters") {
    for (const auto& f : kFilters) rows.emplace_back(f, "-mf=" + f);
  } else if (group == "chains") {
    rows = {
        {"lzma2 solid multi-threaded", "-ms=on -mmt=on -mx=9"},
        {"lzma2 fastest", "-mx=1"},
        {"lzma literal bits beyond liblzma", "-m0=LZMA:lc=8:lp=4"},
        {"lzma lc=4 lp=4", "-m0=LZMA:lc=4:lp=4:pb=0"},
        {"ppmd order 2", "-m0=PPMd:o=2:mem=1m"},
        {"ppmd order 32 tiny memory", "-m0=PPMd:o=32:mem=64k"},
        {"ppmd order 32", "-m0=PPMd:o=32:mem=16m"},
        {"bzip2 multi-pass", "-m0=BZip2:pass=2:d=100k"},
        {"chain of three", "-m0=BCJ -m1=Delta:2 -m2=LZMA2"},
        {"chain of four over ppmd", "-m0=ARM64 -m1=Swap4 -m2=Delta:3 -m3=PPMd"},
        {"two liblzma filters over copy", "-m0=SPARC -m1=ARMT -m2=Copy"},
        {"riscv then deflate64", "-m0=RISCV -m1=Deflate64"},
        {"bcj2 with other coders", "-m0=BCJ2 -m1=BZip2 -m2=PPMd -m3=Deflate -mb0s0:1 -mb0s1:2 -mb0s2:3"},
        {"not solid", "-ms=off"},
        {"solid per extension", "-ms=e -mf=BCJ"},
        {"several folders", "-ms=3f -m0=PPMd"},
        {"plain header", "-mhc=off -m0=BZip2"},
        {"header compressed with the data's coder", "-mhc=on -m0=PPMd -mf=off"},
    };
  } else {
    rows.emplace_back(group, "-m0=" + group);
    for (const auto& f : kFilters) rows.emplace_back(f + " over " + group, "-mf=" + f + " -m0=" + group);
  }
  return rows;
}

class SevenZipTable : public SevenZipReader, public ::testing::WithParamInterface<std::string> {};

TEST_P(SevenZipTable, MatchesSevenZip) {
  make_tree(app.root() / "src");
  const auto want = tree(app.root() / "src");
  int n = 0;
  for (const auto& [label, switches] : rows_of(GetParam())) {
    SCOPED_TRACE(label + ": " + switches);
    const fs::path archive = make("a" + std::to_string(n++) + ".7z", switches);
    // A filter over a coder other than LZMA2 is one job: splitting has nothing to show.
    expect_same_as_7zz(archive, want, label.find(" over ") != std::string::npos);
    fs::remove(archive);
  }
}

std::vector<std::string> groups() {
  std::vector<std::string> all = kCoders;
  all.push_back("filters");
  all.push_back("chains");
  return all;
}

INSTANTIATE_TEST_SUITE_P(Each, SevenZipTable, ::testing::ValuesIn(groups()),
                         [](const auto& info) { return info.param; });

// PPMd with little memory on a long text: the model fills its memory again
// and again, merges free blocks, takes units from the top of its text area
// (a context may then sit exactly where the text area ends) and restarts.
TEST_F(SevenZipReader, PpmdModelOutOfMemoryMatchesSevenZip) {
  std::uint32_t seed = 5;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::vector<std::string> words(3000);
  for (auto& w : words)
    for (std::uint32_t n = 2 + next() % 8; n > 0; --n) w += static_cast<char>('a' + next() % 26);
  std::string text;
  while (text.size() < 400000) {
    text += words[next() % words.size()] + (next() % 10 == 0 ? "\n" : " ");
    if (next() % 100 == 0) text += noise(1 + next() % 50, next());
  }
  write_bytes(app.root() / "src" / "words.txt", text);
  const auto want = tree(app.root() / "src");
  int n = 0;
  for (const std::string switches : {"-m0=PPMd:mem=64k:o=16", "-m0=PPMd:mem=100k:o=4", "-m0=PPMd:mem=256k:o=32"}) {
    SCOPED_TRACE(switches);
    expect_same_as_7zz(make("p" + std::to_string(n++) + ".7z", switches), want, true);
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
  const auto stats = expect_same_as_7zz(make("big.7z", "-m0=LZMA2:d=1m:c=1m -mmt=4"), want);
  EXPECT_EQ(stats.folders, 1u);
  EXPECT_GE(stats.jobs, 4u);

  // Stopped inside the first piece, with the others decoded ahead and waiting
  // for room: the walk ends at once.
  auto fd = orbel::open_fd(app.root() / "big.7z", O_RDONLY);
  ASSERT_TRUE(fd);
  const auto source = ar::zip_source_fd(fd->release());
  std::size_t entries = 0;
  auto stopped = ar::walk_7z_source(*source,
                                    [&](const ar::SevenZipEntry&, ar::SevenZipData& data) {
                                      ++entries;
                                      std::uint8_t buf[4096];
                                      EXPECT_TRUE(data.read(buf));
                                      return ar::WalkAnswer::Stop;
                                    },
                                    {.min_piece = 1, .threads = 4, .budget = 1});
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(entries, 1u);
}

// Incompressible files become runs of uncompressed LZMA2 chunks. A run that
// ends its dictionary's stretch (nothing after refers to it) is read straight
// from the archive; one that a packed chunk follows goes through the decoder.
// Blocks of 1 MiB: text then noise, noise alone, noise then text.
TEST_F(SevenZipReader, ReadsUncompressedRunsWithoutADecoder) {
  std::string text;
  for (int i = 0; text.size() < (700u << 10); ++i) text += "entry " + std::to_string(i % 211) + " of the manifest\n";
  write_bytes(app.root() / "src" / "a_text.txt", text);
  write_bytes(app.root() / "src" / "b_noise.bin", noise(2500u << 10, 1));
  write_bytes(app.root() / "src" / "c_noise_then_text.bin", noise(300u << 10, 2) + text);
  write_bytes(app.root() / "src" / "d_noise.bin", noise(1800u << 10, 3));
  write_bytes(app.root() / "src" / "e_small.txt", "last\n");
  const auto want = tree(app.root() / "src");
  const fs::path archive = make("stored.7z", "-m0=LZMA2:d=1m:c=1m -mmt=4");
  const auto cramped = expect_same_as_7zz(archive, want);
  EXPECT_GT(cramped.stored, 0u);
  EXPECT_GT(cramped.jobs, cramped.stored);

  // Runs of half a MiB and more: the noise blocks and the noise ending a block.
  const fs::path mine = app.root() / "half";
  auto got = ours(archive, mine, {.min_piece = 512u << 10});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(tree(mine), want);
  EXPECT_GE(got->stored, 4u);
}

// Rewrites a coder id of a plain-header archive and fixes the header CRCs.
void replace_coder_id(std::string& bytes, const std::string& from, const std::string& to) {
  const std::size_t at = bytes.rfind(from);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, from.size(), to);
  const std::uint64_t offset = load_le64(reinterpret_cast<const unsigned char*>(bytes.data()) + 12);
  const std::uint64_t size = load_le64(reinterpret_cast<const unsigned char*>(bytes.data()) + 20);
  const auto* header = reinterpret_cast<const Bytef*>(bytes.data()) + 32 + offset;
  put_le32(bytes, 28, static_cast<std::uint32_t>(::crc32_z(0, header, size)));
  put_le32(bytes, 8, static_cast<std::uint32_t>(::crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()) + 12, 20)));
}

// What 7-Zip's list does not hold is refused as a whole before anything is
// written: encryption, and a coder from elsewhere (zstd's id).
TEST_F(SevenZipReader, RefusesEncryptionAndForeignCodersBeforeWriting) {
  write_bytes(app.root() / "src" / "a.txt", "one\n");
  write_bytes(app.root() / "src" / "b.txt", "two\n");
  struct Case {
    const char* label;
    std::string switches;
    std::string expect;  // in the message
  };
  const std::vector<Case> cases = {
      {"encrypted data", "-pSecret", "chiffrée"},
      {"encrypted header", "-pSecret -mhe=on", "chiffrée"},
      {"zstd", "-mhc=off -mf=BCJ -m0=Copy", "non prise en charge (04F71101)"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path archive = make("r" + std::to_string(n) + ".7z", c.switches);
    if (c.label == std::string("zstd")) {
      std::string bytes = read_bytes(archive);
      replace_coder_id(bytes, std::string("\x03\x03\x01\x03", 4), std::string("\x04\xF7\x11\x01", 4));
      write_bytes(archive, bytes);
    }
    const std::string code = "ref" + std::to_string(n++);
    auto out = orbel::extract_to_staging(code, archive, "7z", {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, "bad_archive");
    EXPECT_TRUE(out.error().message.starts_with("Archive 7z illisible : ")) << out.error().message;
    EXPECT_NE(out.error().message.find(c.expect), std::string::npos) << out.error().message;
    EXPECT_TRUE(tree(staging(code)).empty());
    EXPECT_TRUE(orbel::should_delete_cached_archive(&out.error(), false));
  }
}

// Damage anywhere gives a clean failure: in the header (bad_archive), in the
// data (io, the entry's CRC or the stream's own checks), for every coder.
TEST_F(SevenZipReader, DamagedArchivesFailCleanly) {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "entry " + std::to_string(i) + "\n";
  write_bytes(app.root() / "src" / "a.txt", text);
  write_bytes(app.root() / "src" / "b.bin", code_like(100000, 3));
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
      {"own lzma data", "-m0=LZMA:lc=8", flip_at(0.5), "io"},
      {"ppmd data", "-m0=PPMd", flip_at(0.4), "io"},
      {"bzip2 data", "-m0=BZip2", flip_at(0.4), "io"},
      {"deflate data", "-m0=Deflate", flip_at(0.4), "io"},
      {"deflate64 data", "-m0=Deflate64", flip_at(0.4), "io"},
      {"bcj2 streams", "-mf=BCJ2 -m0=Copy -mhc=off", flip_at(0.6), "io"},
      {"riscv over copy", "-mf=RISCV -m0=Copy", flip_at(0.5), "io"},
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
