// GOG, Ubisoft Connect and the Uninstall-key stores (EA app, Blizzard,
// Rockstar) read from a small machine's registry, and the uninstall map.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "orbel/library/stores/registry_stores/registry_stores.hpp"
#include "orbel/library/windows_path.hpp"
#include "readers_machine.hpp"

using orbel::LaunchTarget;
using orbel::StoreGame;
using orbel::testing::dword;
using orbel::testing::find_game;
using orbel::testing::ids_of;
using orbel::testing::kUninstall;
using orbel::testing::kUninstall32;
using orbel::testing::ReadersMachine;
using orbel::testing::sz;

namespace {

// Builds the full path of a subkey under one of the Uninstall roots, as the machine and the
// readers use it.
std::string under(std::string_view root, std::string_view subkey) { return orbel::windows_join(root, subkey); }

}  // namespace

// Each case pairs a DisplayIcon value with the executable icon_exe_path should draw from it; the
// files written here exist, so the .ico, .dll and folder cases fail on their kind, not on absence.
TEST(IconExePath, DisplayIconForms) {
  ReadersMachine m("icon-exe-path");
  m.exe(R"(C:\Games\X\x.exe)");
  m.exe(R"(C:\Games\A,B\a.exe)");
  m.exe(R"(C:\Games\X\x.ico)");
  m.exe(R"(C:\Games\X\x.dll)");
  m.folder(R"(C:\Games\Dir.exe)");
  struct Case {
    const char* value;
    std::optional<std::string> exe;
  };
  // The expected results show the rules: spaces and quotes are trimmed, a trailing comma part is
  // cut off only when it is a signed integer that fits 32 bits, and what remains must be an
  // existing .exe file, matched without regard to letter case.
  const Case cases[] = {
      {R"("C:\Games\X\x.exe",0)", R"(C:\Games\X\x.exe)"},
      {R"("C:\Games\X\x.exe",-101)", R"(C:\Games\X\x.exe)"},
      {R"( "C:\Games\X\x.exe" , +3 )", R"(C:\Games\X\x.exe)"},
      {R"(C:\Games\X\x.exe)", R"(C:\Games\X\x.exe)"},
      {R"(C:\Games\X\X.EXE)", R"(C:\Games\X\X.EXE)"},
      {R"(""C:\Games\X\x.exe"")", R"(C:\Games\X\x.exe)"},  // one pair per trim, two trims
      {R"(C:\Games\A,B\a.exe)", R"(C:\Games\A,B\a.exe)"},  // the comma belongs to the path
      {R"(C:\Games\A,B\a.exe,0)", R"(C:\Games\A,B\a.exe)"},
      {R"(C:\Games\X\x.exe,abc)", std::nullopt},          // not an index: the whole text, which is no .exe
      {R"(C:\Games\X\x.exe,99999999999)", std::nullopt},  // past 32 bits: no index either
      {R"(C:\Games\X\x.ico,0)", std::nullopt},
      {R"(C:\Games\X\x.dll,-5)", std::nullopt},
      {R"(C:\Games\X\missing.exe,0)", std::nullopt},
      {R"(C:\Games\Dir.exe)", std::nullopt},  // a folder
      {"", std::nullopt},
  };
  // SCOPED_TRACE names the failing value, since one test runs every case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(orbel::icon_exe_path(c.value), c.exe);
  }
}

TEST(UninstallGames, StoresFromPublisherAndUninstaller) {
  ReadersMachine m("uninstall-games");
  struct Case {
    const char* key;
    const char* name;
    const char* publisher;
    const char* uninstall;
    std::optional<std::string> id;  // none: not a store game
  };
  // Each entry names its own executable, which exists.
  const Case cases[] = {
      {"Sims", "The Sims 4", "ELECTRONIC ARTS Inc.", R"("C:\Games\Sims\unins000.exe")", "ea:sims"},
      {"BF Steam", "Battlefield 1", "Electronic Arts", R"("C:\Steam\steam.exe" steam://uninstall/1238840)",
       std::nullopt},
      {"Apex", "Apex Legends", "Blizzard Entertainment",
       R"("C:\Program Files\Electronic Arts\EA Desktop\EA Desktop\EAInstaller.exe" /uninstall)", "ea:apex"},
      {"Installer", "Need for Speed", "", R"(C:\x\EAInstaller\Cleanup.exe)", "ea:installer"},
      {"EA Games Thing", "Mass Effect", "", R"(C:\Program Files\EA GAMES\Mass Effect\uninstall.exe)",
       "ea:ea-games-thing"},
      {"EA app", "EA app", "Electronic Arts", R"(C:\EA\EALauncher.exe)", std::nullopt},
      {"EA App Upper", "EA APP", "Electronic Arts", R"(C:\EA\EALauncher.exe)", std::nullopt},
      {"Origin", "Origin", "Electronic Arts", R"(C:\Origin\uninstall.exe)", std::nullopt},
      {"BF Launcher", "Battlefield Launcher", "Electronic Arts", R"(C:\BF\uninstall.exe)", std::nullopt},
      {"Overwatch", "Overwatch", "Blizzard Entertainment", R"(C:\Overwatch\uninstall.exe)", "battlenet:overwatch"},
      {"Diablo IV", "Diablo IV", "", R"("C:\Program Files (x86)\Battle.net\Battle.net.exe" --uninstall)",
       "battlenet:diablo-iv"},
      {"Red Dead Redemption 2", "Red Dead Redemption 2", "Rockstar Games",
       R"("C:\Program Files\Rockstar Games\Launcher\uninstall.exe" -uninstall=rdr2)", "rockstar:red-dead-redemption-2"},
      {"GTA Steam", "Grand Theft Auto V", "Rockstar Games", "steam://uninstall/271590", std::nullopt},
      {"Social Club", "Rockstar Games Social Club", "Rockstar Games", R"(C:\SC\uninstall.exe)", std::nullopt},
      {"Steam App 12210", "Grand Theft Auto IV", "Rockstar Games", R"(C:\x\uninstall.exe)", std::nullopt},
      {"Uplay Install 5", "Far Cry", "Electronic Arts", R"(C:\x\uninstall.exe)", std::nullopt},
      {"Runtime", "EA Anti-Cheat Runtime", "Electronic Arts", R"(C:\x\uninstall.exe)", std::nullopt},
      {"Other", "Notepad++", "Don Ho", R"(C:\Npp\uninstall.exe)", std::nullopt},
  };
  // Every entry gets its own existing game.exe under C:\Apps\<key> as its DisplayIcon, so whether
  // it counts depends only on name, publisher and uninstall command, all written to the 32-bit
  // machine root.
  for (const auto& c : cases) {
    const std::string exe = std::string(R"(C:\Apps\)") + c.key + R"(\game.exe)";
    m.exe(exe);
    m.machine(under(kUninstall32, c.key), {{"DisplayName", sz(c.name)},
                                           {"Publisher", sz(c.publisher)},
                                           {"UninstallString", sz(c.uninstall)},
                                           {"DisplayIcon", sz("\"" + exe + "\",0")}});
  }
  const auto games = orbel::scan_uninstall_games();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string id = c.id.value_or("");
    const StoreGame* game = nullptr;
    // Matches by display name, the last match winning; every case has a distinct name, including
    // EA app against EA APP.
    for (const auto& g : games) {
      if (g.name == c.name) game = &g;
    }
    // A case without an id must not appear under its name at all.
    if (!c.id) {
      EXPECT_EQ(game, nullptr);
      continue;
    }
    ASSERT_NE(game, nullptr);
    // Ids come from the subkey name, lower-cased with spaces as hyphens: key "EA Games Thing"
    // gives ea:ea-games-thing although its name is Mass Effect.
    EXPECT_EQ(game->id, *c.id);
    // The store is the id's part before the colon: "ea:sims" has ':' at index 2, giving "ea".
    EXPECT_EQ(game->store, c.id->substr(0, c.id->find(':')));
    // Apex is published by Blizzard but uninstalled through the EA installer, and is expected as
    // ea:apex; like every kept game it launches its DisplayIcon executable.
    EXPECT_EQ(game->launch, LaunchTarget::executable(std::string(R"(C:\Apps\)") + c.key + R"(\game.exe)"));
    EXPECT_EQ(game->install_dir, std::string(R"(C:\Apps\)") + c.key) << "the executable's folder";
    EXPECT_FALSE(game->uninstall.has_value()) << "set by the scan";
  }
  EXPECT_EQ(find_game(games, "rockstar:red-dead-redemption-2")->orbel_type, "rdr2_sp");
  // Seven of the eighteen cases are store games (Sims, Apex, Installer, EA Games Thing, Overwatch,
  // Diablo IV, Red Dead Redemption 2); the size check catches any extra game whose name matched no
  // case.
  EXPECT_EQ(games.size(), 7u);
}

TEST(UninstallGames, RootsInOrderWithTheirValues) {
  ReadersMachine m("uninstall-roots");
  for (const char* game : {"A", "B", "C", "D", "E"}) m.exe(std::string(R"(C:\G\)") + game + R"(\g.exe)");
  // Writes one Blizzard-published entry, so each becomes battlenet:<key lower-cased>, then adds
  // the extra values in a second write to the same key.
  const auto entry = [&](orbel::platform::Hive hive, std::string_view root, const char* key, const char* dir,
                         orbel::testing::RegValues more = {}) {
    m.key(hive, under(root, key),
          {{"DisplayName", sz(std::string("Game ") + key)},
           {"Publisher", sz("Blizzard Entertainment")},
           {"DisplayIcon", sz(std::string(R"(C:\G\)") + dir + R"(\g.exe)")}});
    m.key(hive, under(root, key), more);
  };
  using orbel::platform::Hive;
  // One entry per source: the user's native root, the machine's native root and the machine's
  // 32-bit root, the last holding both a hidden and a shown system component.
  entry(Hive::CurrentUser, kUninstall, "User", "A");
  entry(Hive::LocalMachine, kUninstall, "Native", "B",
        {{"InstallLocation", sz(R"( D:\Elsewhere\B )")}, {"EstimatedSize", dword(2048)}});
  entry(Hive::LocalMachine, kUninstall32, "Wow", "C", {{"EstimatedSize", sz("2048")}});
  // SystemComponent 1 drops Hidden; Shown, with 0, stays.
  entry(Hive::LocalMachine, kUninstall32, "Hidden", "D", {{"SystemComponent", dword(1)}});
  entry(Hive::LocalMachine, kUninstall32, "Shown", "E", {{"SystemComponent", dword(0)}});
  const auto games = orbel::scan_uninstall_games();
  // The expected order lists the 32-bit machine root's entries first, then the native machine
  // root's, then the user's; Hidden is absent.
  EXPECT_EQ(ids_of(games),
            (std::vector<std::string>{"battlenet:wow", "battlenet:shown", "battlenet:native", "battlenet:user"}));
  const StoreGame* native = find_game(games, "battlenet:native");
  ASSERT_NE(native, nullptr);
  // InstallLocation, trimmed of its spaces, wins over the executable's folder C:\G\B.
  EXPECT_EQ(native->install_dir, R"(D:\Elsewhere\B)");
  // EstimatedSize is read as kilobytes: DWORD 2048 gives 2048 * 1024 = 2,097,152 bytes.
  EXPECT_EQ(native->size, 2048u * 1024);
  EXPECT_EQ(find_game(games, "battlenet:wow")->size, 0u) << "a size written as text is no DWORD";
}

TEST(GogGames, FromBothKeysFirstWins) {
  ReadersMachine m("gog");
  const std::string wow = R"(SOFTWARE\WOW6432Node\GOG.com\Games)";
  const std::string native = R"(SOFTWARE\GOG.com\Games)";
  m.exe(R"(C:\GOG Games\Witcher 3\bin\x64\witcher3.exe)");
  m.machine(wow + R"(\1207664643)", {{"gameName", sz("The Witcher 3")},
                                     {"path", sz(R"(C:\GOG Games\Witcher 3)")},
                                     {"exe", sz(R"(C:\GOG Games\Witcher 3\bin\x64\witcher3.exe)")}});
  // Same id under the native root: read after the 32-bit root, it is ignored, so the name and path
  // stay those of The Witcher 3.
  m.machine(native + R"(\1207664643)", {{"gameName", sz("Listed Twice")}, {"path", sz(R"(D:\Other)")}});
  // The exe is gone (and the folder too): the game still counts, GOG Galaxy starts it.
  m.machine(native + R"(\1495134320)", {{"gameName", sz("Grand Theft Auto V")},
                                        {"path", sz(R"(C:\GOG Games\Gone)")},
                                        {"exe", sz(R"(C:\GOG Games\Gone\gta5.exe)")}});
  // Entries lacking a path or a gameName are left out.
  m.machine(native + R"(\1)", {{"gameName", sz("No Path")}});
  m.machine(native + R"(\2)", {{"path", sz(R"(C:\NoName)")}});
  const auto games = orbel::scan_gog_games();
  // Ids are gog: followed by the subkey name.
  ASSERT_EQ(ids_of(games), (std::vector<std::string>{"gog:1207664643", "gog:1495134320"}));
  EXPECT_EQ(games[0].name, "The Witcher 3");
  EXPECT_EQ(games[0].store, "gog");
  EXPECT_EQ(games[0].install_dir, R"(C:\GOG Games\Witcher 3)");
  EXPECT_EQ(games[0].launch, LaunchTarget::executable(R"(C:\GOG Games\Witcher 3\bin\x64\witcher3.exe)"));
  // With its exe missing, the game launches through GOG Galaxy's URL built from its id.
  EXPECT_EQ(games[1].launch, LaunchTarget::url("goggalaxy://openGameView/1495134320"));
  EXPECT_EQ(games[1].orbel_type, "gtav_legacy");
}

TEST(UbisoftGames, NamedByTheirUninstallEntryOrFolder) {
  ReadersMachine m("ubisoft");
  // Games are the subkeys of Installs; the name comes from the Uninstall entry "Uplay Install
  // <id>" when its DisplayName is not empty, else from the install folder's last part.
  const std::string installs = R"(SOFTWARE\WOW6432Node\Ubisoft\Launcher\Installs)";
  m.folder(R"(C:\Ubisoft\games\Valhalla)");
  m.folder(R"(C:\Ubisoft\games\Far Cry 6)");
  m.folder(R"(C:\Ubisoft\games\Blank)");
  m.machine(under(kUninstall32, "Uplay Install 13504"), {{"DisplayName", sz("Old Name")}});
  m.machine(under(kUninstall, "Uplay Install 13504"), {{"DisplayName", sz("Assassin's Creed Valhalla")}});
  m.machine(under(kUninstall, "Uplay Install 77"), {{"DisplayName", sz("")}});
  m.machine(installs + R"(\13504)", {{"InstallDir", sz("C:/Ubisoft/games/Valhalla/")}});
  // Its folder does not exist, so 5405 is dropped; 9, with an empty InstallDir, is dropped too.
  m.machine(installs + R"(\5405)", {{"InstallDir", sz("C:/Ubisoft/games/Deleted/")}});
  m.machine(installs + R"(\5800)", {{"InstallDir", sz(R"(C:\Ubisoft\games\Far Cry 6\)")}});
  m.machine(installs + R"(\77)", {{"InstallDir", sz(R"(C:\Ubisoft\games\Blank)")}});
  m.machine(installs + R"(\9)", {{"InstallDir", sz("")}});
  const auto games = orbel::scan_ubisoft_games();
  ASSERT_EQ(ids_of(games), (std::vector<std::string>{"ubisoft:13504", "ubisoft:5800", "ubisoft:77"}));
  EXPECT_EQ(games[0].name, "Assassin's Creed Valhalla") << "the native entry, read last, wins";
  // Forward slashes become backslashes and the trailing separator is kept.
  EXPECT_EQ(games[0].install_dir, R"(C:\Ubisoft\games\Valhalla\)");
  EXPECT_EQ(games[0].launch, LaunchTarget::url("uplay://launch/13504/0"));
  // 5800 has no Uninstall entry, so its name is the folder's last part, the trailing backslash
  // ignored.
  EXPECT_EQ(games[1].name, "Far Cry 6");
  EXPECT_EQ(games[2].name, "Blank") << "an empty name counts as none";
}

TEST(UninstallCommands, UserFirstThenNativeThen32Bit) {
  ReadersMachine m("uninstall-commands");
  using orbel::platform::Hive;
  m.exe(R"(C:\Games\Icon Only\game.exe)");
  m.machine(under(kUninstall32, "X32"),
            {{"UninstallString", sz("machine32 x")}, {"InstallLocation", sz(R"(C:\Games\X)")}});
  m.machine(under(kUninstall, "X"), {{"UninstallString", sz("machine x")}, {"InstallLocation", sz("c:/games/x/")}});
  m.user(under(kUninstall, "X"),
         {{"UninstallString", sz(R"("C:\Games\X\Uninstall.exe" /S)")}, {"InstallLocation", sz(R"(C:\GAMES\X\)")}});
  m.machine(under(kUninstall, "Y"), {{"UninstallString", sz("machine y")}, {"InstallLocation", sz(R"(C:\Games\Y)")}});
  m.machine(under(kUninstall32, "Y32"),
            {{"UninstallString", sz("machine32 y")}, {"InstallLocation", sz(R"(C:\Games\Y)")}});
  m.machine(under(kUninstall32, "Icon"),
            {{"UninstallString", sz("icon")}, {"DisplayIcon", sz(R"("C:\Games\Icon Only\game.exe",0)")}});
  m.machine(under(kUninstall32, "Nothing"), {{"UninstallString", sz("nothing")}, {"DisplayIcon", sz(R"(C:\x.ico)")}});
  m.machine(under(kUninstall32, "NoCommand"), {{"InstallLocation", sz(R"(C:\Games\Z)")}});
  // The map is keyed by each entry's folder, lower-cased, in backslashes and without a trailing
  // separator; the first root to claim a folder keeps its command: user, then native machine, then
  // 32-bit machine.
  const auto commands = orbel::read_uninstall_commands();
  // X's three entries all name c:\games\x, so the user's command wins; Icon has no InstallLocation
  // and takes its DisplayIcon executable's folder; Nothing (an .ico) and NoCommand (no
  // UninstallString) give no pair.
  EXPECT_EQ(commands, (std::unordered_map<std::string, std::string>{
                          {R"(c:\games\x)", R"("C:\Games\X\Uninstall.exe" /S)"},
                          {R"(c:\games\y)", "machine y"},
                          {R"(c:\games\icon only)", "icon"},
                      }));
}
