// The Epic scan on small machines: the launcher's manifests and
// LauncherInstalled.dat, game folders with ".egstore", Internet shortcuts;
// the launcher's folders, Fortnite's identity and shortcut install folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "epic_files.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/library/stores/epic/epic_games.hpp"
#include "orbel/library/windows_path.hpp"
#include "readers_machine.hpp"

using orbel::testing::EpicFiles;
using orbel::testing::ReadersMachine;
using orbel::testing::sz;

namespace {

// Folder where the scan reads the launcher's .item manifests.
constexpr std::string_view kManifests = R"(C:\ProgramData\Epic\EpicGamesLauncher\Data\Manifests)";
// The launcher's installation list, JSON with an "InstallationList" array.
constexpr std::string_view kLauncherInstalled = R"(C:\ProgramData\Epic\UnrealEngineLauncher\LauncherInstalled.dat)";
// Library folder that the scan searches for game folders holding an ".egstore".
constexpr std::string_view kLibrary = R"(C:\Program Files\Epic Games)";
constexpr std::string_view kDesktop = R"(C:\Users\Player\Desktop)";

// Expected launch URL for an app, or for "namespace:item:app" when both catalogue ids are known.
std::string url(std::string_view target) {
  return fmt::format("com.epicgames.launcher://apps/{}?action=launch&silent=true", target);
}

// "id | name | folder | size | launch URL", sorted: folder listings come in
// the file system's order.
std::vector<std::string> described(const std::vector<orbel::StoreGame>& games) {
  std::vector<std::string> out;
  for (const auto& g : games) {
    // Every record must come from the Epic reader and carry no uninstall command.
    EXPECT_EQ(g.store, "epic");
    EXPECT_FALSE(g.uninstall.has_value());
    out.push_back(fmt::format("{} | {} | {} | {} | {}", g.id, g.name, g.install_dir, g.size, g.launch.value));
  }
  // Sorted so that cases can list their games in any order.
  std::sort(out.begin(), out.end());
  return out;
}

// Writes one case's files onto the machine, with the corpus at hand for binary manifests.
struct Machine {
  ReadersMachine& m;
  const EpicFiles& files;

  // Writes a launcher manifest into the Manifests folder under the given file name.
  void item(std::string_view file, std::string_view json) const {
    m.pc.write(orbel::windows_join(kManifests, file), json);
  }
  // The entries are joined into an InstallationList array; the doubled braces are fmt's escape for
  // literal braces.
  void launcher_installed(std::string_view list) const {
    m.pc.write(kLauncherInstalled, fmt::format(R"({{"InstallationList": [{}]}})", list));
  }
  // A game folder in the library with one file in its ".egstore".
  void egstore(std::string_view game, std::string_view file, std::string_view bytes) const {
    // The game folder sits directly in kLibrary, and the file can lie below a subfolder of
    // ".egstore".
    m.pc.write(fmt::format(R"({}\{}\.egstore\{})", kLibrary, game, file), bytes);
  }
  // Copies one corpus manifest, by its name without extension, into the game's ".egstore".
  void egstore_manifest(std::string_view game, std::string_view file, std::string_view corpus_name) const {
    egstore(game, file, files.manifest_bytes(corpus_name));
  }
  // Writes an .url shortcut with CRLF lines; extra goes before the URL line, and the target
  // follows the launcher's apps/ prefix.
  void shortcut(std::string_view path, std::string_view target, std::string_view icon, std::string extra = "") const {
    m.pc.write(path, fmt::format("[InternetShortcut]\r\n{}URL=com.epicgames.launcher://apps/{}\r\nIconFile={}\r\n",
                                 extra, target, icon));
  }
};

}  // namespace

// Each case builds a fresh machine, then compares the sorted games and checks that each given log
// line appears.
TEST(EpicScan, SourcesAndTheirRules) {
  const EpicFiles files;
  struct Case {
    const char* what;
    std::function<void(const Machine&)> setup;
    std::vector<std::string> games;
    std::vector<std::string> log;  // lines that must be among the scan's
  };
  const Case cases[] = {
      {"a game in a manifest and in LauncherInstalled.dat is one record, the manifest's",
       [](const Machine& s) {
         // Both install folders must exist, or the records would be dropped as "dossier absent".
         s.m.folder(R"(C:\Games\Sugar)");
         s.m.folder(R"(C:\Games\Other)");
         // The namespace's spaces are trimmed: the URL uses "ns1:item1:Sugar".
         s.item("Sugar.item",
                R"({"AppName": "Sugar", "InstallLocation": "C:\\Games\\Sugar", "DisplayName": "Sugar Rush",
                   "InstallSize": 1234, "CatalogNamespace": " ns1 ", "CatalogItemId": "item1"})");
         // "SUGAR" matches the manifest's "Sugar" despite its case, so only the manifest's record
         // remains; "Other" has no ItemId, so its URL is the plain app name and its size 0.
         s.launcher_installed(R"({"AppName": "SUGAR", "InstallLocation": "C:\\Games\\Sugar", "NamespaceId": "x",
                                  "ItemId": "y"},
                                 {"AppName": "Other", "InstallLocation": "C:\\Games\\Other", "NamespaceId": "o"})");
       },
       {R"(epic:Other | Other | C:\Games\Other | 0 | )" + url("Other"),
        R"(epic:Sugar | Sugar Rush | C:\Games\Sugar | 1234 | )" + url("ns1:item1:Sugar")},
       {R"(Manifests Epic : C:\ProgramData\Epic\EpicGamesLauncher\Data\Manifests)",
        R"(  Sugar.item : Sugar trouvé (C:\Games\Sugar))", "LauncherInstalled.dat : 2 entrée(s)",
        R"(  Other trouvé (C:\Games\Other))"}},
      {"a main game named in another case is kept, a DLC is not",
       [](const Machine& s) {
         s.m.folder(R"(C:\Games\Sugar)");
         // MainGameAppName equal to the app's own name, in any case, marks a main game; the DLC
         // names another app and is dropped.
         s.item("base.item",
                R"({"AppName": "Sugar", "MainGameAppName": "SUGAR", "InstallLocation": "C:\\Games\\Sugar"})");
         s.item("dlc.item",
                R"({"AppName": "SugarDlc", "MainGameAppName": "Sugar", "InstallLocation": "C:\\Games\\Sugar"})");
       },
       {R"(epic:Sugar | Sugar | C:\Games\Sugar | 0 | )" + url("Sugar")},
       {"  dlc.item : SugarDlc ignoré (DLC de Sugar)"}},
      {"engines with games are kept, plugins alone are not",
       [](const Machine& s) {
         s.m.folder(R"(C:\Games\A)");
         s.m.folder(R"(C:\Games\B)");
         s.m.folder(R"(C:\Games\C)");
         // Categories match in any case; an engine that is also a game stays, plugins alone go,
         // and no categories at all is kept.
         s.item("a.item",
                R"({"AppName": "A", "AppCategories": ["engines", "Games"], "InstallLocation": "C:\\Games\\A"})");
         s.item("b.item", R"({"AppName": "B", "AppCategories": ["PLUGINS"], "InstallLocation": "C:\\Games\\B"})");
         s.item("c.item", R"({"AppName": "C", "AppCategories": [], "InstallLocation": "C:\\Games\\C"})");
       },
       {R"(epic:A | A | C:\Games\A | 0 | )" + url("A"), R"(epic:C | C | C:\Games\C | 0 | )" + url("C")},
       {"  b.item : B ignoré (moteur / plugin)"}},
      {"incomplete, nameless, gone and unreadable manifests are logged; UTF-16 ones read",
       [](const Machine& s) {
         s.m.folder(R"(C:\Games\Inc)");
         s.m.folder(R"(C:\Games\Wide)");
         // An incomplete install is skipped; the flag is printed in the log as the JSON it holds,
         // [false,1] included.
         s.item("inc.item", R"({"AppName": "Inc", "InstallLocation": "C:\\Games\\Inc", "bIsIncompleteInstall": true})");
         s.item("noname.item", R"({"InstallLocation": "C:\\Games\\Inc", "bIsIncompleteInstall": [false, 1]})");
         // The manifest is valid, but its folder does not exist.
         s.item("gone.item", R"({"AppName": "Gone", "InstallLocation": "C:\\Games\\Gone"})");
         // An upper-case .ITEM is still read (and logged as bad JSON); note.txt gives nothing.
         s.item("bad.ITEM", "{\"AppName\": ");
         s.item("note.txt", "{}");
         // UTF-16LE text with a byte order mark is read like UTF-8.
         s.item("wide.item",
                orbel::utf8_to_utf16le("\uFEFF{\"AppName\": \"Wide\", \"InstallLocation\": \"C:\\\\Games\\\\Wide\"}"));
       },
       {R"(epic:Wide | Wide | C:\Games\Wide | 0 | )" + url("Wide")},
       {"  inc.item : ignoré (AppName « Inc », dossier « C:\\Games\\Inc », incomplet : true)",
        "  noname.item : ignoré (AppName «  », dossier « C:\\Games\\Inc », incomplet : [false,1])",
        "  gone.item : Gone ignoré, dossier absent : C:\\Games\\Gone", "  bad.ITEM : illisible (JSON)"}},
      {"an engine named UE_5.3 is skipped, ue_5.3 is not; nor are plugins",
       [](const Machine& s) {
         // The game name is the install folder's, so "ue_5.3" shows as "ue53".
         s.m.folder(R"(C:\Epic\UE_5.3)");
         s.m.folder(R"(C:\Epic\ue53)");
         s.m.folder(R"(C:\Epic\UE_5.3\Engine\Plugins\Marketplace\Plug)");
         // Only the exact "UE_5.3" is taken for an engine; a plugin below an engine's
         // Engine\Plugins is skipped, a missing folder is dropped, and the non-object 5 still
         // counts among the 5 entries.
         s.launcher_installed(R"({"AppName": "UE_5.3", "InstallLocation": "C:\\Epic\\UE_5.3"},
                                 {"AppName": "ue_5.3", "InstallLocation": "C:\\Epic\\ue53"},
                                 {"AppName": "Plug", "InstallLocation": "C:\\Epic\\UE_5.3\\Engine\\Plugins\\Marketplace\\Plug"},
                                 {"AppName": "Away", "InstallLocation": "C:\\Epic\\Away"}, 5)");
       },
       {R"(epic:ue_5.3 | ue53 | C:\Epic\ue53 | 0 | )" + url("ue_5.3")},
       {"LauncherInstalled.dat : 5 entrée(s)"}},
      {"binary manifests, plain and compressed, UTF-8 and UTF-16",
       [](const Machine& s) {
         // The id comes from the binary manifest, the name from the game folder; ".MANIFEST" in
         // upper case is read too.
         s.egstore_manifest("Plain", "a.manifest", "plain_utf8");
         s.egstore_manifest("Packed16", "b.manifest", "zlib_utf16");
         s.egstore_manifest("Packed8", "c.MANIFEST", "zlib_with_file_list");
       },
       {R"(epic:Big_Game-2 | Packed8 | C:\Program Files\Epic Games\Packed8 | 0 | )" + url("Big_Game-2"),
        R"(epic:Sugar | Plain | C:\Program Files\Epic Games\Plain | 0 | )" + url("Sugar"),
        R"(epic:Utf16.Game | Packed16 | C:\Program Files\Epic Games\Packed16 | 0 | )" + url("Utf16.Game")},
       {R"(Dossiers de jeux Epic parcourus : C:\Program Files\Epic Games)",
        R"(  Sugar trouvé via .egstore/manifest (C:\Program Files\Epic Games\Plain) [a.manifest] exe : )"
        "Sugar/Binaries/Win64/Sugar-Win64-Shipping.exe",
        "  Utf16.Game trouvé via .egstore/manifest (C:\\Program Files\\Epic Games\\Packed16) [b.manifest] exe : "
        "Jeu/Été.exe"}},
      {"an AppName with a space gives way to the folder's name",
       [](const Machine& s) { s.egstore_manifest("Jeu Dossier", "a.manifest", "app_with_space"); },
       {R"(epic:Jeu Dossier | Jeu Dossier | C:\Program Files\Epic Games\Jeu Dossier | 0 | )" + url("Jeu Dossier")},
       {R"(  Jeu Dossier trouvé via .egstore/dossier (C:\Program Files\Epic Games\Jeu Dossier) [a.manifest])"}},
      {"the largest manifest first; one of 8 GiB is skipped without being read",
       [](const Machine& s) {
         // small.manifest lies in a subfolder, so ".egstore" is searched below its top; it is
         // larger than tiny.manifest and so read first, giving Sugar.
         s.egstore_manifest("Big", R"(sub\small.manifest)", "plain_utf8");
         s.egstore("Big", "tiny.manifest", R"({"AppNameString": "Tiny"})");
         s.egstore("Big", "huge.manifest", "");
         // 8 << 30 bytes is 8 GiB; reading it would fail the test's time or memory, so the size
         // must rule it out first.
         std::filesystem::resize_file(s.m.pc.native(R"(C:\Program Files\Epic Games\Big\.egstore\huge.manifest)"),
                                      std::uintmax_t{8} << 30);
       },
       {R"(epic:Sugar | Big | C:\Program Files\Epic Games\Big | 0 | )" + url("Sugar")},
       {}},
      {"a JSON manifest, a .mancpn before the manifests, Fortnite's identity, an engine folder",
       [](const Machine& s) {
         // A JSON .manifest, a .mancpn in a subfolder that gives the id and catalogue ids ahead of
         // a.manifest, a folder named for the game with no manifest, and an engine folder.
         s.egstore_manifest("JsonGame", "x.manifest", "json");
         s.egstore_manifest("Catalogued", "a.manifest", "plain_utf8");
         s.egstore("Catalogued", R"(b\c.mancpn)",
                   R"({"AppName": "Mancpn", "CatalogNamespace": "ns2", "CatalogItemId": "it2"})");
         s.egstore("Fortnite", "pending.txt", "");
         // Skipped as an Unreal engine folder by its name, although its manifest reads.
         s.egstore_manifest("UE_5.4", "a.manifest", "zlib_utf8");
       },
       {R"(epic:Fortnite | Fortnite | C:\Program Files\Epic Games\Fortnite | 0 | )" +
            url("fn:4fe75bbc5a674f4f9b356b5c90567da5:Fortnite"),
        R"(epic:JsonGame | JsonGame | C:\Program Files\Epic Games\JsonGame | 0 | )" + url("JsonGame"),
        R"(epic:Mancpn | Catalogued | C:\Program Files\Epic Games\Catalogued | 0 | )" + url("ns2:it2:Mancpn")},
       {R"(  JsonGame trouvé via .egstore/manifest (C:\Program Files\Epic Games\JsonGame) [x.manifest] exe : Bin/Game.exe)",
        R"(  Fortnite trouvé via .egstore/dossier (C:\Program Files\Epic Games\Fortnite) [pending.txt])",
        R"(  C:\Program Files\Epic Games\UE_5.4 : moteur Unreal ignoré)"}},
      {"shortcuts: the URL's three parts, icon layouts, limits",
       [](const Machine& s) {
         // Drive D holds two of the icon targets; each exe is created so that the icons exist.
         s.m.pc.add_drive('D');
         for (const char* exe :
              {R"(C:\Games\Named\Named.exe)", R"(D:\Epic Games\Game1\Game1.exe)",
               R"(D:\Other\Game2\Project\Binaries\Win64\Game2.exe)", R"(D:\Epic Games\Game3\Binaries\Win64\Game3.exe)",
               R"(C:\Deep\Deep.exe)", R"(C:\OneDrive\Od.exe)"}) {
           s.m.exe(exe);
         }
         const std::string desktop(kDesktop);
         // The URL's three parts are split after %3A is decoded, the query is dropped, and the id
         // is the last part; the quoted icon path still resolves.
         s.shortcut(desktop + R"(\Name.url)", "ns%3Aitem%3AName?action=launch&silent=true",
                    R"("C:\Games\Named\Named.exe")");
         // An icon directly in its game folder gives that folder.
         s.shortcut(desktop + R"(\L1.url)", "Layout1", R"(D:\Epic Games\Game1\Game1.exe)");
         // The fragment is cut from the id, and Project\Binaries\Win64 leads back to
         // D:\Other\Game2.
         s.shortcut(desktop + R"(\L2.URL)", "Layout2#x", R"(D:\Other\Game2\Project\Binaries\Win64\Game2.exe)");
         // A lower-case %3a is decoded like an upper-case one.
         s.shortcut(desktop + R"(\L3.url)", "ns%3aitem%3aLayout3", R"(D:\Epic Games\Game3\Binaries\Win64\Game3.exe)");
         // The icon does not exist, so the shortcut is logged and dropped.
         s.shortcut(desktop + R"(\Missing.url)", "Missing", R"(C:\nowhere.exe)");
         // An .ico icon, here missing, gives no game.
         s.shortcut(desktop + R"(\Icon.url)", "IconFile", R"(C:\Games\Named\Named.ico)");
         // Two parts are neither one nor three, so no game.
         s.shortcut(desktop + R"(\Two.url)", "a:b", R"(C:\Games\Named\Named.exe)");
         // An empty app name before the query gives no game.
         s.shortcut(desktop + R"(\Empty.url)", "?action=launch", R"(C:\Games\Named\Named.exe)");
         // A 121-character app name gives no game.
         s.shortcut(desktop + R"(\Long.url)", std::string(121, 'x'), R"(C:\Games\Named\Named.exe)");
         // 8200 semicolons on an extra line make the file large enough to be left out.
         s.shortcut(desktop + R"(\Big.url)", "BigOne", R"(C:\Games\Named\Named.exe)", std::string(8200, ';') + "\r\n");
         // A shortcut to another launcher's URL is not an Epic one.
         s.m.pc.write(desktop + R"(\NotEpic.url)",
                      "[InternetShortcut]\r\nURL=steam://rungameid/10\r\nIconFile=C:\\Games\\Named\\Named.exe\r\n");
         const std::string start_menu = R"(C:\Users\Player\AppData\Roaming\Microsoft\Windows\Start Menu\Programs)";
         // Two folders below the Start menu's Programs are searched; three are not.
         s.shortcut(start_menu + R"(\Epic\Sub\Deep.url)", "Deep", R"(C:\Deep\Deep.exe)");
         s.shortcut(start_menu + R"(\A\B\C\TooDeep.url)", "TooDeep", R"(C:\Deep\Deep.exe)");
         // The third folder the log lists; its shortcut is found like the desktop's.
         s.shortcut(R"(C:\Users\Player\OneDrive - Orbel\Bureau\Od.url)", "Od", R"(C:\OneDrive\Od.exe)");
         // The Desktop value ends in a backslash, which the log keeps as given.
         s.m.user(R"(Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders)",
                  {{"Desktop", sz(desktop + "\\")}});
       },
       {R"(epic:Deep | Deep | C:\Deep | 0 | )" + url("Deep"),
        R"(epic:Layout1 | L1 | D:\Epic Games\Game1 | 0 | )" + url("Layout1"),
        R"(epic:Layout2 | L2 | D:\Other\Game2 | 0 | )" + url("Layout2"),
        R"(epic:Layout3 | L3 | D:\Epic Games\Game3 | 0 | )" + url("ns:item:Layout3"),
        R"(epic:Name | Name | C:\Games\Named | 0 | )" + url("ns:item:Name"),
        R"(epic:Od | Od | C:\OneDrive | 0 | )" + url("Od")},
       {"Raccourcis : 3 dossier(s) parcourus (C:\\Users\\Player\\Desktop\\ ; C:\\Users\\Player\\OneDrive - "
        "Orbel\\Bureau ; "
        "C:\\Users\\Player\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs)",
        "  raccourci Epic « Name » → Name",
        "  raccourci Epic « Missing » ignoré : icône introuvable (C:\\nowhere.exe)"}},
  };
  // A fresh machine per case keeps files, registry and log from leaking into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadersMachine m("epic-scan");
    c.setup(Machine{m, files});
    EXPECT_EQ(described(orbel::scan_epic_games()), c.games);
    // The log lines only have to be among the scan's, in any order and with other lines around
    // them.
    const auto log = ReadersMachine::log();
    for (const auto& line : c.log) {
      EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line << "\nin:\n"
                                                                    << fmt::format("{}", fmt::join(log, "\n"));
    }
  }
}

// epic_data_dir() and read_launcher_installed() give their candidates in order, registry first,
// then the folder variables.
TEST(EpicScan, LauncherFoldersFromRegistryAndVariables) {
  ReadersMachine m("epic-dirs");
  // With nothing set but the fresh machine's variables (ProgramData and
  // ALLUSERSPROFILE are the same folder).
  EXPECT_EQ(orbel::epic_data_dir(), std::vector<std::string>{R"(C:\ProgramData\Epic\EpicGamesLauncher\Data)"});
  EXPECT_EQ(orbel::read_launcher_installed(),
            std::vector<std::string>{R"(C:\ProgramData\Epic\UnrealEngineLauncher\LauncherInstalled.dat)"});

  // Both registry keys are set; the second value differs from the first only in case and slashes,
  // so D: appears once.
  m.machine(R"(SOFTWARE\WOW6432Node\Epic Games\EpicGamesLauncher)", {{"AppDataPath", sz(R"(D:\Epic\Launcher\Data\)")}});
  m.machine(R"(SOFTWARE\Epic Games\EpicGamesLauncher)", {{"AppDataPath", sz("d:/epic/launcher/data")}});
  m.pc.set_env("ProgramData", R"(E:\PD)");
  // ProgramData moves to E:\PD and ALLUSERSPROFILE is empty; the C:\ProgramData candidate still
  // comes last.
  m.pc.set_env("ALLUSERSPROFILE", "");
  EXPECT_EQ(orbel::epic_data_dir(),
            (std::vector<std::string>{R"(D:\Epic\Launcher\Data\)", R"(E:\PD\Epic\EpicGamesLauncher\Data)",
                                      R"(C:\ProgramData\Epic\EpicGamesLauncher\Data)"}));
  EXPECT_EQ(orbel::read_launcher_installed(),
            (std::vector<std::string>{R"(D:\Epic\UnrealEngineLauncher\LauncherInstalled.dat)",
                                      R"(E:\PD\Epic\UnrealEngineLauncher\LauncherInstalled.dat)",
                                      R"(C:\ProgramData\Epic\UnrealEngineLauncher\LauncherInstalled.dat)"}));

  // A folder without a grandparent names no list; the same list twice in a
  // row is given once.
  m.machine(R"(SOFTWARE\WOW6432Node\Epic Games\EpicGamesLauncher)", {{"AppDataPath", sz(R"(D:\Data)")}});
  // Its grandparent E:\PD\Epic gives the same list as ProgramData's, and so it appears once.
  m.machine(R"(SOFTWARE\Epic Games\EpicGamesLauncher)", {{"AppDataPath", sz(R"(E:\PD\Epic\Launcher\Data)")}});
  EXPECT_EQ(orbel::read_launcher_installed(),
            (std::vector<std::string>{R"(E:\PD\Epic\UnrealEngineLauncher\LauncherInstalled.dat)",
                                      R"(C:\ProgramData\Epic\UnrealEngineLauncher\LauncherInstalled.dat)"}));
}

// The name matches in any case, alone or followed by a space, "_", "-" and more, or by "Release";
// other suffixes and a prefix do not.
TEST(EpicScan, FortniteIdentity) {
  const std::pair<const char*, bool> cases[] = {
      {"Fortnite", true},
      {"FORTNITE", true},
      {"Fortnite Game", true},
      {"fortnite_game", true},
      {"Fortnite-Release-30.10", true},
      {"FortniteRelease", true},
      {"Fortnite2", false},
      {"FortniteRel", false},
      {"Not Fortnite", false},
      {"", false},
  };
  for (const auto& [text, fortnite] : cases) {
    SCOPED_TRACE(text);
    const auto id = orbel::is_fortnite_app(text);
    // ASSERT so that a wrong answer does not go on to dereference an empty optional.
    ASSERT_EQ(id.has_value(), fortnite);
    if (id) {
      EXPECT_EQ(id->app_name, "Fortnite");
      EXPECT_EQ(id->catalog_namespace, "fn");
      EXPECT_EQ(id->catalog_item_id, "4fe75bbc5a674f4f9b356b5c90567da5");
    }
  }
  // Namespace "fn" with an empty item id: without both catalogue ids the URL is the plain app
  // name.
  const auto game = orbel::epic_store_game("Fortnite", "Fortnite", R"(C:\FN)", "fn", "", 0);
  EXPECT_EQ(game.launch.value, url("Fortnite")) << "both catalogue ids or none";
  // The record still gets its own orbel_type from the app name.
  EXPECT_EQ(game.orbel_type, "fortnite_island");
}

// The exe's folder is the install folder, except that a Binaries\Win64 tail is climbed, one step
// further past a project folder.
TEST(EpicScan, ShortcutInstallFolders) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(C:\Epic Games\Game\Game.exe)", R"(C:\Epic Games\Game)"},
      {R"(C:\Epic Games\Game\Project\Binaries\Win64\Game.exe)", R"(C:\Epic Games\Game)"},
      {R"(C:\Games\Game\Project\Binaries\Win64\Game.exe)", R"(C:\Games\Game)"},
      // The launcher's library itself would hide every game in it.
      {R"(C:\Epic Games\Game\Binaries\Win64\Game.exe)", R"(C:\Epic Games\Game)"},
      {R"(D:\epic games\Fortnite\FortniteGame\Binaries\Win64\Fn.exe)", R"(D:\epic games\Fortnite)"},
      {R"(C:\Binaries\x.exe)", R"(C:\Binaries)"},
      {R"(C:\Tools\Game\game.exe)", R"(C:\Tools\Game)"},
      {R"(C:\game.exe)", R"(C:\)"},
      {"game.exe", ""},
  };
  for (const auto& [exe, folder] : cases) {
    SCOPED_TRACE(exe);
    EXPECT_EQ(orbel::epic_shortcut_install_dir(exe), folder);
  }
}
