// The Epic byte readers against the file forms that epic_files.py writes
// with Python's struct and zlib, and the length-prefixed string's limits.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "epic_files.hpp"
#include "orbel/base/endian.hpp"
#include "orbel/library/stores/epic/epic_manifest.hpp"

namespace fs = std::filesystem;
using orbel::Json;
using orbel::testing::read_bytes;

namespace {

// What each file of one corpus folder must read as, next to it.
template <class Read>
int compare_folder(const fs::path& folder, std::string_view extension, Read read) {
  // Counts the files compared, so the caller can notice a folder that held fewer than it should.
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != extension) continue;
    SCOPED_TRACE(entry.path().filename().string());
    fs::path expected_file = entry.path();
    // Each corpus file is paired with the file of the same name with the .expected extension,
    // holding its JSON answer.
    expected_file.replace_extension(".expected");
    const Json expected = Json::parse(read_bytes(expected_file));
    // read() returns JSON, with null standing for a file that does not read.
    EXPECT_EQ(read(read_bytes(entry.path())), expected);
    ++compared;
  }
  return compared;
}

}  // namespace

TEST(EpicFiles, ManifestsPlainCompressedJsonAndBroken) {
  orbel::testing::EpicFiles files;
  const int compared = compare_folder(files.dir() / "manifests", ".manifest", [](const std::string& bytes) {
    const auto m = orbel::read_egstore_manifest(bytes);
    if (!m) return Json(nullptr);
    return Json{{"app_name", m->app_name}, {"launch_exe", m->launch_exe ? Json(*m->launch_exe) : Json(nullptr)}};
  });
  // At least 30 files must be compared, so an empty or half-written corpus folder cannot pass.
  EXPECT_GE(compared, 30);
}

TEST(EpicFiles, JsonDocumentsWithTheirByteOrderMarks) {
  orbel::testing::EpicFiles files;
  const int compared = compare_folder(files.dir() / "docs", ".doc", [](const std::string& bytes) {
    const auto doc = orbel::parse_json_bytes(bytes);
    return doc ? Json{{"value", *doc}} : Json(nullptr);
  });
  // The same floor for the JSON documents: at least 12.
  EXPECT_GE(compared, 12);
}

TEST(ReadFString, LengthsAndLimits) {
  // Writes the length as a little-endian 32-bit number before the text; a negative length keeps
  // its bit pattern through the cast.
  const auto with_length = [](std::int32_t length, std::string_view text) {
    std::string out;
    orbel::append_le32(out, static_cast<std::uint32_t>(length));
    return out + std::string(text);
  };
  struct Case {
    const char* what;
    std::string data;
    std::optional<std::string> text;
    std::size_t end;  // position after a read
  };
  // 2049 UTF-16 units of "a" with no NUL; units_2048 drops the first unit, two bytes.
  std::string units_2049;
  for (int i = 0; i < 2049; ++i) units_2049 += std::string("a\0", 2);
  const std::string units_2048 = units_2049.substr(2);
  // A positive length counts bytes, a negative one UTF-16 units; the limits are 4096 bytes and
  // 2048 units, both ending at 4 + 4096 = 4100, while one more fails and leaves the position at 0.
  const Case cases[] = {
      {"empty", with_length(0, "rest"), "", 4},
      {"UTF-8 with its NUL", with_length(4, std::string_view("abc\0rest", 8)), "abc", 8},
      {"invalid UTF-8 replaced", with_length(2, "\xC3("), "\xEF\xBF\xBD(", 6},
      {"several NULs dropped", with_length(5, std::string("ab\0\0\0", 5)), "ab", 9},
      {"UTF-16", with_length(-3, std::string("\xE9\0x\0\0\0", 6)), "\xC3\xA9x", 10},
      {"4096 bytes", with_length(4096, std::string(4096, 'v')), std::string(4096, 'v'), 4100},
      {"4097 bytes", with_length(4097, std::string(4097, 'v')), std::nullopt, 0},
      {"2048 units", with_length(-2048, units_2048), std::string(2048, 'a'), 4100},
      {"2049 units", with_length(-2049, units_2049), std::nullopt, 0},
      {"INT32_MIN", with_length(INT32_MIN, std::string(64, 'a')), std::nullopt, 0},
      {"past the end", with_length(10, "short"), std::nullopt, 0},
      {"no length", "\x01\x00", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t position = 0;
    const auto text = orbel::read_fstring(c.data, position);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(position, c.end) << "moves only past a string read";
  }
  // Starting at 100 in a 3-byte string reads nothing and must not throw.
  std::size_t far = 100;
  EXPECT_EQ(orbel::read_fstring("abc", far), std::nullopt) << "a position past the data";
}
