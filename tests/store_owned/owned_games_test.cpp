// Steam's owned games on small Windows machines, the install-URL list, and
// the owned games as store_games gives them through the dispatcher.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "orbel/library/stores/owned/owned_games.hpp"
#include "orbel/library/stores/owned/steam_owned.hpp"
#include "orbel/library/stores/scan.hpp"
#include "orbel/library/stores/steam/cdn.hpp"
#include "owned_files.hpp"
#include "private_home.hpp"
#include "test_app.hpp"
#include "windows_machine.hpp"

namespace fs = std::filesystem;
using orbel::Json;
using orbel::platform::Hive;
using orbel::testing::OwnedFiles;
using orbel::testing::WindowsMachine;

namespace {

// Windows folder that steam_machine writes every Steam file under; steam_path joins relative paths
// below it with a backslash.
constexpr const char* kSteam = R"(C:\Program Files (x86)\Steam)";

// For example, steam_path(R"(appcache\appinfo.vdf)") gives kSteam followed by
// "\appcache\appinfo.vdf".
std::string steam_path(std::string_view relative) { return std::string(kSteam) + "\\" + std::string(relative); }

// Builds a one-line VDF text with the apps under UserLocalConfigStore/Software/Valve/Steam and a
// top-level apptickets block; with no tickets the block is still written, only empty.
std::string localconfig(std::string_view apps, std::string_view tickets = "") {
  return R"("UserLocalConfigStore" { "Software" { "Valve" { "Steam" { "apps" { )" + std::string(apps) +
         R"( } } } } "apptickets" { )" + std::string(tickets) + " } }";
}

// Steam with Portal (10, workshop in appinfo), "Installed And Owned" (90) and
// "Workshop Elsewhere" (110, an appworkshop file) installed; user 1 owns the
// rest of appinfo's apps but "Not Owned" (100).
void steam_machine(const WindowsMachine& pc, std::string_view appinfo_file) {
  // The registry value differs from kSteam in case and slashes, so the scan has to match the two
  // for the manifests written below to be found (the tests expect all three).
  pc.set_string(Hive::CurrentUser, R"(Software\Valve\Steam)", "SteamPath", "c:/program files (x86)/steam");
  // Each app gets appmanifest_<id>.acf with installdir "G<id>" and StateFlags 4, the three
  // installed games the tests count.
  for (const auto& [id, name] :
       {std::pair{"10", "Portal"}, {"90", "Installed And Owned"}, {"110", "Workshop Elsewhere"}}) {
    pc.write(steam_path(std::string("steamapps\\appmanifest_") + id + ".acf"),
             std::string(R"("AppState" { "appid" ")") + id + R"(" "name" ")" + name + R"(" "installdir" "G)" + id +
                 R"(" "StateFlags" "4" })");
  }
  // Marks 110 as a workshop game through a file alone; appinfo gives 10 its flag.
  pc.write(steam_path(R"(steamapps\workshop\appworkshop_110.acf)"), R"("AppWorkshop" { "appid" "110" })");
  // An empty name leaves appinfo.vdf unwritten, which the no-appinfo test relies on.
  if (!appinfo_file.empty()) pc.write(steam_path(R"(appcache\appinfo.vdf)"), OwnedFiles::get().bytes(appinfo_file));
  // The key minus the first account's id (76561197960265728) is 1, the account whose userdata\1
  // folder is written next.
  pc.write(steam_path(R"(config\loginusers.vdf)"),
           R"("users" { "76561197960265729" { "AccountName" "player" "MostRecent" "1" } })");
  // Besides the plain ids, an app key that is no number ("x"), a ticket key with a plus sign and
  // one of 4294967296 (2^32) are mixed in; the owned list must still come out as Alpha Game and
  // beta.
  pc.write(steam_path(R"(userdata\1\config\localconfig.vdf)"),
           localconfig(R"("20" {} "30" {} "40" {} "50" {} "60" {} "70" {} "80" {} "90" {} "x" {})",
                       R"("+20" "" "4294967296" "")"));
}

// Collects each game's "name" in order; at() throws on a game without one, which fails the test.
Json names(const std::vector<Json>& games) {
  Json out = Json::array();
  for (const auto& g : games) out.push_back(g.at("name"));
  return out;
}

// Returns the workshop flag of the first game with this id. An unknown id is a non-fatal failure
// that returns false, so the caller's EXPECT reports it too.
bool workshop_of(const std::vector<orbel::StoreGame>& games, std::string_view id) {
  for (const auto& g : games) {
    if (g.id == id) return g.workshop;
  }
  ADD_FAILURE() << "no game " << id;
  return false;
}

// Gives each test its own private home and a Windows machine rooted inside it.
class SteamOwned : public ::testing::Test {
 protected:
  orbel::testing::PrivateHome home{"steam-owned"};
  WindowsMachine pc{home.root() / "windows"};
};

}  // namespace

// The same machine with each of the three appinfo.vdf versions must give the same owned list,
// flags and URLs.
TEST(SteamOwnedVersions, OwnedGamesAndWorkshopFlagsFromEachVersion) {
  for (const char* file : {"steam/appinfo_v27.vdf", "steam/appinfo_v28.vdf", "steam/appinfo_v29.vdf"}) {
    SCOPED_TRACE(file);
    orbel::testing::PrivateHome home("steam-owned");
    WindowsMachine pc(home.root() / "windows");
    steam_machine(pc, file);
    // The three appmanifest files give 10, 90 and 110.
    std::vector<orbel::StoreGame> installed = orbel::scan_store_games();
    ASSERT_EQ(installed.size(), 3u);

    // The installed list goes in so that installed games (90 here) are left out of the owned list;
    // the workshop flags are checked on it afterwards.
    const std::vector<Json> owned = orbel::scan_owned_games(installed, {});
    // Tool, DLC and demo types, a blank name, a Proton build, an installed
    // game and an app nobody owns are left out; "Game" counts in any case.
    EXPECT_EQ(names(owned), Json::parse(R"(["Alpha Game", "beta"])"));
    // Built from steam_cdn_host() so that the expected cover and header URLs follow whatever host
    // the library uses.
    const std::string base = "https://" + std::string(orbel::steam_cdn_host()) + "/steam/apps/20/";
    // The record is compared as text, so every field and its spelling count, not only the name.
    EXPECT_EQ(owned.at(0).dump(), R"({"cover":")" + base + R"(library_600x900.jpg","header":")" + base +
                                      R"(header.jpg","id":"steam:20","install_url":"steam://install/20",)"
                                      R"("name":"Alpha Game","store":"steam"})");
    // These flags are read after scan_owned_games, which is where they are set on the installed
    // list.
    EXPECT_TRUE(workshop_of(installed, "steam:10"));   // appinfo says so
    EXPECT_TRUE(workshop_of(installed, "steam:110"));  // an appworkshop file says so
    EXPECT_FALSE(workshop_of(installed, "steam:90"));

    // The install-URL list holds only the owned, not installed, games of the last scan: apps 20
    // and 30.
    EXPECT_EQ(orbel::lock_install_urls().urls(),
              (orbel::InstallUrls{{"steam:20", "steam://install/20"}, {"steam:30", "steam://install/30"}}));
  }
}

// Without appinfo.vdf the owned list is empty and the workshop flags already on the installed
// games are left as they are.
TEST_F(SteamOwned, WithoutAppinfoNothingIsOwnedAndTheFlagsStay) {
  steam_machine(pc, "");
  std::vector<orbel::StoreGame> installed = orbel::scan_store_games();
  ASSERT_EQ(installed.size(), 3u);
  // Forces one flag on by hand so that a reset to false would show in the comparison.
  installed[0].workshop = true;
  std::vector<bool> before;
  for (const auto& g : installed) before.push_back(g.workshop);
  EXPECT_TRUE(orbel::scan_owned_games(installed, {}).empty());
  std::vector<bool> after;
  for (const auto& g : installed) after.push_back(g.workshop);
  EXPECT_EQ(after, before);
  // The list from an earlier scan does not survive a scan that finds nothing.
  EXPECT_TRUE(orbel::lock_install_urls().urls().empty()) << "an empty scan empties the list";
}

// Which account's games count, chosen from loginusers.vdf; when no account can be chosen, both
// accounts' games count.
TEST(SteamOwnedUsers, WhoseGamesCount) {
  struct Case {
    const char* what;
    const char* loginusers;  // null: no file
    const char* owned;
  };
  // Only a MostRecent of exactly "1" picks a user; otherwise the first key in order wins, and any
  // key that maps to no account folder falls back to every account.
  const Case cases[] = {
      {"the most recent user",
       R"("users" { "76561197960265729" { "MostRecent" "0" } "76561197960265730" { "MostRecent" "1" } })",
       R"(["beta"])"},
      {"else the first in key order",
       R"("users" { "76561197960265730" {} "76561197960265729" { "MostRecent" "yes" } })", R"(["Alpha Game"])"},
      {"a key below the first account", R"("users" { "76561197960265727" { "MostRecent" "1" } })",
       R"(["Alpha Game", "beta"])"},
      {"a user without a folder", R"("users" { "76561197960265999" { "MostRecent" "1" } })",
       R"(["Alpha Game", "beta"])"},
      {"a key that is no number", R"("users" { "player" { "MostRecent" "1" } })", R"(["Alpha Game", "beta"])"},
      {"no users", R"("users" "none")", R"(["Alpha Game", "beta"])"},
      {"not UTF-8", "\"users\" { \"76561197960265729\" { \"x\" \"\xff\" } }", R"(["Alpha Game", "beta"])"},
      {"no file", nullptr, R"(["Alpha Game", "beta"])"},
  };
  // Each case gets a fresh home, so no file or cached state carries over from the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orbel::testing::PrivateHome home("steam-users");
    WindowsMachine pc(home.root() / "windows");
    steam_machine(pc, "steam/appinfo_v28.vdf");
    // Drops the loginusers.vdf written by steam_machine, so the "no file" case has none and the
    // others get only their own.
    fs::remove(pc.native(steam_path(R"(config\loginusers.vdf)")));
    if (c.loginusers != nullptr) pc.write(steam_path(R"(config\loginusers.vdf)"), c.loginusers);
    // Account 1 owns app 20 (twice), account 2 app 30 by its ticket; a stray file counts as a user without a config.
    pc.write(steam_path(R"(userdata\1\config\localconfig.vdf)"), localconfig(R"("20" {})", R"("20" "")"));
    pc.write(steam_path(R"(userdata\2\config\localconfig.vdf)"), localconfig("", R"("30" "")"));
    pc.write(steam_path(R"(userdata\notes.txt)"), "x");
    // Nothing is installed, so no owned game is left out for being installed.
    std::vector<orbel::StoreGame> installed;
    EXPECT_EQ(names(orbel::scan_owned_games(installed, {})), Json::parse(c.owned));
  }
}

// load_appinfo keeps its answer for the same path, write time and wanted ids.
TEST_F(SteamOwned, TheSameFileIsParsedOnce) {
  const std::string path = steam_path(R"(appcache\appinfo.vdf)");
  const fs::path native = pc.native(path);
  pc.write(path, OwnedFiles::get().bytes("steam/appinfo_v28.vdf"));
  const std::vector<std::uint32_t> wanted{10, 20};
  // App ids 10 and 20 are both in the v28 file, so two records come back.
  const auto first = orbel::load_appinfo(path, wanted);
  ASSERT_EQ(first.size(), 2u);

  // Other content, the same write time: the old answer comes back.
  const auto written = fs::last_write_time(native);
  // A file from the limits corpus, which gives no records for these ids when it is really read.
  pc.write(path, OwnedFiles::get().bytes("limits/depth.vdf"));
  fs::last_write_time(native, written);
  EXPECT_EQ(orbel::load_appinfo(path, wanted), first);
  // Other ids are another question.
  EXPECT_TRUE(orbel::load_appinfo(path, {10, 20, 30}).empty());
  // Touched: read again.
  fs::last_write_time(native, written + std::chrono::nanoseconds(1));
  // One nanosecond newer is enough to read the file again: the write time is compared exactly.
  EXPECT_TRUE(orbel::load_appinfo(path, wanted).empty());
  // A missing file gives an empty answer rather than the cached one.
  fs::remove(native);
  EXPECT_TRUE(orbel::load_appinfo(path, wanted).empty());
}

// store_games through the dispatcher returns installed games, owned games from Steam and from
// Epic's catalogue, and the stores found.
TEST(OwnedThroughStoreGames, OwnedGamesBesideTheInstalledOnes) {
  orbel::testing::TestApp app{"store-games-owned"};
  WindowsMachine pc{app.windows()};
  steam_machine(pc, "steam/appinfo_v29.vdf");
  // The catalogue cache from the corpus's UTF-16 form with a byte order mark.
  pc.write(R"(C:\ProgramData\Epic\EpicGamesLauncher\Data\Catalog\catcache.bin)",
           OwnedFiles::get().bytes("catalog/utf16_bom.bin"));
  // AppDataPath tells the reader where the launcher's Data folder, and so Catalog\catcache.bin,
  // is.
  pc.set_string(Hive::LocalMachine, R"(SOFTWARE\WOW6432Node\Epic Games\EpicGamesLauncher)", "AppDataPath",
                R"(C:\ProgramData\Epic\EpicGamesLauncher\Data\)");

  // The call returns a result whose error() is JSON, dumped here when the call fails.
  const auto r = app.call("store_games");
  ASSERT_TRUE(r) << r.error().dump();
  const Json result = orbel::testing::value(r);

  Json installed = Json::array();
  // Each game is reduced to [id, workshop], so the order store_games gives is checked as well.
  for (const auto& g : result.at("games")) installed.push_back({g.at("id"), g.at("workshop")});
  EXPECT_EQ(installed, Json::parse(R"([["steam:90", false], ["steam:10", true], ["steam:110", true]])"));

  Json owned = Json::array();
  for (const auto& g : result.at("owned")) owned.push_back(g.at("id"));
  // Sorted by lower-cased name across both stores; the add-on is left out.
  EXPECT_EQ(owned, Json::parse(R"(["steam:20", "epic:Alpha", "steam:30", "epic:Zeta", "epic:Epopee"])"));
  const std::string text = result.at("owned").at(1).dump();
  EXPECT_EQ(text,
            R"({"cover":"https://cdn.example/Alpha-tall.jpg","header":"https://cdn.example/Alpha-wide.jpg",)"
            R"("id":"epic:Alpha","install_url":"com.epicgames.launcher://apps/ns:item-Alpha:Alpha?action=install",)"
            R"("name":"alpha strike","store":"epic"})");
  // Only Steam is listed: the catalogue adds owned games, not an installed store.
  EXPECT_EQ(result.at("stores"), Json::parse(R"(["steam"])"));
}

// Only a file named appworkshop_<id>.acf, in any letter case, marks app <id> as a workshop game.
TEST(SteamOwnedWorkshop, TheFileNamesThatCount) {
  struct Case {
    const char* file;  // below the library's "steamapps\workshop"
    bool workshop;
  };
  // A leading zero, a plus sign, an extra extension, a folder of that name or another id leaves
  // app 90 without the flag.
  const Case cases[] = {
      {"appworkshop_90.acf", true},      {"AppWorkshop_90.ACF", true},
      {"appworkshop_090.acf", false},    {"appworkshop_+90.acf", false},
      {"appworkshop_90.acf.bak", false}, {R"(appworkshop_90.acf\inside.txt)", false},  // a folder of that name
      {"appworkshop_9.acf", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    orbel::testing::PrivateHome home("steam-workshop");
    WindowsMachine pc(home.root() / "windows");
    steam_machine(pc, "steam/appinfo_v28.vdf");
    // A second library on drive D, so the workshop file is looked for in every library, not only
    // the Steam folder.
    pc.add_drive('D');
    // An empty libraryfolders.vdf that gives the D: folder the look of a library.
    pc.write(R"(D:\SteamLibrary\steamapps\libraryfolders.vdf)", "");
    // The main library's list names both folders; the workshop file is written only in D:'s.
    pc.write(
        steam_path(R"(steamapps\libraryfolders.vdf)"),
        R"("libraryfolders" { "0" { "path" "C:\\Program Files (x86)\\Steam" } "1" { "path" "D:\\SteamLibrary" } })");
    pc.write(std::string(R"(D:\SteamLibrary\steamapps\workshop\)") + c.file, "x");
    std::vector<orbel::StoreGame> installed = orbel::scan_store_games();
    (void)orbel::scan_owned_games(installed, {});
    EXPECT_EQ(workshop_of(installed, "steam:90"), c.workshop);
  }
}
