// Valve's binary key-values: what python3-vdf writes reads as python3-vdf
// reads it, and every malformed object is refused without reading past it.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "orbel/base/endian.hpp"
#include "orbel/base/json.hpp"
#include "orbel/library/stores/steam/appinfo.hpp"
#include "orbel/library/stores/steam/binary_vdf.hpp"
#include "owned_files.hpp"

namespace fs = std::filesystem;
using orbel::Json;
using orbel::parse_binary_vdf;
using orbel::testing::OwnedFiles;

namespace {

// Little-endian bytes of a 32-bit value, as the binary format stores them.
std::string le32(std::uint32_t v) {
  std::string out;
  orbel::append_le32(out, v);
  return out;
}

std::string le64(std::uint64_t v) {
  std::string out;
  orbel::append_le64(out, v);
  return out;
}

// One field: type byte, NUL-ended key, value bytes.
std::string field(char type, std::string_view key, std::string_view value) {
  // A nested object is a field of type 0 whose value is the object's own fields and closing byte.
  return std::string(1, type) + std::string(key) + '\0' + std::string(value);
}

// A text value or key ends with one NUL byte.
std::string text(std::string_view s) { return std::string(s) + '\0'; }

// Parses from offset 0; on success the parser must have consumed every byte, so each readable case
// ends exactly on its closing byte. On failure the position is not checked.
std::optional<Json> read(std::string_view bytes, const orbel::VdfKeyTable* keys = nullptr) {
  std::size_t position = 0;
  auto node = parse_binary_vdf(bytes, position, keys);
  if (node) {
    EXPECT_EQ(position, bytes.size()) << "moves past the closing byte";
  }
  return node;
}

}  // namespace

TEST(BinaryVdf, ReadsWhatPythonVdfWrites) {
  const auto& files = OwnedFiles::get();
  int compared = 0;
  // Each .bin file in the diff folder is paired with a .json file of the expected tree.
  for (const auto& entry : fs::directory_iterator(files.path("diff"))) {
    if (entry.path().extension() != ".bin") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const auto ours = read(orbel::testing::read_bytes(entry.path()));
    ASSERT_TRUE(ours);
    fs::path expected = entry.path();
    expected.replace_extension(".json");
    // Both sides go through nlohmann parsing, so member order and number spelling cannot cause a
    // mismatch; order is checked separately below.
    EXPECT_EQ(nlohmann::json::parse(ours->dump()), nlohmann::json::parse(orbel::testing::read_bytes(expected)));
    EXPECT_EQ(ours->dump(), orbel::sorted(*ours).dump()) << "members in byte order of the key";
    ++compared;
  }
  // A missing or extra sample file changes the count and fails the test.
  EXPECT_EQ(compared, 80);

  // The same bodies as entries of both versions' files: each app's common
  // block, the last of repeated "appinfo" objects.
  for (const int version : {27, 28}) {
    const auto map = orbel::parse_appinfo(files.bytes("diff/bodies_v" + std::to_string(version) + ".vdf"), nullptr);
    ASSERT_EQ(map.size(), 40u) << version;
    // App 2 comes from a repeated appinfo object; the last one is the one read.
    EXPECT_EQ(map.at(2).name, "App 1");
    EXPECT_EQ(map.at(2).type, "game");
    EXPECT_EQ(map.at(6).name, "Again 5");
    EXPECT_EQ(map.at(6).type, "tool");
  }
}

TEST(BinaryVdf, FieldsAndTheirFaults) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<Json> tree;  // none: unreadable
  };
  const Json number_tree = Json::parse(R"({"c":16711680,"f":1065353216,"i":4294967295,"p":7})");
  // A case with no tree must be refused; any other must read exactly as given.
  const Case cases[] = {
      {"text", field(1, "name", text("Portal")) + "\x08", Json({{"name", "Portal"}})},
      {"0x0B ends too", field(1, "a", text("x")) + "\x0b", Json({{"a", "x"}})},
      {"32-bit values unsigned, floats as bits",
       field(2, "i", le32(0xFFFFFFFF)) + field(3, "f", le32(0x3F800000)) + field(4, "p", le32(7)) +
           field(6, "c", le32(0xFF0000)) + "\x08",
       number_tree},
      {"64-bit values unsigned",
       field(7, "u", le64(0xFFFFFFFFFFFFFFFFull)) + field(0x0A, "s", le64(static_cast<std::uint64_t>(-2))) + "\x08",
       Json::parse(R"({"s":18446744073709551614,"u":18446744073709551615})")},
      {"wide text, a lone surrogate replaced",
       field(5, "w", std::string("\xe9\x00\x00\xd8\x41\x00\x00\x00", 8)) + "\x08", Json({{"w", "\u00e9\ufffdA"}})},
      {"ill-formed UTF-8 replaced", field(1, "k\xff", text("v\xc3")) + "\x08", Json({{"k\ufffd", "v\ufffd"}})},
      {"byte order, last of a repeated key",
       field(1, "b", text("1")) + field(1, "B", text("2")) + field(1, "a", text("3")) + field(1, "b", text("4")) +
           "\x08",
       Json({{"B", "2"}, {"a", "3"}, {"b", "4"}})},
      {"nested", field(0, "common", field(1, "name", text("x")) + "\x0b") + field(2, "n", le32(1)) + "\x08",
       Json({{"common", {{"name", "x"}}}, {"n", 1}})},
      {"empty", "\x08", Json::object()},
      {"type 0x09", field(9, "a", le32(1)) + "\x08", std::nullopt},
      {"type 0x0C", field(0x0C, "a", le32(1)) + "\x08", std::nullopt},
      {"no end byte", field(1, "a", text("x")), std::nullopt},
      {"nested object never closed", field(0, "a", field(1, "b", text("x"))) + "\x08", std::nullopt},
      {"32 bits cut", std::string("\x02", 1) + "a" + '\0' + "\x01\x02\x03", std::nullopt},
      {"64 bits cut", field(7, "a", "1234567"), std::nullopt},
      {"key without its zero byte", "\x01key", std::nullopt},
      {"text without its zero byte", std::string("\x01", 1) + "a" + '\0' + "text", std::nullopt},
      {"wide text without its zero unit", field(5, "w", std::string("A\x00\x00", 3)), std::nullopt},
      {"nothing at all", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.bytes), c.tree) << c.what;
  }
  // A number leaf reads as its digits, like a text one.
  const auto tree = read(cases[2].bytes);
  ASSERT_TRUE(tree);
  EXPECT_EQ(orbel::vdf_text(orbel::vdf_get(*tree, "I")), "4294967295");
}

TEST(BinaryVdf, KeysFromTheTable) {
  // "name", "type", "é" and an ill-formed key.
  const std::string table = le32(4) + text("name") + text("type") + text("\xc3\xa9") + text("x\xff");
  // Reads from byte 4, just past the count, and takes 4 strings; invalid UTF-8 in a key is
  // replaced.
  const auto keys = orbel::VdfKeyTable::read(table, 4, 4);
  ASSERT_TRUE(keys);
  ASSERT_EQ(keys->size(), 4u);
  EXPECT_EQ((*keys)[2], "\u00e9");
  EXPECT_EQ((*keys)[3], "x\ufffd");

  // With a table, each field's key is a 32-bit index into it instead of a NUL-ended string.
  const auto key = [](std::uint32_t i) { return le32(i); };
  EXPECT_EQ(read("\x01" + key(0) + text("Portal") + "\x01" + key(3) + text("v") + "\x08", &*keys),
            Json({{"name", "Portal"}, {"x\ufffd", "v"}}));
  // Index 4 is one past a table of four and is refused.
  EXPECT_EQ(read("\x01" + key(4) + text("past the table") + "\x08", &*keys), std::nullopt);
  // An index cut to 3 bytes is refused too.
  EXPECT_EQ(read("\x01" + key(0).substr(0, 3), &*keys), std::nullopt);

  // A table that ends before its last string, or claims four billion.
  EXPECT_FALSE(orbel::VdfKeyTable::read(table.substr(0, table.size() - 1), 4, 4));
  EXPECT_FALSE(orbel::VdfKeyTable::read(table, 4, 0xFFFFFFFF));
  // A start offset past the end is refused.
  EXPECT_FALSE(orbel::VdfKeyTable::read(table, table.size() + 1, 1));
  // A count of zero gives an empty table, not a failure.
  EXPECT_EQ(orbel::VdfKeyTable::read(table, 4, 0)->size(), 0u);
}

TEST(BinaryVdf, NestingStopsFortyOneLevelsBelowTheTop) {
  // The top object (depth 0) holds `levels` objects inside each other.
  const auto nested = [](int levels) {
    std::string bytes;
    for (int i = 0; i < levels; ++i) bytes += std::string("\x00n\x00", 3);
    bytes += field(1, "leaf", text("x"));
    return bytes + std::string(static_cast<std::size_t>(levels) + 1, '\x08');
  };
  // Worked: nested(41) is 41 object headers, one leaf and 42 closing bytes; it reads, while one
  // level more is refused.
  EXPECT_TRUE(read(nested(41)));
  EXPECT_FALSE(read(nested(42)));
  // A very deep input is refused as well.
  EXPECT_FALSE(read(nested(100000)));
}
