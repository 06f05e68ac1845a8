// The store readers inside store_games, through the real dispatcher, and the
// Unreal engine list reading the launcher's list through the real reader.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "orbel/creator/unreal/engines.hpp"
#include "orbel/library/windows_path.hpp"
#include "readers_machine.hpp"
#include "test_app.hpp"

using orbel::Json;
using orbel::platform::Hive;
using orbel::testing::kUninstall32;
using orbel::testing::sz;
using orbel::testing::WindowsMachine;

namespace {

// Steam's folder as the reader is expected to find it; the registry's SteamPath names it in lower
// case with forward slashes.
constexpr std::string_view kSteam = R"(C:\Program Files (x86)\Steam)";
// The Epic launcher's manifest folder, where epic_item writes its .item files.
constexpr std::string_view kManifests = R"(C:\ProgramData\Epic\EpicGamesLauncher\Data\Manifests)";

class StoreGames : public ::testing::Test {
 protected:
  // Calls store_games through the app, records a failure with the error's dump, and returns the
  // result's value.
  Json call() {
    const auto r = app.call("store_games");
    EXPECT_TRUE(r) << r.error().dump();
    return orbel::testing::value(r);
  }

  void steam_game(std::string_view app_id, std::string_view name) {
    pc.set_string(Hive::CurrentUser, R"(Software\Valve\Steam)", "SteamPath", "c:/program files (x86)/steam");
    // Writes appmanifest_<id>.acf with the game's name as its installdir; fmt's doubled braces
    // print literal braces.
    pc.write(fmt::format(R"({}\steamapps\appmanifest_{}.acf)", kSteam, app_id),
             fmt::format(R"("AppState" {{ "appid" "{}" "name" "{}" "installdir" "{}" "StateFlags" "4" }})", app_id,
                         name, name));
  }
  // Writes an .item manifest as JSON, with the app name as both AppName and DisplayName.
  void epic_item(std::string_view file, std::string_view app, std::string_view folder) {
    pc.write(orbel::windows_join(kManifests, file),
             Json{{"AppName", app}, {"DisplayName", app}, {"InstallLocation", folder}}.dump());
  }

  // Reads a golden file from the source tree named by ORBEL_SOURCE_DIR, one string per line.
  static std::vector<std::string> golden(std::string_view name) {
    const char* source = std::getenv("ORBEL_SOURCE_DIR");
    EXPECT_NE(source, nullptr);
    const std::string text = orbel::testing::read_bytes(std::filesystem::path(source) / "tests/store_readers/data" /
                                                        name);
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      lines.emplace_back(rest.substr(0, end));
      // npos ends the loop after the last line, so a final newline adds no empty line: "a\nb\n"
      // gives a and b, while "a\n\nb" keeps the empty middle line.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return lines;
  }

  orbel::testing::TestApp app{"store-readers"};
  // app is declared first, so it exists when pc is built from its Windows folder.
  WindowsMachine pc{app.windows()};
};

std::vector<std::string> texts(const Json& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.get<std::string>());
  return out;
}

}  // namespace

// Steam's manifest and Epic's item reach the same folder, the item in another case, with forward
// slashes and a trailing separator; only steam:400 is expected for it.
TEST_F(StoreGames, AFolderOfSteamAndEpicIsListedOnceAsSteam) {
  steam_game("400", "Portal");
  pc.make_dir(R"(C:\Program Files (x86)\Steam\steamapps\common\Portal)");
  // The launcher writes the same folder its own way.
  epic_item("portal.item", "PortalOnEpic", "c:/program files (x86)/steam/steamapps/common/PORTAL/");
  // One Epic game from each of the other sources.
  pc.make_dir(R"(C:\Program Files\Epic Games\Sugar)");
  // Sugar comes from the launcher's installed list, Jelly from a .mancpn in its folder's .egstore,
  // Leaf from a desktop .url whose IconFile names its exe.
  pc.write(
      R"(C:\ProgramData\Epic\UnrealEngineLauncher\LauncherInstalled.dat)",
      R"({"InstallationList": [{"AppName": "Sugar", "InstallLocation": "C:\\Program Files\\Epic Games\\Sugar"}]})");
  pc.write(R"(C:\Program Files\Epic Games\Jelly\.egstore\x.mancpn)",
           R"({"AppName": "Jelly", "CatalogNamespace": "jns", "CatalogItemId": "jit"})");
  pc.write(R"(C:\Games\Leaf\Leaf.exe)", "MZ");
  pc.write(R"(C:\Users\Player\Desktop\Leaf.url)",
           "[InternetShortcut]\r\nURL=com.epicgames.launcher://apps/Leaf\r\nIconFile=C:\\Games\\Leaf\\Leaf.exe\r\n");

  const Json r = call();
  std::vector<std::string> ids;
  for (const auto& game : r["games"]) ids.push_back(game["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"epic:Jelly", "epic:Leaf", "steam:400", "epic:Sugar"}));
  // Here only the Steam game can be uninstalled.
  for (const auto& game : r["games"]) EXPECT_EQ(game["can_uninstall"], game["store"] == "steam");
  EXPECT_EQ(r["stores"], Json({"epic", "steam"}));
  // The diag lines must match the golden file line for line.
  EXPECT_EQ(texts(r["diag"]), golden("store_games_diag.txt"));
}

TEST_F(StoreGames, UninstallCommandsForGogButNeverForEpic) {
  const std::string gog = R"(C:\GOG Games\Witcher 3)";
  const std::string epic = R"(C:\Program Files\Epic Games\Sugar)";
  pc.make_dir(epic);
  epic_item("sugar.item", "Sugar", epic);
  pc.set_string(Hive::LocalMachine, R"(SOFTWARE\WOW6432Node\GOG.com\Games\1207664643)", "gameName", "The Witcher 3");
  pc.set_string(Hive::LocalMachine, R"(SOFTWARE\WOW6432Node\GOG.com\Games\1207664643)", "path", gog);
  // Both games get an Uninstall entry whose InstallLocation ends in a backslash; the GOG game's
  // key is its id plus _is1.
  for (const auto& [key, folder] : {std::pair{"1207664643_is1", gog}, std::pair{"Sugar", epic}}) {
    pc.set_string(Hive::LocalMachine, orbel::windows_join(kUninstall32, key), "InstallLocation", folder + "\\");
    pc.set_string(Hive::LocalMachine, orbel::windows_join(kUninstall32, key), "UninstallString",
                  "\"" + folder + R"(\unins000.exe")");
  }

  const Json r = call();
  ASSERT_EQ(r["games"].size(), 2u) << r.dump(2);
  EXPECT_EQ(r["games"][0]["id"], "epic:Sugar");
  // Sugar's Uninstall entry matches its folder, yet it stays false.
  EXPECT_EQ(r["games"][0]["can_uninstall"], false);
  EXPECT_EQ(r["games"][1]["id"], "gog:1207664643");
  EXPECT_EQ(r["games"][1]["can_uninstall"], true);
  // The GOG path value, without the trailing backslash the Uninstall entry added.
  EXPECT_EQ(r["games"][1]["install_dir"], gog);
  EXPECT_EQ(r["stores"], Json({"epic", "gog"}));
  // The last diag line counts games per store in a fixed store order, joined by middle dots.
  EXPECT_EQ(r["diag"].back(),
            "Total : steam : 0 \u00b7 epic : 1 \u00b7 gog : 1 \u00b7 ubisoft : 0 \u00b7 ea : 0 "
            "\u00b7 battlenet : 0 \u00b7 rockstar : 0");
}

TEST_F(StoreGames, AnEmptyMachineSaysWhereItLooked) {
  EXPECT_EQ(texts(call()["diag"]), golden("empty_machine_diag.txt"));
}

TEST_F(StoreGames, TheUnrealEngineListReadsTheLaunchersList) {
  pc.write(R"(C:\Epic\UE_5.3\Engine\Binaries\Win64\UnrealEditor.exe)", "MZ");
  // As the launcher writes it: UTF-8 with a byte-order mark.
  pc.write(R"(C:\ProgramData\Epic\UnrealEngineLauncher\LauncherInstalled.dat)",
           "\xEF\xBB\xBF"
           R"({"InstallationList": [{"InstallLocation": "C:\\Epic\\UE_5.3", "AppName": "UE_5.3"}]})");
  // The byte-order mark before the JSON must be skipped for the list to read.
  const auto engines = orbel::unreal::list_engine_installs();
  ASSERT_EQ(engines.size(), 1u);
  EXPECT_EQ(engines[0].version, "5.3");
  // The editor is compared as the host path pc maps the Windows path to.
  EXPECT_EQ(engines[0].editor, pc.native(R"(C:\Epic\UE_5.3\Engine\Binaries\Win64\UnrealEditor.exe)"));
}
