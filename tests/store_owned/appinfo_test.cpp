// Steam's application-information cache: its three versions read alike, and
// an entry is read only inside its own bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orbel/base/endian.hpp"
#include "orbel/library/stores/steam/appinfo.hpp"
#include "owned_files.hpp"

using orbel::parse_appinfo;
using orbel::SteamAppInfo;
using orbel::SteamAppInfoMap;
using orbel::testing::OwnedFiles;

namespace {

// Collects the ids in the map's own order; the expected lists are ascending.
std::vector<std::uint32_t> ids(const SteamAppInfoMap& map) {
  std::vector<std::uint32_t> out;
  for (const auto& [id, info] : map) out.push_back(id);
  return out;
}

}  // namespace

TEST(AppInfo, TheThreeVersionsReadAlike) {
  const auto& files = OwnedFiles::get();
  // A null wanted list means every entry is read.
  const auto v27 = parse_appinfo(files.bytes("steam/appinfo_v27.vdf"), nullptr);
  EXPECT_EQ(ids(v27), (std::vector<std::uint32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}));
  EXPECT_EQ(v27.at(10), (SteamAppInfo{"Portal", "game", true}));
  // Names are kept as stored, leading and trailing spaces included.
  EXPECT_EQ(v27.at(20), (SteamAppInfo{"  Alpha Game  ", "game", false}));
  EXPECT_EQ(v27.at(50), (SteamAppInfo{"Soundtrack", "dlc", false}));
  // The v28 and v29 files hold the same apps and must give an equal map.
  EXPECT_EQ(parse_appinfo(files.bytes("steam/appinfo_v28.vdf"), nullptr), v27);
  EXPECT_EQ(parse_appinfo(files.bytes("steam/appinfo_v29.vdf"), nullptr), v27);

  // Only the wanted entries are read.
  const std::vector<std::uint32_t> wanted{20, 30, 31};
  // 31 is wanted but absent from the file, so only 20 and 30 come back.
  EXPECT_EQ(ids(parse_appinfo(files.bytes("steam/appinfo_v29.vdf"), &wanted)), (std::vector<std::uint32_t>{20, 30}));
}

TEST(AppInfo, EachEntryStaysInsideItsBytes) {
  const auto& files = OwnedFiles::get();
  struct Case {
    const char* file;
    std::vector<std::uint32_t> read;
  };
  const Case cases[] = {
      {"limits/bad_index.vdf", {1, 3}},  // a key index past the table skips its entry only
      {"limits/depth.vdf", {1}},         // 41 levels below the top read, 42 do not
      {"limits/cut_string.vdf", {2}},    // the zero byte ending the name lies in the next entry
      {"limits/huge_count.vdf", {}},     // a table claiming four billion strings
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(parse_appinfo(files.bytes(c.file), nullptr)), c.read) << c.file;
  }
  // The entry at the deepest allowed nesting is read in full, name included.
  EXPECT_EQ(parse_appinfo(files.bytes("limits/depth.vdf"), nullptr).at(1).name, "Deep 41");
}

TEST(AppInfo, HeadersThatGiveNothing) {
  const std::string v28 = OwnedFiles::get().bytes("steam/appinfo_v28.vdf");
  const std::string v29 = OwnedFiles::get().bytes("steam/appinfo_v29.vdf");
  // Overwrites the 8 bytes at offset 8 of the v29 file with a little-endian 64-bit value, the key
  // table's offset.
  const auto with_table_at = [&](std::uint64_t offset) {
    std::string bytes = v29;
    std::string le;
    orbel::append_le64(le, offset);
    bytes.replace(8, 8, le);
    return bytes;
  };
  // Overwrites the 4 bytes at offset 12 of the v28 file with a little-endian 32-bit value, the
  // first entry's size.
  const auto with_entry_size = [&](std::uint32_t size) {
    std::string bytes = v28;
    std::string le;
    orbel::append_le32(le, size);
    bytes.replace(12, 4, le);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t entries;
  };
  // Each header fault gives an empty map rather than an error, except a cut last entry, which
  // drops that entry alone and keeps the other 10 of 11.
  const Case cases[] = {
      {"empty", "", 0},
      {"another magic", "\x26\x44\x56\x07" + v28.substr(4), 0},
      {"version 28 of 7 bytes", v28.substr(0, 7), 0},
      {"version 28 of its header alone", v28.substr(0, 8), 0},
      {"version 29 of 15 bytes", v29.substr(0, 15), 0},
      {"table past the end", with_table_at(v29.size() - 3), 0},
      {"table offset near 2^64", with_table_at(~std::uint64_t{0} - 2), 0},
      {"first entry longer than the file", with_entry_size(0xFFFFFFF0), 0},
      {"last entry cut", v28.substr(0, v28.size() - 8), 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_appinfo(c.bytes, nullptr).size(), c.entries) << c.what;
  }
}
