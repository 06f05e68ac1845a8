// store_action and store_install: the URLs handed to the recording opener,
// and the uninstall commands run with fake-game copies.

#include <gtest/gtest.h>

#include <optional>

#include "launch_machine.hpp"
#include "orbel/library/stores/launch/store_actions.hpp"
#include "orbel/library/stores/owned/owned_games.hpp"

using orbel::Json;
using orbel::StoreGame;
using orbel::platform::Hive;
using orbel::platform::RecordingOpener;
using orbel::testing::LaunchMachine;

namespace {

// Builds a minimal StoreGame whose uninstall stays empty unless given; the Uninstall test relies
// on that for its unsupported case.
StoreGame game(std::string id, std::string store, std::optional<std::string> uninstall = std::nullopt) {
  StoreGame g;
  g.id = std::move(id);
  g.store = std::move(store);
  g.name = "Game";
  g.uninstall = std::move(uninstall);
  return g;
}

// Folds a CommandResult into one Json, the success value or the error converted by
// command_error_json, so that both outcomes compare with EXPECT_EQ.
Json result(const orbel::CommandResult& r) { return r ? std::get<Json>(*r) : orbel::command_error_json(r.error()); }

}  // namespace

TEST(StoreActions, WhatEachStoreOffers) {
  LaunchMachine m("store-actions");
  struct Case {
    StoreGame game;
    const char* what;
    const char* url;  // null: unsupported
  };
  // Each case either opens exactly one URL and answers null, or answers the unsupported error and
  // opens nothing. Action names are case sensitive, and an id with nothing after the colon still
  // gives a URL ending in a slash.
  const Case cases[] = {
      {game("steam:271590", "steam"), "verify", "steam://validate/271590"},
      {game("steam:271590", "steam"), "store", "steam://store/271590"},
      {game("steam:271590", "steam"), "launcher", "steam://nav/games/details/271590"},
      {game("steam:271590", "steam"), "workshop", "steam://url/SteamWorkshopPage/271590"},
      {game("steam:", "steam"), "store", "steam://store/"},
      {game("steam:", "steam"), "workshop", "steam://url/SteamWorkshopPage/"},
      {game("steam:271590", "steam"), "Verify", nullptr},
      {game("steam:271590", "steam"), "folder", nullptr},
      {game("epic:Fortnite", "epic"), "verify", "com.epicgames.launcher://store"},
      {game("epic:Fortnite", "epic"), "launcher", "com.epicgames.launcher://store"},
      {game("epic:Fortnite", "epic"), "uninstall", "com.epicgames.launcher://store"},
      {game("epic:Fortnite", "epic"), "store", nullptr},
      {game("epic:Fortnite", "epic"), "workshop", nullptr},
      {game("ubisoft:5", "ubisoft"), "launcher", "uplay://"},
      {game("ubisoft:5", "ubisoft"), "verify", nullptr},
      {game("ubisoft:5", "ubisoft"), "store", nullptr},
      {game("gog:1", "gog"), "store", nullptr},
      {game("gog:1", "gog"), "launcher", nullptr},
      {game("ea:x", "ea"), "verify", nullptr},
      {game("battlenet:x", "battlenet"), "store", nullptr},
      {game("rockstar:x", "rockstar"), "launcher", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game.id + " " + c.what);
    // Cleared for each case so that calls shows only this action's URL.
    m.app.opener->clear();
    const Json answer = result(orbel::store_game_action(c.game, c.what));
    if (c.url == nullptr) {
      EXPECT_EQ(answer, Json({{"code", "unsupported"}, {"message", "Action indisponible pour ce jeu."}}));
      EXPECT_TRUE(m.app.opener->calls().empty());
    } else {
      EXPECT_EQ(answer, Json(nullptr));
      EXPECT_EQ(m.app.opener->calls(), (std::vector<RecordingOpener::Call>{{RecordingOpener::Kind::Url, c.url}}));
    }
  }
  // Without an id there is no workshop URL.
  EXPECT_EQ(orbel::steam_workshop_url(std::nullopt), std::nullopt);
}

TEST(StoreActions, Uninstall) {
  LaunchMachine m("store-uninstall");
  const std::string gog_uninstaller = R"(C:\GOG Games\Neon\unins000.exe)";
  const std::string upc = R"(C:\Program Files (x86)\Ubisoft\Ubisoft Game Launcher\upc.exe)";
  m.fake_exe(gog_uninstaller);
  m.fake_exe(upc);
  struct Case {
    StoreGame game;
    const char* url;                // opened, no program started
    std::vector<std::string> args;  // else: the program's arguments
  };
  // An uninstall string is either opened as a URL or run as a quoted program with arguments.
  // Arguments are split with quotes removed, so /LOG="x y" arrives as the single argument /LOG=x
  // y.
  const Case cases[] = {
      {game("steam:271590", "steam", "steam://uninstall/271590"), "steam://uninstall/271590", {}},
      {game("gog:1", "gog", "\"" + gog_uninstaller + "\" /S /LOG=\"x y\""), nullptr, {"/S", "/LOG=x y"}},
      {game("ubisoft:5", "ubisoft", "\"" + upc + "\" uplay://uninstall/5"), nullptr, {"uplay://uninstall/5"}},
  };
  // Counts the recorded program starts, and only the cases that run a program advance it.
  std::size_t started = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game.id);
    m.app.opener->clear();
    EXPECT_EQ(result(orbel::store_game_action(c.game, "uninstall")), Json(nullptr));
    if (c.url != nullptr) {
      EXPECT_EQ(m.app.opener->calls(), (std::vector<RecordingOpener::Call>{{RecordingOpener::Kind::Url, c.url}}));
      // The pause gives a program that was started by mistake time to record itself before the
      // count is checked.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(m.starts().size(), started) << "no program starts";
    } else {
      EXPECT_TRUE(m.app.opener->calls().empty());
      // Starts are recorded by the fake game as it runs, so the test polls for up to 5 s for
      // exactly one new record.
      ASSERT_TRUE(LaunchMachine::wait_until([&] { return m.starts().size() == started + 1; }, std::chrono::seconds(5)));
      EXPECT_EQ(m.starts().back()["args"], nlohmann::json(c.args));
      ++started;
    }
  }

  // A game with no uninstall string is unsupported.
  EXPECT_EQ(result(orbel::store_game_action(game("gog:2", "gog"), "uninstall")),
            Json({{"code", "unsupported"}, {"message", "Ce jeu se désinstalle depuis son launcher."}}));
  // An uninstaller removed with its folder: no success for an uninstall that
  // never starts.
  EXPECT_EQ(
      result(orbel::store_game_action(game("gog:3", "gog", R"("C:\GOG Games\Gone\unins000.exe" /S)"), "uninstall")),
      Json({{"code", "launch"},
            {"message",
             "Impossible de lancer la désinstallation : le programme de désinstallation « C:\\GOG "
             "Games\\Gone\\unins000.exe » est introuvable."}}));
  // From here the opener fails, and its message is carried into the launch error.
  m.app.opener->fail_with("no handler for steam");
  EXPECT_EQ(result(orbel::store_game_action(game("steam:1", "steam", "steam://uninstall/1"), "uninstall")),
            Json({{"code", "launch"}, {"message", "Impossible d'ouvrir le launcher : no handler for steam"}}));
}

TEST(StoreActions, ThroughTheDispatcher) {
  LaunchMachine m("store-action-command");
  m.pc.set_string(Hive::CurrentUser, R"(Software\Valve\Steam)", "SteamPath", "c:/program files (x86)/steam");
  m.pc.write(R"(C:\Program Files (x86)\Steam\steamapps\appmanifest_271590.acf)",
             R"("AppState" { "appid" "271590" "name" "Grand Theft Auto V" "installdir" "GTAV" "StateFlags" "4" })");
  // The registry value and the manifest make 271590 an installed game for the dispatcher, while
  // the later id 27159 matches none and is answered as not found.
  EXPECT_EQ(m.app.call("store_action", Json{{"id", "steam:271590"}, {"what", "uninstall"}}), Json(nullptr));
  EXPECT_EQ(m.app.opener->calls(),
            (std::vector<RecordingOpener::Call>{{RecordingOpener::Kind::Url, "steam://uninstall/271590"}}));
  EXPECT_EQ(orbel::testing::rejection(m.app.call("store_action", Json{{"id", "steam:27159"}, {"what", "verify"}})),
            Json({{"code", "not_found"}, {"message", "Ce jeu n'est plus installé."}}));
}

TEST(StoreActions, InstallOwnedGames) {
  LaunchMachine m("store-install");
  // store_install looks ids up in a shared table that store_games fills, so with the table empty
  // the first call is not found.
  orbel::lock_install_urls().urls().clear();  // as before any store_games
  const Json not_found = {{"code", "not_found"}, {"message", "Jeu introuvable : actualise la liste."}};
  EXPECT_EQ(orbel::testing::rejection(m.app.call("store_install", Json{{"id", "epic:Zeta"}})), not_found);

  // A catalog entry with a Windows release, plus the data path in the registry, gives store_games
  // one owned game. Its install URL is built from the entry's namespace, item id and app id.
  m.pc.write(
      R"(C:\ProgramData\Epic\EpicGamesLauncher\Data\Catalog\catcache.bin)",
      R"([{"namespace": "ns", "id": "item", "title": "Zeta", "releaseInfo": [{"appId": "Zeta", "platform": ["Windows"]}]}])");
  m.pc.set_string(Hive::LocalMachine, R"(SOFTWARE\WOW6432Node\Epic Games\EpicGamesLauncher)", "AppDataPath",
                  R"(C:\ProgramData\Epic\EpicGamesLauncher\Data\)");
  const auto games = m.app.call("store_games");
  ASSERT_TRUE(games);
  ASSERT_EQ((*games)["owned"].size(), 1u);
  EXPECT_EQ(m.app.call("store_install", Json{{"id", "epic:Zeta"}}), Json(nullptr));
  EXPECT_EQ(m.app.opener->calls(),
            (std::vector<RecordingOpener::Call>{
                {RecordingOpener::Kind::Url, "com.epicgames.launcher://apps/ns:item:Zeta?action=install"}}));
  // The id match is case sensitive, so the lower-case id is not found.
  EXPECT_EQ(orbel::testing::rejection(m.app.call("store_install", Json{{"id", "epic:zeta"}})), not_found);

  // Only the stores' install addresses are opened.
  m.app.opener->clear();
  // Two entries for one id, and still neither is opened: the command answers not found and the
  // opener sees no call.
  orbel::lock_install_urls().urls() = {{"steam:1", "steam://run/1"}, {"steam:1", "steam://install/1"}};
  EXPECT_EQ(orbel::testing::rejection(m.app.call("store_install", Json{{"id", "steam:1"}})), not_found);
  EXPECT_TRUE(m.app.opener->calls().empty());
}
