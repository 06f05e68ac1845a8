// "installed.json": the strict-but-silent reader, the exact written form,
// the title order of record_installed, the broken file kept aside, and
// installed_list through the real dispatcher.

#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include "file_size_limit.hpp"
#include "orbel/base/files.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/install/installed.hpp"
#include "test_app.hpp"

using orbel::Installed;
using orbel::Json;
namespace fs = std::filesystem;
using orbel::testing::read_bytes;
using orbel::testing::write_bytes;

namespace {

// Tests how the installed.json list is read, written and served. load_installed reads the whole
// list or nothing, and save_installed writes a fixed, indented form that must read back equal,
// byte for byte against golden files where they exist. record_installed replaces every record with
// the same code and keeps the list sorted by lower-cased title. A file that fails to read is
// copied aside under the next free ".invalid" name before a save overwrites it. Each test works in
// the data folder of its own TestApp.
class InstalledFile : public ::testing::Test {
 protected:
  fs::path file() const { return app.data() / "installed.json"; }
  orbel::testing::TestApp app;
};

std::string golden(std::string_view name) {
  // Golden files are looked up under ORBEL_SOURCE_DIR, or under the working folder when it is
  // unset; a missing file fails the test and gives an empty text.
  const char* src = std::getenv("ORBEL_SOURCE_DIR");
  auto bytes = orbel::read_file(fs::path(src ? src : ".") / "tests/settings/golden" / name);
  EXPECT_TRUE(bytes) << name;
  return bytes ? *bytes : std::string();
}

Installed named(std::string code, std::string title) {
  Installed r;
  r.code = std::move(code);
  r.title = std::move(title);
  return r;
}

std::vector<std::string> titles(const std::vector<Installed>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.title);
  return out;
}

// Every field is set to an awkward value: the extremes of int64 and uint64, quotes and backslashes
// in paths, non-ASCII text, an empty hash and an explicitly empty optional. A round trip through
// the file has to keep all of them.
Installed full_record() {
  Installed r;
  r.code = "neon-city_2";
  r.title = "Néon City «deluxe»";
  r.creator = "Zoé";
  r.version = "1.2.0-beta";
  r.version_id = std::numeric_limits<std::int64_t>::min();
  r.type_key = "fivem_resource";
  r.type_label = "Ressource FiveM";
  r.install_target = "fivem_server";
  r.mode = "files";
  r.target_dir = "C:\\Servers\\FiveM\\resources";
  r.files = {{"C:\\Servers\\FiveM\\resources\\neon\\fxmanifest.lua", std::string(64, 'a'), 1234},
             {"/srv/neon/\"quoted\".lua", "", std::numeric_limits<std::uint64_t>::max()}};
  r.dirs = {"C:\\Servers\\FiveM\\resources\\neon"};
  r.backups = {{"C:\\x\\server.cfg", "C:\\data\\backups\\neon\\20261214-093000\\server.cfg.bak"}};
  r.cfg = orbel::CfgEdit{"C:\\x\\server.cfg", {"ensure neon", "# Orbel: neon"}};
  r.resources = {"neon"};
  r.has_code = true;
  r.method = "resource";
  r.dlc_items = {"dlc1"};
  r.reason = "";
  r.logo = "https://img.example/logo.png";
  r.background = std::nullopt;
  r.size = 99;
  r.installed_at = "2026-12-14T09:30:00+01:00";
  r.game_exe = "bin/game.exe";
  r.play_seconds = 3600;
  r.last_played = "2026-12-14T10:30:00+01:00";
  r.disabled = true;
  r.channel = "beta";
  r.variant = std::numeric_limits<std::int64_t>::max();
  r.variant_name = "Lite";
  r.terms_hash = "h";
  r.cgu_version = "v3";
  return r;
}

}  // namespace

TEST_F(InstalledFile, MissingFileIsTheEmptyListAndCreatesNothing) {
  EXPECT_EQ(orbel::installed_json_path(), file());
  EXPECT_TRUE(orbel::load_installed().empty());
  EXPECT_FALSE(fs::exists(file()));
}

// Every case puts one bad element after a good record, and the whole list is still read as empty,
// not as the records before the bad one.
TEST_F(InstalledFile, InvalidFilesReadAsTheEmptyListNotAsTheRecordsBeforeTheFault) {
  const std::string ok = R"({"code":"good1","title":"Good"})";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty file", ""},
      {"only whitespace", " \n\t\r "},
      {"an object instead of a list", R"({"code":"abcd"})"},
      {"text after the list", "[" + ok + "] x"},
      {"NUL after the list", "[" + ok + "]" + std::string(1, '\0') + "x"},
      {"byte-order mark", "\xEF\xBB\xBF[" + ok + "]"},
      {"code given twice", "[" + ok + R"(,{"code":"abcd","code":"efgh"}])"},
      {"null title", "[" + ok + R"(,{"code":"abcd","title":null}])"},
      {"negative size", "[" + ok + R"(,{"code":"abcd","size":-1}])"},
      {"size with a fraction", "[" + ok + R"(,{"code":"abcd","size":1.5}])"},
      {"size with an exponent", "[" + ok + R"(,{"code":"abcd","size":1e3}])"},
      {"size above 64 bits", "[" + ok + R"(,{"code":"abcd","size":18446744073709551616}])"},
      {"version id one above the signed range", "[" + ok + R"(,{"code":"abcd","version_id":9223372036854775808}])"},
      {"play seconds as text", "[" + ok + R"(,{"code":"abcd","play_seconds":"5"}])"},
      {"text where a boolean goes", "[" + ok + R"(,{"code":"abcd","disabled":0}])"},
      {"logo of the wrong type", "[" + ok + R"(,{"code":"abcd","logo":5}])"},
      {"cfg as a list", "[" + ok + R"(,{"code":"abcd","cfg":[]}])"},
      {"file without sha256", "[" + ok + R"(,{"code":"abcd","files":[{"path":"/a","size":1}]}])"},
      {"file with a key given twice",
       "[" + ok + R"(,{"code":"abcd","files":[{"path":"/a","sha256":"","size":1,"size":2}]}])"},
      {"backup without its copy", "[" + ok + R"(,{"code":"abcd","backups":[{"original":"/a"}]}])"},
      {"cfg without lines", "[" + ok + R"(,{"code":"abcd","cfg":{"file":"/s.cfg"}}])"},
      {"cfg with a number among the lines", "[" + ok + R"(,{"code":"abcd","cfg":{"file":"/s","lines":[1]}}])"},
      {"a number in the list", "[" + ok + ",5]"},
  };
  for (const auto& [name, text] : cases) {
    write_bytes(file(), text);
    EXPECT_TRUE(orbel::load_installed().empty()) << name;
    // Loading a bad file never rewrites or renames it; setting it aside happens only on save.
    EXPECT_EQ(read_bytes(file()), text) << name << ": reading changes nothing";
  }
}

TEST_F(InstalledFile, LenientWhereTheFormAllows) {
  // Whitespace around the list, any key order, unknown keys (even ones repeated inside an unknown
  // object), extra keys inside files and cfg, and a negative version_id are all accepted.
  write_bytes(file(),
              R"( [{"title":"T","code":"abcd","future":{"x":1,"x":[2]},"version_id":-5,)"
              R"("files":[{"size":3,"extra":true,"sha256":"","path":"/p"}],"cfg":{"lines":[],"file":"/c","n":1}},)"
              R"({"code":"abcd","size":18446744073709551615}] )");
  const auto list = orbel::load_installed();
  ASSERT_EQ(list.size(), 2u) << "two records of one code are both read";
  EXPECT_EQ(list[0].version_id, -5);
  EXPECT_EQ(list[0].files, (std::vector<orbel::InstalledFile>{{"/p", "", 3}}));
  EXPECT_EQ(list[0].cfg, (orbel::CfgEdit{"/c", {}}));
  // The largest uint64 is still a valid size, while one above it is refused in the strict test.
  EXPECT_EQ(list[1].size, std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(orbel::save_installed(list));
  EXPECT_EQ(read_bytes(file()).find("future"), std::string::npos) << "unknown keys are dropped by the next save";
}

// A record holding only its code equals a default-built Installed, and saving it writes every key
// with its default value.
TEST_F(InstalledFile, RecordWithOnlyItsCodeTakesEveryDefaultAndSavesAllKeys) {
  write_bytes(file(), R"([{"code":"abcd"}])");
  const auto list = orbel::load_installed();
  ASSERT_EQ(list.size(), 1u);
  Installed want;
  want.code = "abcd";
  EXPECT_EQ(list[0], want);
  EXPECT_EQ(list[0].channel, "");
  EXPECT_EQ(list[0].install_target, "");
  ASSERT_TRUE(orbel::save_installed(list));
  EXPECT_EQ(read_bytes(file()), golden("installed_defaults.json"));
}

TEST_F(InstalledFile, WrittenFormAndRoundTrip) {
  ASSERT_TRUE(orbel::save_installed({}));
  // An empty list is written as exactly "[]", with no line break.
  EXPECT_EQ(read_bytes(file()), "[]");

  const std::vector<Installed> list = {full_record(), named("abcd", "")};
  ASSERT_TRUE(orbel::save_installed(list));
  const std::string text = read_bytes(file());
  // Two-space indentation, with each record starting at code, is the exact written form.
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"code\": \"neon-city_2\",\n")) << text.substr(0, 40);
  EXPECT_TRUE(text.ends_with("\n  }\n]"));
  EXPECT_NE(text.find("\"title\": \"Néon City «deluxe»\""), std::string::npos) << "non-ASCII is written as it is";
  EXPECT_NE(text.find(R"("target_dir": "C:\\Servers\\FiveM\\resources")"), std::string::npos);
  EXPECT_NE(text.find("      {\n        \"path\": "), std::string::npos) << "parts one level deeper";
  EXPECT_EQ(orbel::load_installed(), list);
  // No temporary file is left in the data folder once the save has finished.
  EXPECT_FALSE(fs::exists(app.data() / "installed.tmp"));
}

// Both records with code "dup1" are removed and replaced by the single fresh one. The titles
// "Alpha" and "alpha" compare equal once lower-cased, and here the record already in the list
// comes out first.
TEST_F(InstalledFile, RecordReplacesEveryRecordOfItsCodeAndSortsByLowerCasedTitle) {
  ASSERT_TRUE(orbel::save_installed(
      {named("zeta", "Zeta"), named("dup1", "Old"), named("alph", "Alpha"), named("dup1", "Older")}));
  Installed fresh = named("dup1", "alpha");
  fresh.play_seconds = 0;
  ASSERT_TRUE(orbel::record_installed(fresh));
  auto list = orbel::load_installed();
  EXPECT_EQ(titles(list), (std::vector<std::string>{"Alpha", "alpha", "Zeta"}));

  // A prefix sorts first; the comparison is of full Unicode lower case
  // ("ÉCLAIR" lowers to "éclair", which sorts after "éa").
  ASSERT_TRUE(orbel::record_installed(named("alp1", "ALP")));
  ASSERT_TRUE(orbel::record_installed(named("ecla", "ÉCLAIR")));
  ASSERT_TRUE(orbel::record_installed(named("eaea", "éa")));
  list = orbel::load_installed();
  EXPECT_EQ(titles(list), (std::vector<std::string>{"ALP", "Alpha", "alpha", "Zeta", "éa", "ÉCLAIR"}));
}

TEST_F(InstalledFile, BrokenFileIsSetAsideBeforeASaveReplacesIt) {
  const std::string broken = R"([{"code":"abcd","backups":[{"original":"/game/x.rpf"}]}])";
  write_bytes(file(), broken);
  ASSERT_TRUE(orbel::record_installed(named("efgh", "New")));
  // The unreadable file is copied aside with its exact bytes before record_installed writes the
  // new list.
  EXPECT_EQ(read_bytes(app.data() / "installed.json.invalid"), broken);
  // The new list holds only the recorded record, since the broken file's record was never read.
  ASSERT_EQ(orbel::load_installed().size(), 1u);

  write_bytes(file(), "not json");
  ASSERT_TRUE(orbel::save_installed({}));
  // When ".invalid" already exists, the next broken file goes to ".invalid-2", so earlier copies
  // are kept.
  EXPECT_EQ(read_bytes(app.data() / "installed.json.invalid"), broken) << "an earlier copy is never replaced";
  EXPECT_EQ(read_bytes(app.data() / "installed.json.invalid-2"), "not json");
}

TEST_F(InstalledFile, FailedSaveIsAnIoErrorAndKeepsThePreviousFile) {
  ASSERT_TRUE(orbel::save_installed({named("abcd", "A")}));
  const std::string before = read_bytes(file());
  std::expected<void, orbel::CommandError> saved;
  {
    // The scoped limit stops the temporary file from being written; once the block ends, normal
    // writing is restored.
    orbel::testing::TinyFileSizeLimit limit;  // the temporary cannot be written
    saved = orbel::record_installed(named("efgh", "E"));
  }
  ASSERT_FALSE(saved);
  // The failure reaches the caller as a CommandError with code "io", and the earlier file is left
  // as it was.
  EXPECT_EQ(saved.error().code, "io");
  EXPECT_EQ(read_bytes(file()), before);
}

TEST_F(InstalledFile, ConcurrentRecordsLoseNoUpdate) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // Six threads each record ten distinct codes, so 60 records prove that no read-modify-write
    // overwrote another thread's update. ASSERT_TRUE here only returns from the lambda.
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(orbel::record_installed(named("c" + std::to_string(t * 100 + i) + "xx", "T")));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(orbel::load_installed().size(), 60u);
}

TEST_F(InstalledFile, InstalledListAnswersTheRecordsInFileOrder) {
  auto call = [&] { return orbel::testing::value(app.call("installed_list")); };
  EXPECT_EQ(call(), Json::array());
  write_bytes(file(), R"([{"code":"zzzz","title":"Z"},{"code":"aaaa","title":"A"}])");
  // The list is answered in file order, without the title sort that record_installed applies.
  const Json answer = call();
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0]["code"], "zzzz");
  EXPECT_EQ(answer, orbel::installed_list_to_json(orbel::load_installed()));
  // Each answered record carries 32 keys, all of them present even when the file gives only code
  // and title.
  EXPECT_EQ(answer[0].size(), 32u);
}
