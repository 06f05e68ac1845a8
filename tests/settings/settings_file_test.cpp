// "settings.json": the lenient reader, the exact written form, the legacy
// slot migration, setting a broken file aside and serialised changes.

#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "file_size_limit.hpp"
#include "orbel/base/files.hpp"
#include "orbel/core/settings.hpp"
#include "test_app.hpp"

using orbel::Json;
using orbel::Settings;
namespace fs = std::filesystem;
using orbel::testing::read_bytes;
using orbel::testing::write_bytes;

namespace {

// Exercises the settings store against the per-test data folder that TestApp sets up.
// load_settings reads settings.json leniently: a malformed or out-of-range file is rejected as a
// whole and read as the defaults, and the file on disk is left as it was. save_settings writes a
// fixed, byte-exact form that is compared against golden files, and update_settings applies a
// change function and saves the result, one change at a time. The legacy slot split happens in
// memory on load and reaches disk only with the next save. A rejected file is copied aside before
// the first save replaces it.
class SettingsFile : public ::testing::Test {
 protected:
  fs::path file() const { return app.data() / "settings.json"; }
  orbel::testing::TestApp app;
};

// Reads a reference file from the source tree named by ORBEL_SOURCE_DIR. A missing variable or
// file is recorded as a non-fatal failure, and the current directory or an empty string is used
// instead, so the later comparison fails rather than crashing.
std::string golden(std::string_view name) {
  const char* src = std::getenv("ORBEL_SOURCE_DIR");
  EXPECT_NE(src, nullptr);
  auto bytes = orbel::read_file(fs::path(src ? src : ".") / "tests/settings/golden" / name);
  EXPECT_TRUE(bytes) << name;
  return bytes ? *bytes : std::string();
}

// One row of the reader table: the raw bytes to put in the file and an edit that turns the
// defaults into the record expected back.
struct ReaderCase {
  const char* name;
  std::string text;
  std::function<void(Settings&)> expect;  // applied to the defaults; null: the defaults
};

}  // namespace

// With no settings.json, load_settings falls back to the defaults without writing anything.
TEST_F(SettingsFile, MissingFileReadsAsDefaultsAndCreatesNothing) {
  EXPECT_EQ(orbel::settings_path(), file());
  EXPECT_EQ(orbel::load_settings(), orbel::default_settings());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsFile, ReaderTable) {
  // Put in front of an otherwise valid object, this mark makes the whole file invalid rather than
  // being skipped.
  const std::string bom = "\xEF\xBB\xBF";
  // Every row whose expect is null must read back as pure defaults. Trailing data, a duplicate
  // key, a wrong type, a volume outside 0..255 or not a plain integer, and too deep nesting each
  // reject the whole file, with no partial result kept. Only unknown keys are ignored. Duplicates
  // are tolerated inside unknown keys, inside the free-form user value and inside the paths map,
  // where the last folder wins.
  const std::vector<ReaderCase> cases = {
      {"empty file", "", nullptr},
      {"only whitespace", " \t\r\n ", nullptr},
      {"byte-order mark", bom + R"({"lang":"de"})", nullptr},
      {"text after the object", R"({"lang":"de"} x)", nullptr},
      {"second object after the first", R"({"lang":"de"}{})", nullptr},
      {"NUL and text after the object", std::string("{\"lang\":\"de\"}\0junk", 18), nullptr},
      {"whitespace around the object", " \r\n\t{\"lang\":\"de\"}\n\t ", [](Settings& s) { s.lang = "de"; }},
      {"key given twice", R"({"lang":"de","lang":"fr"})", nullptr},
      {"volume above 255", R"({"music_volume":300})", nullptr},
      {"volume with a fraction", R"({"music_volume":35.5})", nullptr},
      {"volume written with an exponent", R"({"music_volume":1e1})", nullptr},
      {"negative volume", R"({"music_volume":-1})", nullptr},
      {"volume as text", R"({"music_volume":"35"})", nullptr},
      {"volume 255 is in range", R"({"music_volume":255})", [](Settings& s) { s.music_volume = 255; }},
      {"null text", R"({"lang":null})", nullptr},
      {"text where a boolean goes", R"({"compact":"true"})", nullptr},
      {"list where a map goes", R"({"paths":[]})", nullptr},
      {"number in a list of texts", R"({"stores":["steam",1]})", nullptr},
      {"games folder of the wrong type", R"({"games_dir":5})", nullptr},
      {"a list at the top", R"(["de"])", nullptr},
      {"invalid UTF-8", "{\"lang\":\"\xC3\x28\"}", nullptr},
      {"too deeply nested", R"({"user":)" + std::string(200, '[') + std::string(200, ']') + "}", nullptr},
      {"unknown keys are skipped whatever they hold", R"({"lang":"de","extra":{"a":1,"a":[true]},"more":null})",
       [](Settings& s) { s.lang = "de"; }},
      {"a slot given twice keeps the last folder", R"({"paths":{"rdr2":"/a","rdr2":"/b"}})",
       [](Settings& s) { s.paths["rdr2"] = "/b"; }},
      {"the user is any value; duplicates inside it are its own business", R"({"user":{"id":1,"id":2}})",
       [](Settings& s) {
         // The later id wins, and the duplicate does not invalidate the file the way a duplicate
         // top-level key does.
         s.user = Json{{"id", 2}};
       }},
      {"null user and games folder read as none", R"({"user":null,"games_dir":null})", nullptr},
      {"server key given twice", R"({"ftp_servers":[{"id":"a","id":"b"}]})", nullptr},
      {"server port above 65535", R"({"ftp_servers":[{"id":"a","port":65536}]})", nullptr},
      {"server fields take their defaults and a password is dropped",
       R"({"ftp_servers":[{"id":"a","password":"hunter2","secure":true}]})",
       [](Settings& s) { s.ftp_servers = {orbel::FtpServer{.id = "a", .secure = true}}; }},
      {"every key", golden("full_settings.json"),
       [](Settings& s) {
         s.lang = "ru";
         // A backslashed folder and a non-ASCII folder must both survive the round trip unchanged.
         s.paths = {{"fallout", "C:\\Games\\Fallout 4"}, {"rdr2", "/games/Красный"}};
         // The user comes back as parsed JSON and is compared by value, not by its text.
         s.user = Json::parse(R"({"id":7,"name":"Zoé"})");
         s.check_updates_on_start = false;
         s.clean_cache = false;
         s.detected = {{"rdr2", {"/games/Красный", "/other"}}};
         s.onboarded = true;
         s.interests = {"mods"};
         s.compact = true;
         s.beta = {"abcd-1"};
         s.games_dir = "/games";
         s.desktop_notifications = false;
         // Positional initialisation, so this row depends on the member order of FtpServer.
         s.ftp_servers = {orbel::FtpServer{"f1", "Main", "127.0.0.1", 2121, "bob", "resources", "server.cfg", true}};
         s.install_mode = "manual";
         s.cgu_accepted = "v3";
         s.stores = {"steam", "epic"};
         s.hidden_games = {"steam:10"};
         s.music_enabled = false;
         s.music_volume = 0;
       }},
  };
  // Every row overwrites the same file. Reading must leave its bytes untouched even when it
  // rejects them; setting a broken file aside happens only on save.
  for (const auto& c : cases) {
    write_bytes(file(), c.text);
    Settings want = orbel::default_settings();
    if (c.expect) c.expect(want);
    EXPECT_EQ(orbel::load_settings(), want) << c.name;
    EXPECT_EQ(read_bytes(file()), c.text) << c.name << ": reading changes nothing on disk";
  }
}

// Saving the defaults must match the golden bytes exactly and leave no settings.tmp behind once
// the save returns.
TEST_F(SettingsFile, DefaultsAreWrittenExactlyAsTheGoldenFile) {
  ASSERT_TRUE(orbel::save_settings(orbel::default_settings()));
  const std::string text = read_bytes(file());
  EXPECT_EQ(text, golden("default_settings.json"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20) << "21 lines, no final line break";
  EXPECT_FALSE(fs::exists(app.data() / "settings.tmp"));
}

// Loading the full golden file and saving it again must give the same bytes back, so the writer's
// ordering and escaping match the golden form exactly. The saved record must also load back equal.
TEST_F(SettingsFile, FullRecordIsWrittenInItsFixedFormAndReadsBack) {
  write_bytes(file(), golden("full_settings.json"));
  const Settings s = orbel::load_settings();
  ASSERT_TRUE(orbel::save_settings(s));
  // Maps and the stored user come out in ascending byte order, servers in
  // their declared key order, non-ASCII text as it is, backslashes escaped.
  EXPECT_EQ(read_bytes(file()), golden("full_settings.json"));
  EXPECT_EQ(orbel::load_settings(), s);
}

// Keys are ordered by raw bytes, not by locale or case. Uppercase sorts before lowercase, and a
// multi-byte UTF-8 key sorts after every ASCII key because its lead byte is above 0x7F.
TEST_F(SettingsFile, SlotMapsAndUserAreSortedByBytes) {
  Settings s;
  s.paths = {{"zeta", "/z"}, {"Zeta", "/Z"}, {"\xC3\xA9t\xC3\xA9", "/e"}, {"alpha", "/a"}};
  s.user = Json::parse(R"({"name":"x","id":1,"Avatar":null})");
  const Json j = orbel::settings_to_json(s);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j["paths"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"Zeta", "alpha", "zeta", "\xC3\xA9t\xC3\xA9"}));
  // The stored user is sorted as well, so its key order in the file never depends on the order it
  // was given in.
  EXPECT_EQ(j["user"].dump(), R"({"Avatar":null,"id":1,"name":"x"})");
}

// The split of the old single slot key is applied only to the loaded record; the file keeps the
// old key until save_settings writes the migrated record.
TEST_F(SettingsFile, LegacyGta5FolderMovesOnLoadAndReachesTheFileWithTheNextSave) {
  const fs::path enhanced = app.scratch("enhanced");
  write_bytes(enhanced / "GTA5_Enhanced.exe", "");
  const fs::path legacy = app.scratch("legacy");
  write_bytes(legacy / "GTA5.exe", "");
  const fs::path chosen = app.scratch("chosen");

  struct Case {
    const char* name;
    Json file;
    std::map<std::string, std::string> paths;
    std::map<std::string, std::vector<std::string>> detected;
  };
  // The old folder goes to the enhanced slot when it holds the Enhanced executable, and otherwise
  // to the legacy slot, even when the folder does not exist. An entry already present under the
  // new key wins, and the old folder is discarded. The old key's detected list is dropped rather
  // than moved.
  const std::vector<Case> cases = {
      {"folder with the Enhanced executable",
       {{"paths", {{"gta5", enhanced.string()}}}},
       {{"gta5_enhanced", enhanced.string()}},
       {}},
      {"folder without it", {{"paths", {{"gta5", legacy.string()}}}}, {{"gta5_legacy", legacy.string()}}, {}},
      {"missing folder", {{"paths", {{"gta5", "/nowhere"}}}}, {{"gta5_legacy", "/nowhere"}}, {}},
      {"the new key is already taken: the old folder is dropped",
       {{"paths", {{"gta5", legacy.string()}, {"gta5_legacy", chosen.string()}}}},
       {{"gta5_legacy", chosen.string()}},
       {}},
      {"detected list of the old key is dropped",
       {{"detected", {{"gta5", {"/a"}}, {"rdr2", {"/r"}}}}},
       {},
       {{"rdr2", {"/r"}}}},
  };
  for (const auto& c : cases) {
    // Written through dump, so the text is compact and can be compared byte for byte after
    // loading.
    const std::string text = c.file.dump();
    write_bytes(file(), text);
    const Settings s = orbel::load_settings();
    EXPECT_EQ(s.paths, c.paths) << c.name;
    EXPECT_EQ(s.detected, c.detected) << c.name;
    EXPECT_EQ(read_bytes(file()), text) << c.name;
    ASSERT_TRUE(orbel::save_settings(s));
    // After the save, the old key appears nowhere in the file, neither in paths nor in detected.
    EXPECT_EQ(read_bytes(file()).find("\"gta5\""), std::string::npos) << c.name;
  }
}

// A file the reader rejects, here because of a duplicate key, loads as the defaults inside
// update_settings. The save that replaces it first copies the old bytes to settings.json.invalid.
// A later broken file goes to a numbered name, so an earlier copy is never overwritten.
TEST_F(SettingsFile, BrokenFileIsSetAsideBeforeTheFirstSaveReplacesIt) {
  const std::string broken = R"({"lang":"de","lang":"fr","paths":{"rdr2":"/games/rdr2"}})";
  write_bytes(file(), broken);
  auto saved = orbel::update_settings([](Settings& s) -> std::expected<void, orbel::CommandError> {
    // The change function sees the defaults and not the valid-looking parts, because the duplicate
    // key rejects the whole file.
    EXPECT_EQ(s, orbel::default_settings());
    s.compact = true;
    return {};
  });
  ASSERT_TRUE(saved);
  EXPECT_EQ(read_bytes(app.data() / "settings.json.invalid"), broken);
  EXPECT_TRUE(orbel::load_settings().compact);

  // A valid file is simply replaced; nothing more is set aside.
  ASSERT_TRUE(orbel::save_settings(orbel::default_settings()));
  // Saving over a valid file sets nothing aside, so no numbered copy appears.
  EXPECT_FALSE(fs::exists(app.data() / "settings.json.invalid-2"));

  // A second broken file never replaces the first copy.
  write_bytes(file(), "{");
  ASSERT_TRUE(orbel::save_settings(orbel::default_settings()));
  EXPECT_EQ(read_bytes(app.data() / "settings.json.invalid"), broken);
  EXPECT_EQ(read_bytes(app.data() / "settings.json.invalid-2"), "{");
  EXPECT_EQ(read_bytes(file()), golden("default_settings.json"));
}

// A save that cannot write its temporary leaves settings.json unchanged and reports an io error
// whose message carries the system error text.
TEST_F(SettingsFile, FailedSaveLeavesThePreviousFileAndReportsIo) {
  write_bytes(file(), R"({"lang":"de"})");
  // The size limit exists only inside this lambda, so it is lifted again before the file is read
  // back below.
  auto saved = [] {
    orbel::testing::TinyFileSizeLimit limit;  // the temporary cannot be written
    return orbel::update_settings([](Settings& s) -> std::expected<void, orbel::CommandError> {
      s.lang = "fr";
      return {};
    });
  }();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, "io");
  EXPECT_EQ(saved.error().message, "Erreur de fichier : fichier trop volumineux (os error 27)");
  EXPECT_EQ(read_bytes(file()), R"({"lang":"de"})");
}

// When the change function returns an error, update_settings passes it through and saves nothing.
// No file is created even though the record was already modified.
TEST_F(SettingsFile, RefusedChangeSavesNothing) {
  auto saved = orbel::update_settings([](Settings& s) -> std::expected<void, orbel::CommandError> {
    s.lang = "fr";
    return std::unexpected(orbel::command_error(orbel::err::invalid_path, "no"));
  });
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, "invalid_path");
  EXPECT_FALSE(fs::exists(file()));
}

// Eight threads each append twelve distinct entries through update_settings. The final count of 96
// holds only if each read-modify-write runs alone: two interleaved updates would load the same
// record, and one append would be lost.
TEST_F(SettingsFile, ConcurrentChangesLoseNoUpdate) {
  constexpr int kThreads = 8;
  constexpr int kEach = 12;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        auto r = orbel::update_settings([&](Settings& s) -> std::expected<void, orbel::CommandError> {
          // t * 100 + i keeps every entry unique across threads, since i stays below 100.
          s.hidden_games.push_back("steam:" + std::to_string(t * 100 + i));
          return {};
        });
        // A failure here ends only this thread's loop; it is still recorded against the test.
        ASSERT_TRUE(r);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(orbel::load_settings().hidden_games.size(), static_cast<std::size_t>(kThreads * kEach));
}

// The default games folder is only computed; nothing is created on disk.
TEST_F(SettingsFile, DefaultGamesFolderIsInTheDataFolderAndNotCreated) {
  EXPECT_EQ(orbel::default_games_dir(), app.data() / "Games");
  EXPECT_FALSE(fs::exists(app.data() / "Games"));
}
