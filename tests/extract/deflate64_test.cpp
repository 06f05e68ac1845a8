// Our Deflate64 decoder against 7-Zip's encoder and decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "orbel/install/archive/deflate64.hpp"
#include "orbel/install/archive/zip_reader.hpp"
#include "support.hpp"

using namespace extract_test;
using orbel::archive::ZipArchive;

namespace {

// Deterministic text for a given seed. Each step advances a 32-bit linear congruential seed, lets
// its top byte's low 3 bits pick one of the 8 words, then cuts the result to exactly n bytes.
std::string words(std::size_t n, std::uint32_t seed) {
  static const char* vocab[] = {"orbel ", "launcher ", "archive ", "deflate ", "window ", "\n", "0123 ", "mod "};
  std::string s;
  while (s.size() < n) {
    seed = seed * 1664525u + 1013904223u;
    s += vocab[(seed >> 24) & 7];
  }
  s.resize(n);
  return s;
}

// Repeats at distances between 32 KiB and 64 KiB: only Deflate64 reaches them.
std::string far_repeats(std::size_t n, std::uint32_t seed) {
  std::string s;
  std::uint32_t k = seed;
  while (s.size() < n) {
    const std::string block = noise(3000, k++);
    // Each round puts a 3000-byte block, then a filler of 40000 to 59999 bytes, then the block
    // again. The second copy therefore starts 43000 to 62999 bytes after the first. For seed 11, k
    // is 12 after the increment, so the filler is 40012 bytes and the distance is 43012.
    s += block + noise(40000 + (k % 20000), k) + block;
  }
  s.resize(n);
  return s;
}

// Decodes every entry of a ZIP with our reader.
std::map<std::string, std::string> decode_all(const std::string& zip_bytes, int& deflate64_entries) {
  std::map<std::string, std::string> out;
  deflate64_entries = 0;
  auto zip = ZipArchive::open(orbel::archive::zip_source_memory(zip_bytes));
  EXPECT_TRUE(zip) << (zip ? "" : zip.error());
  if (!zip) return out;
  for (std::size_t i = 0; i < zip->size(); ++i) {
    auto reader = zip->open_entry(i);
    EXPECT_TRUE(reader) << (reader ? "" : reader.error());
    if (!reader) continue;
    // Method 9 marks a Deflate64 entry. The count lets the caller check that the archiver really
    // used it.
    deflate64_entries += zip->info(i).method == 9;
    std::string data;
    std::uint8_t buf[4096];
    for (;;) {
      auto n = (*reader)->read(buf);
      EXPECT_TRUE(n) << (n ? "" : n.error().message());
      // A failed read ends this entry early, and the bytes read so far are still stored under its
      // name.
      if (!n || *n == 0) break;
      data.append(reinterpret_cast<char*>(buf), *n);
    }
    out[zip->info(i).name] = data;
  }
  return out;
}

class Deflate64 : public TempTest {};

TEST_F(Deflate64, MatchesSevenZipOnVariedInputs) {
  const fs::path in = app.root() / "in";
  write_bytes(in / "empty", "");
  write_bytes(in / "one", "x");
  write_bytes(in / "zeros", std::string(1 << 20, '\0'));
  write_bytes(in / "noise", noise(300000, 7));
  write_bytes(in / "words", words(700000, 3));
  write_bytes(in / "far", far_repeats(900000, 11));
  write_bytes(in / "mixed", noise(70000, 5) + std::string(70000, 'a') + far_repeats(200000, 9) + words(300000, 1) +
                                noise(1000, 2) + std::string(65536 + 258, 'b'));
  for (const std::string level : {"1", "5", "9"}) {
    SCOPED_TRACE("level " + level);
    const fs::path zip = app.root() / ("d" + level + ".zip");
    // The archiver packs every file of in at the given level. It is then extracted separately to
    // give reference contents.
    ASSERT_TRUE(sh("7zz a -tzip -mm=Deflate64 -mx=" + level + " " + zip.string() + " .", in));
    const fs::path ref = app.root() / ("ref" + level);
    ASSERT_TRUE(sh("7zz x -o" + ref.string() + " " + zip.string()));
    int deflate64_entries = 0;
    const auto ours = decode_all(read_bytes(zip), deflate64_entries);
    // At least 4 of the 7 entries must be coded with method 9.
    EXPECT_GE(deflate64_entries, 4);
    const auto theirs = tree(ref);
    EXPECT_EQ(ours.size(), 7u);
    for (const auto& [name, bytes] : theirs) {
      ASSERT_TRUE(ours.contains(name)) << name;
      // The values from tree are compared with digest(...) of our bytes, so both sides are digests
      // and not raw contents.
      EXPECT_EQ(digest(ours.at(name)), bytes) << name;
    }
  }
}

// The raw stream of a one-entry ZIP: after the 30-byte local header, the
// name and the extra field.
std::string raw_stream(const std::string& zip, std::size_t name_size) {
  auto archive = ZipArchive::open(orbel::archive::zip_source_memory(zip));
  EXPECT_TRUE(archive);
  if (!archive) return {};
  // Bytes 28 and 29 of the local header hold the extra-field length, little-endian. For a 3-byte
  // name and a 20-byte extra field, the stream starts at 30 + 3 + 20 = 53.
  const std::size_t start = 30 + name_size +
                            (static_cast<unsigned char>(zip[28]) | static_cast<unsigned char>(zip[29]) << 8);
  // The stream length comes from the entry info, so only the compressed bytes are returned.
  return zip.substr(start, archive->info(0).compressed_size);
}

TEST_F(Deflate64, TruncatedOrDamagedStreamsFailCleanly) {
  write_bytes(app.root() / "in" / "far", far_repeats(300000, 4));
  ASSERT_TRUE(sh("7zz a -tzip -mm=Deflate64 ../t.zip far", app.root() / "in"));
  const std::string stream = raw_stream(read_bytes(app.root() / "t.zip"), 3);
  ASSERT_EQ(orbel::archive::inflate64_buffer(stream).value(), read_bytes(app.root() / "in" / "far"));

  // Cuts at the very start, inside the first bytes, mid-stream and one byte short must all report
  // truncated and no other error.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, stream.size() / 2, stream.size() - 1}) {
    auto got = orbel::archive::inflate64_buffer(stream.substr(0, cut));
    ASSERT_FALSE(got) << cut;
    EXPECT_EQ(got.error(), orbel::archive::DataError::truncated) << cut;
  }
  int failures = 0;
  // About 50 positions, spread evenly, each get one byte flipped with 0xA5. A single flip may
  // still decode to the original, so the test only needs one case that fails or differs, and none
  // may crash.
  for (std::size_t at = 0; at < stream.size(); at += stream.size() / 50 + 1) {
    std::string bad = stream;
    bad[at] = static_cast<char>(bad[at] ^ 0xA5);
    auto got = orbel::archive::inflate64_buffer(bad);
    if (!got || *got != read_bytes(app.root() / "in" / "far")) ++failures;
  }
  EXPECT_GT(failures, 0);
}

// However the input arrives and however much is asked at a time, the bytes
// are the same: the decoder switches between its quick loop, which needs a
// run of input ahead, and its careful one near the end of what it holds.
TEST_F(Deflate64, AnyReadSizesGiveTheSameBytes) {
  const std::string original = noise(70000, 5) + std::string(200000, 'a') + far_repeats(300000, 9) + words(200000, 1) +
                               std::string(65536 + 258 + 3, 'b');
  write_bytes(app.root() / "in" / "m", original);
  ASSERT_TRUE(sh("7zz a -tzip -mm=Deflate64 -mx=9 ../m.zip m", app.root() / "in"));
  const std::string stream = raw_stream(read_bytes(app.root() / "m.zip"), 1);
  struct Sizes {
    std::size_t in, out;
  };
  // Pairs of input and output sizes. Sizes of 1 keep the decoder on its careful path, and large
  // ones let it run its quick loop.
  for (const Sizes sizes : {Sizes{1, 1}, Sizes{7, 3000}, Sizes{15, 65537}, Sizes{17, 1}, Sizes{65536, 1 << 20}}) {
    SCOPED_TRACE(testing::Message() << "in " << sizes.in << ", out " << sizes.out);
    std::size_t pos = 0;
    orbel::archive::Inflate64 dec([&](std::span<std::uint8_t> buf) -> std::expected<std::size_t, std::error_code> {
      // The source hands out at most sizes.in bytes per call and returns 0 once the stream is used
      // up.
      const std::size_t n = std::min({buf.size(), stream.size() - pos, sizes.in});
      std::memcpy(buf.data(), stream.data() + pos, n);
      pos += n;
      return n;
    });
    std::string got;
    std::vector<std::uint8_t> out(sizes.out);
    for (;;) {
      auto n = dec.read(out);
      ASSERT_TRUE(n) << n.error().message();
      // A zero-byte read marks the end of the decoded data.
      if (*n == 0) break;
      got.append(reinterpret_cast<const char*>(out.data()), *n);
    }
    EXPECT_EQ(got.size(), original.size());
    EXPECT_TRUE(got == original);
    EXPECT_EQ(dec.produced(), original.size());
  }
}

}  // namespace
