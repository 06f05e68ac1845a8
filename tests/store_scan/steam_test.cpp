// Steam's libraries, app manifests and play time on small Windows machines.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "orbel/library/stores/steam/cdn.hpp"
#include "orbel/library/stores/steam/libraries.hpp"
#include "orbel/library/stores/steam/steam_games.hpp"
#include "planted_fifo.hpp"
#include "private_home.hpp"
#include "windows_machine.hpp"

using orbel::platform::Hive;
using orbel::testing::PrivateHome;
using orbel::testing::WindowsMachine;

namespace {

// Only C: exists unless a test adds a drive. The registry starts empty.
class Steam : public ::testing::Test {
 protected:
  PrivateHome home{"steam"};
  WindowsMachine pc{home.root() / "windows"};
};

// Lays out the manifest with tabs and line feeds the way Steam writes it. extra goes just before
// the closing brace, so a manifest has no StateFlags unless extra adds them.
std::string manifest(std::string_view app_id, std::string_view name, std::string_view extra = "") {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::string(app_id) + "\"\n\t\"name\"\t\t\"" + std::string(name) +
         "\"\n\t\"installdir\"\t\t\"" + std::string(name) + "\"\n" + std::string(extra) + "}\n";
}

// The "valve" key is lower case here, so the play-time path has to be found without regard to
// case.
std::string localconfig(std::string_view apps) {
  return R"("UserLocalConfigStore" { "Software" { "valve" { "Steam" { "apps" { )" + std::string(apps) + " } } } } }";
}

// Sorts the ids so the checks do not depend on the order the directory is listed in.
std::vector<std::string> ids(const std::vector<orbel::StoreGame>& games) {
  std::vector<std::string> out;
  for (const auto& g : games) out.push_back(g.id);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST_F(Steam, LibrariesComeFromTheRegistryAndSteamsListsEachOnce) {
  pc.add_drive('D');
  pc.add_drive('E');
  pc.set_string(Hive::CurrentUser, R"(Software\Valve\Steam)", "SteamPath", "c:/program files (x86)/steam");
  // The machine's Steam path names a folder without "steamapps": not a library.
  pc.set_string(Hive::LocalMachine, R"(SOFTWARE\WOW6432Node\Valve\Steam)", "InstallPath", R"(C:\Old Steam)");
  pc.make_dir(R"(C:\Old Steam\config)");
  pc.make_dir(R"(C:\Program Files (x86)\Steam\steamapps)");
  pc.make_dir(R"(D:\SteamLibrary\steamapps)");
  pc.make_dir(R"(E:\Games\Steam\steamapps)");
  pc.write(R"(C:\Program Files (x86)\Steam\steamapps\libraryfolders.vdf)", R"("libraryfolders"
{
	"0" { "path" "C:\\Program Files (x86)\\Steam" "label" "" }
	"1" { "path" "D:\\SteamLibrary" }
	"2" { "path" "E:\\Games\\Steam" }
})");
  // Another case, a trailing backslash, "/" separators, a missing folder.
  pc.write(R"(C:\Program Files (x86)\Steam\config\libraryfolders.vdf)",
           R"("libraryfolders" { "0" { "path"  "d:\\steamlibrary\\" } "1" { "PATH" "E:/Games/Steam" }
               "2" { "path" "E:/Games/Steam" } "3" { "path" "G:\\Nowhere" } })");

  // Registry first: SteamPath is turned into backslashes but keeps its lower case. C:\Old Steam
  // has no steamapps, so it is skipped. The steamapps list adds D:\SteamLibrary and
  // E:\Games\Steam. "d:\\steamlibrary\\" matches D:\SteamLibrary despite its case and trailing
  // backslash, so it adds nothing. The two "E:/Games/Steam" entries give one library, kept with
  // its slashes. G:\Nowhere does not exist and is dropped.
  EXPECT_EQ(orbel::steam_libraries(), (std::vector<std::string>{R"(c:\program files (x86)\steam)", R"(D:\SteamLibrary)",
                                                                R"(E:\Games\Steam)", "E:/Games/Steam"}));
}

TEST_F(Steam, LibrariesOnEveryDriveWithoutRegistryOrLists) {
  pc.add_drive('D');
  pc.make_dir(R"(C:\Steam\steamapps)");
  pc.make_dir(R"(D:\SteamLibrary\steamapps)");
  pc.make_dir(R"(D:\Steam\steamapps)");
  pc.write(R"(D:\Steam\steamapps\libraryfolders.vdf)", "\"path\" \"D:\\\\Steam\xff\"");  // not UTF-8: skipped
  // Without the registry or any lists, each drive's Steam and SteamLibrary folders that contain
  // steamapps are listed. Drives come in letter order, and on D: SteamLibrary comes before Steam.
  EXPECT_EQ(orbel::steam_libraries(), (std::vector<std::string>{R"(C:\Steam)", R"(D:\SteamLibrary)", R"(D:\Steam)"}));
}

// With no registry values and no Steam folders, the result is empty rather than a guessed default
// path.
TEST_F(Steam, NoSteamNoLibraries) { EXPECT_TRUE(orbel::steam_libraries().empty()); }

TEST_F(Steam, ManifestsListFullyInstalledGames) {
  const std::string lib = R"(D:\SteamLibrary)";
  pc.add_drive('D');
  const auto put = [&](std::string_view file, std::string_view text) {
    pc.write(lib + R"(\steamapps\)" + std::string(file), text);
  };
  put("appmanifest_10.acf", manifest("10", "No State"));
  put("appmanifest_20.acf", manifest("20", "Six", R"("StateFlags" "6")"));
  put("appmanifest_30.acf", manifest("30", "Two", R"("StateFlags" "2")"));
  put("appmanifest_40.acf", manifest("40", "", R"("StateFlags" "4")"));
  put("appmanifest_41.acf", manifest("", "No Id"));
  put("appmanifest_50.acf", manifest("50", "Proton 8.0"));
  put("appmanifest_60.acf", manifest("60", "Neoproton Racing", R"("StateFlags" "+1028")"));
  put("appmanifest_70.acf", manifest("70", "Odd State", R"("StateFlags" "four")"));
  put("appmanifest_228980.acf", manifest("228980", "Steamworks Common Redistributables"));
  put("appmanifest_80.acf", manifest("80", "Bad\xff Bytes"));
  put("appmanifest_90.acf", R"("Other" { "appid" "90" "name" "x" })");
  put("AppManifest_100.acf", manifest("100", "Letter Case"));
  put("appmanifest_110.acf.bak", manifest("110", "Backup"));
  const auto games = orbel::read_app_manifests({lib}, {});
  // Kept: 10 has no StateFlags; 6 (4 + 2) and 1028 (1024 + 4) both contain 4; the unreadable
  // "four" is treated like no flags. Dropped: flags 2, an empty name, an empty id, the Proton and
  // redistributables tools, a name that is not UTF-8, a file with no AppState, a file name in
  // another case, and the .bak file.
  EXPECT_EQ(ids(games), (std::vector<std::string>{"steam:10", "steam:20", "steam:60", "steam:70"}));
}

TEST_F(Steam, ManifestBecomesARecord) {
  pc.add_drive('D');
  pc.write(R"(D:\SteamLibrary\steamapps\appmanifest_271590.acf)",
           R"("AppState" { "appid" "271590" "Name" "Grand Theft Auto V Legacy" "installdir" "GTAV"
               "StateFlags" "4" "SizeOnDisk" "95000000000" })");
  pc.write(R"(D:\SteamLibrary\steamapps\appmanifest_400.acf)",
           R"("AppState" { "appid" "400" "name" "Portal" "installdir" "Portal" "SizeOnDisk" "-1" })");
  // The second argument maps a bare app id to its minutes and last-played time.
  const auto games = orbel::read_app_manifests({R"(D:\SteamLibrary)"},
                                               {{"271590", {90, 1700000000}}, {"400", {5, -3}}});
  ASSERT_EQ(games.size(), 2u);
  // The record order is not fixed, so each game is picked out by its id.
  const auto& gta = games[0].id == "steam:271590" ? games[0] : games[1];
  const auto& portal = games[0].id == "steam:271590" ? games[1] : games[0];

  EXPECT_EQ(gta.store, "steam");
  EXPECT_EQ(gta.name, "Grand Theft Auto V Legacy");
  EXPECT_EQ(gta.install_dir, R"(D:\SteamLibrary\steamapps\common\GTAV)");
  EXPECT_EQ(gta.size, 95000000000u);
  // Both image URLs are built from the CDN host and the app id.
  const std::string base = "https://" + std::string(orbel::steam_cdn_host()) + "/steam/apps/271590/";
  EXPECT_EQ(gta.cover, base + "library_600x900.jpg");
  EXPECT_EQ(gta.header, base + "header.jpg");
  EXPECT_EQ(gta.playtime_min, 90u);
  EXPECT_EQ(gta.last_played, 1700000000);
  EXPECT_EQ(gta.orbel_type, "gtav_legacy");
  EXPECT_EQ(gta.launch, orbel::LaunchTarget::url("steam://rungameid/271590"));
  EXPECT_FALSE(gta.can_uninstall);
  EXPECT_EQ(gta.uninstall, std::nullopt);
  EXPECT_FALSE(gta.workshop);

  // A SizeOnDisk of "-1" gives 0. A negative last-played of -3 gives no date, while its 5 minutes
  // are still kept.
  EXPECT_EQ(portal.size, 0u);
  EXPECT_EQ(portal.playtime_min, 5u);
  EXPECT_EQ(portal.last_played, std::nullopt);
  EXPECT_EQ(portal.orbel_type, std::nullopt);
}

TEST(SteamTools, ExclusionTable) {
  struct Case {
    const char* id;
    const char* name;
    bool excluded;
  };
  const Case cases[] = {
      {"228980", "Steamworks Common Redistributables", true},
      {"1070560", "Steam Linux Runtime", true},
      {"2180100", "Proton Hotfix", true},
      {"999", "Proton 8.0", true},
      {"999", "PROTON Experimental", true},
      {"999", "Steamworks SDK Redist", true},
      {"999", "Microsoft Visual C++ Redistributable", true},
      {"999", "Steam Linux Runtime 3.0 (sniper)", true},
      {"999", "Arma 3 Dedicated Server", true},
      {"999", "Neoproton Racing", false},
      {"999", "My Steamworks Game", false},
      {"999", "Grand Theft Auto V", false},
      {"2280", "Doom", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The three listed ids are excluded whatever their names. Otherwise the name decides: Proton
    // names in any case, redistributables, runtimes and a dedicated server are excluded.
    // "Neoproton Racing", "My Steamworks Game" and Doom (id 2280) are kept.
    EXPECT_EQ(orbel::is_excluded_steam_app(c.id, c.name), c.excluded);
  }
}

TEST_F(Steam, PlayTimeTakesTheHighestOfEveryUser) {
  const std::string userdata = R"(C:\Steam\userdata\)";
  pc.write(userdata + R"(111\config\localconfig.vdf)", localconfig(R"("271590" { "Playtime" "120" "LastPlayed" "0" }
                          "10" { "Playtime" "-5" "LastPlayed" "-5" }
                          "20" { "playtime" "+7" "lastplayed" "+1600000000" }
                          "30" { "Playtime" "12a" "LastPlayed" "99999999999999999999" }
                          "40" "not a block")"));
  pc.write(userdata + R"(222\config\localconfig.vdf)",
           localconfig(R"("271590" { "Playtime" "300" "LastPlayed" "1700000000" }
                          "20" { "Playtime" "3" "LastPlayed" "1500000000" })"));
  pc.write(userdata + R"(333\config\localconfig.vdf)", R"("UserLocalConfigStore" { "Software" { } })");
  pc.write(userdata + "readme.txt", "not a user");

  // 271590 takes 300 minutes and 1700000000 from user 222 over user 111's 120 and 0. 20 takes user
  // 111's "+7" and "+1600000000", read through lower-case keys, over 3 and 1500000000. Unreadable
  // values ("-5", "12a", a number too large) and the non-block "40" give 0 and 0 but still count
  // as entries, so five in all. User 333, readme.txt and C:\Missing add nothing.
  const auto map = orbel::read_steam_playtime({R"(C:\Steam)", R"(C:\Missing)"});
  const auto at = [&](const std::string& id) {
    const auto it = map.find(id);
    // An id that is missing returns 999, so it cannot pass for a real 0 entry.
    return it == map.end() ? std::pair<std::uint64_t, std::int64_t>{999, 999}
                           : std::pair{it->second.minutes, it->second.last_played};
  };
  EXPECT_EQ(at("271590"), (std::pair<std::uint64_t, std::int64_t>{300, 1700000000}));
  EXPECT_EQ(at("10"), (std::pair<std::uint64_t, std::int64_t>{0, 0}));
  EXPECT_EQ(at("20"), (std::pair<std::uint64_t, std::int64_t>{7, 1600000000}));
  EXPECT_EQ(at("30"), (std::pair<std::uint64_t, std::int64_t>{0, 0}));
  EXPECT_EQ(at("40"), (std::pair<std::uint64_t, std::int64_t>{0, 0}));
  EXPECT_EQ(map.size(), 5u);
}

// Manifests are read through their folder: one longer than a first read, a
// link to a manifest kept elsewhere, and a short one after a long one each
// give their own game; a FIFO named like a manifest is passed over.
TEST_F(Steam, ManifestsOfEverySizeAndLinkedOnesAreRead) {
  pc.add_drive('D');
  const std::string steamapps = R"(D:\SteamLibrary\steamapps\)";
  std::string depots = "\"InstalledDepots\" {";
  // 4000 depot entries make a manifest of roughly 180 KB, much longer than one 64 KiB read.
  for (int i = 0; i < 4000; ++i) depots += " \"" + std::to_string(i) + "\" { \"manifest\" \"8123456789012345678\" }";
  depots += " }\n";
  pc.write(steamapps + "appmanifest_10.acf", manifest("10", "Long Manifest", depots));
  pc.write(steamapps + "appmanifest_20.acf", manifest("20", "Short"));
  pc.write(R"(D:\Elsewhere\appmanifest_30.acf)", manifest("30", "Linked"));
  std::filesystem::create_symlink(pc.native(R"(D:\Elsewhere\appmanifest_30.acf)"),
                                  pc.native(R"(D:\SteamLibrary\steamapps)") / "appmanifest_30.acf");
  orbel::testing::PlantedFifo fifo(pc.native(R"(D:\SteamLibrary\steamapps)") / "appmanifest_40.acf");
  // 64u << 10 is 65536. The check confirms the manifest really is longer than that.
  ASSERT_GT(std::filesystem::file_size(pc.native(steamapps + "appmanifest_10.acf")), 64u << 10);

  const auto games = orbel::testing::answers_without_waiting(
      [&] { return orbel::read_app_manifests({R"(D:\SteamLibrary)"}, {}); }, {&fifo});
  ASSERT_TRUE(games.has_value());
  EXPECT_EQ(ids(*games), (std::vector<std::string>{"steam:10", "steam:20", "steam:30"}));
  std::map<std::string, std::string> names;
  for (const auto& game : *games) names[game.id] = game.name;
  EXPECT_EQ(names, (std::map<std::string, std::string>{
                       {"steam:10", "Long Manifest"}, {"steam:20", "Short"}, {"steam:30", "Linked"}}));
}
