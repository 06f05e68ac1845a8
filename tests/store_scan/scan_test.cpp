// The store scan over Steam libraries: order, folders seen twice, this
// launcher's play time, uninstall commands; the mod types and the scan log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orbel/library/stores/mod_type.hpp"
#include "orbel/library/stores/scan.hpp"
#include "orbel/library/stores/scan_log.hpp"
#include "orbel/library/stores/store_playtime.hpp"
#include "private_home.hpp"
#include "windows_machine.hpp"

using orbel::platform::Hive;
using orbel::testing::PrivateHome;
using orbel::testing::WindowsMachine;

namespace {

// Each test gets its own home folder and a simulated Windows machine kept under that home's root.
// The scan, the play-time file and the log all read from these.
class Scan : public ::testing::Test {
 protected:
  // D: is added for every test because the scan tests put a library on D:\. The tests write to C:
  // without adding it first.
  void SetUp() override { pc.add_drive('D'); }

  // A fully installed game in a library.
  void install(std::string_view library, std::string_view app_id, std::string_view name) {
    // Writes a manifest with StateFlags "4", which is one of the values the manifest reader lists
    // as installed. Because installdir equals the name, the game's install_dir comes out as
    // library\steamapps\common\<name>.
    pc.write(std::string(library) + R"(\steamapps\appmanifest_)" + std::string(app_id) + ".acf",
             R"("AppState" { "appid" ")" + std::string(app_id) + R"(" "name" ")" + std::string(name) +
                 R"(" "installdir" ")" + std::string(name) + R"(" "StateFlags" "4" })");
  }
  // Writes the launcher's own play-time table into the data folder.
  // PlayTimeFileReadsWholeOrNotAtAll checks that store_playtime_path() points to this same file.
  void playtime_file(std::string_view json) { orbel::testing::write_bytes(home.data() / "store_playtime.json", json); }

  // Members are built in declaration order, so home exists before pc is built from home.root().
  PrivateHome home{"scan"};
  WindowsMachine pc{home.root() / "windows"};
};

// Joins each game's name and id into one string, so a single comparison checks both the sort order
// and which record landed where.
std::vector<std::string> names_and_ids(const std::vector<orbel::StoreGame>& games) {
  std::vector<std::string> out;
  for (const auto& g : games) out.push_back(g.name + " " + g.id);
  return out;
}

}  // namespace

// Names are compared lower-cased, so "apex" (id 3) and "APEX" (id 5) tie. The tie keeps scan
// order: id 3 from C:\Steam comes before id 5 from D:\SteamLibrary.
TEST_F(Scan, SortsByLowerCasedNameAndKeepsScanOrderForEqualNames) {
  install(R"(C:\Steam)", "1", "cyberpunk");
  install(R"(C:\Steam)", "2", "Battlefield");
  install(R"(C:\Steam)", "3", "apex");
  install(R"(C:\Steam)", "4", "Élan");
  install(R"(D:\SteamLibrary)", "5", "APEX");
  install(R"(D:\SteamLibrary)", "6", "Zed");
  // No registry values or library lists are written, so the libraries are found by looking for
  // Steam folders on each drive.
  const auto games = orbel::scan_store_games();
  // "é" sorts after every ASCII letter by its bytes; C:\Steam is read before D:.
  EXPECT_EQ(names_and_ids(games), (std::vector<std::string>{"apex steam:3", "APEX steam:5", "Battlefield steam:2",
                                                            "cyberpunk steam:1", "Zed steam:6", "Élan steam:4"}));
}

TEST_F(Scan, OneFolderSeenTwiceIsListedOnce) {
  // Steam lists its library with "/" besides the registry's "\": two
  // libraries for same_path, one folder for normalize_dir.
  pc.set_string(Hive::CurrentUser, R"(Software\Valve\Steam)", "SteamPath", R"(D:\Games\Steam)");
  // The list gives the same folder in lower case, with "/" separators and a trailing slash.
  pc.write(R"(D:\Games\Steam\steamapps\libraryfolders.vdf)",
           R"("libraryfolders" { "0" { "path" "d:/games/steam/" } })");
  install(R"(D:\Games\Steam)", "10", "Portal");
  const auto games = orbel::scan_store_games();
  ASSERT_EQ(games.size(), 1u);
  // The one record keeps the registry's spelling, with its case and backslashes.
  EXPECT_EQ(games[0].install_dir, R"(D:\Games\Steam\steamapps\common\Portal)");
}

TEST_F(Scan, AddsThisLaunchersPlayTimeAndSetsSteamUninstall) {
  pc.write(R"(C:\Steam\userdata\5\config\localconfig.vdf)",
           R"("UserLocalConfigStore" { "Software" { "Valve" { "Steam" { "apps" {
                 "10" { "Playtime" "90" "LastPlayed" "1700000000" }
                 "20" { "Playtime" "30" "LastPlayed" "1700000000" } } } } } })");
  install(R"(C:\Steam)", "10", "Older In File");
  install(R"(C:\Steam)", "20", "Newer In File");
  install(R"(C:\Steam)", "30", "Only In File");
  install(R"(C:\Steam)", "40", "Never Played");
  playtime_file(R"({"steam:10": {"seconds": 659, "last": 1600000000},
                    "steam:20": {"seconds": 59, "last": 1800000000},
                    "steam:30": {"seconds": 120, "last": 1750000000},
                    "epic:x": {"seconds": 6000, "last": 1}})");
  const auto games = orbel::scan_store_games();
  ASSERT_EQ(games.size(), 4u);
  struct Want {
    std::uint64_t minutes;
    std::optional<std::int64_t> last;
  };
  // steam:10 gets Steam's 90 minutes plus 659 / 60 = 10 minutes from the file, so 100; the later
  // last-played is 1700000000. steam:20 gets 30 plus 59 / 60 = 0, so 30, and the file's later
  // 1800000000. steam:30 exists only in the file: 120 / 60 = 2. steam:40 stays at 0 with no date.
  // The epic:x entry matches no scanned game and changes nothing.
  const std::map<std::string, Want> want = {{"steam:10", {100, 1700000000}},
                                            {"steam:20", {30, 1800000000}},
                                            {"steam:30", {2, 1750000000}},
                                            {"steam:40", {0, std::nullopt}}};
  for (const auto& g : games) {
    SCOPED_TRACE(g.id);
    EXPECT_EQ(g.playtime_min, want.at(g.id).minutes);
    EXPECT_EQ(g.last_played, want.at(g.id).last);
    // The uninstall URL uses the app id without its six-character "steam:" prefix.
    EXPECT_EQ(g.uninstall, "steam://uninstall/" + g.id.substr(6));
    EXPECT_TRUE(g.can_uninstall);
  }
}

// One bad entry rejects the whole table. In "negative seconds" the valid "a" is lost along with
// "b". Unknown members such as "extra" are allowed, a negative "last" is kept, and a leading
// byte-order mark makes the file unreadable.
TEST_F(Scan, PlayTimeFileReadsWholeOrNotAtAll) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::size_t entries;
  };
  const Case cases[] = {
      {"missing", std::nullopt, 0},
      {"valid", R"({"steam:1": {"seconds": 60, "last": -5, "extra": true}, "epic:a": {"seconds": 0, "last": 0}})", 2},
      {"empty object", "{}", 0},
      {"not JSON", "{\"steam:1\": {\"seconds\": 60,", 0},
      {"a list", "[]", 0},
      {"negative seconds", R"({"a": {"seconds": 1, "last": 1}, "b": {"seconds": -1, "last": 1}})", 0},
      {"seconds as text", R"({"a": {"seconds": "60", "last": 1}})", 0},
      {"last missing", R"({"a": {"seconds": 60}})", 0},
      {"last a fraction", R"({"a": {"seconds": 60, "last": 1.5}})", 0},
      {"last past 64 bits", R"({"a": {"seconds": 60, "last": 9223372036854775808}})", 0},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\": {\"seconds\": 60, \"last\": 1}}", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is removed before every case, so the "missing" case and each later case do not see
    // the previous case's file.
    std::filesystem::remove(orbel::store_playtime_path());
    if (c.file) playtime_file(*c.file);
    EXPECT_EQ(orbel::load_store_playtime().size(), c.entries);
  }
  // The loop only counts entries, so this checks the stored values: 60 seconds, and a last-played
  // of -5 kept unchanged.
  playtime_file(R"({"steam:1": {"seconds": 60, "last": -5}})");
  const auto table = orbel::load_store_playtime();
  EXPECT_EQ(table.at("steam:1").seconds, 60u);
  EXPECT_EQ(table.at("steam:1").last, -5);
  EXPECT_EQ(orbel::store_playtime_path(), home.data() / "store_playtime.json");
}

// For Steam, a known app id decides the type whatever the name is. The gog row with id 271590
// shows that ids are not used for other stores. Otherwise the name is matched without regard to
// case. Fortnite goes by id only on epic; on other stores it goes by name.
TEST(ModType, ByStoreIdThenName) {
  struct Case {
    const char* store;
    const char* id;
    const char* name;
    std::optional<std::string_view> type;
  };
  const Case cases[] = {
      {"steam", "271590", "anything", "gtav_legacy"},
      {"steam", "3240220", "x", "gtav_enhanced"},
      {"steam", "1174180", "x", "rdr2_sp"},
      {"steam", "12210", "x", "gtaiv"},
      {"steam", "22300", "x", "fallout"},
      {"gog", "271590", "Some Game", std::nullopt},  // ids decide for Steam only
      {"gog", "1", "Grand Theft Auto V Enhanced", "gtav_enhanced"},
      {"ea", "x", "GRAND THEFT AUTO V", "gtav_legacy"},
      {"ea", "x", "GTA V", "gtav_legacy"},
      {"ea", "x", "gta v premium", "gtav_legacy"},
      {"ea", "x", "GTA Vice City", std::nullopt},
      {"rockstar", "x", "gtav enhanced", "gtav_enhanced"},
      {"rockstar", "x", "Red Dead Redemption 2", "rdr2_sp"},
      {"rockstar", "x", "Grand Theft Auto IV", "gtaiv"},
      {"steam", "1", "Fallout: New Vegas", "fallout"},
      {"steam", "1", "The Fallout Shelter", std::nullopt},
      {"epic", "x", "Minecraft Dungeons", "minecraft_mod"},
      {"epic", "Fortnite", "x", "fortnite_island"},
      {"steam", "Fortnite", "x", std::nullopt},
      {"gog", "1", "FORTNITE", "fortnite_island"},
      {"steam", "1", "Portal", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.store) + " " + c.id + " " + c.name);
    EXPECT_EQ(orbel::mod_type_for(c.store, c.id, c.name), c.type);
  }
}

TEST(ScanLog, KeepsItsFirst400LinesUntilCleared) {
  // The log is shared across tests, so it is emptied before use and again at the end.
  orbel::lock_scan_log().lines().clear();
  for (int i = 1; i <= 401; ++i) orbel::push_scan_log("line " + std::to_string(i));
  {
    // The braces end this guard before push_scan_log and the next lock_scan_log run.
    auto log = orbel::lock_scan_log();
    ASSERT_EQ(log.lines().size(), 400u);
    EXPECT_EQ(log.lines().back(), "line 400");
    log.lines().clear();
  }
  orbel::push_scan_log("after the clear");
  EXPECT_EQ(orbel::lock_scan_log().lines(), std::vector<std::string>{"after the clear"});
  orbel::lock_scan_log().lines().clear();
}
