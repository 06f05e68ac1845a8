// store_games through the real dispatcher on small Windows machines.

#include <gtest/gtest.h>

#include "orbel/library/stores/scan_log.hpp"
#include "orbel/library/stores/steam/cdn.hpp"
#include "test_app.hpp"
#include "windows_machine.hpp"

using orbel::Json;
using orbel::platform::Hive;
using orbel::testing::WindowsMachine;

namespace {

// call() sends "store_games" through the app. If the call fails it records the error's JSON, then
// returns the result's value.
class StoreGames : public ::testing::Test {
 protected:
  Json call() {
    const auto r = app.call("store_games");
    EXPECT_TRUE(r) << r.error().dump();
    return orbel::testing::value(r);
  }

  orbel::testing::TestApp app{"store-games"};
  WindowsMachine pc{app.windows()};
};

// The last diag line when nothing is found: a zero count for each of the seven stores, joined by
// middle dots (U+00B7).
constexpr const char* kNoGames =
    "Total : steam : 0 \u00b7 epic : 0 \u00b7 gog : 0 \u00b7 ubisoft : 0 \u00b7 ea : 0 \u00b7 battlenet : 0 "
    "\u00b7 rockstar : 0";

}  // namespace

TEST_F(StoreGames, AnEmptyMachineHasNoGames) {
  Json r = call();
  // The store readers say where they looked (tests/store_readers); the counts come last.
  ASSERT_TRUE(r["diag"].is_array());
  EXPECT_EQ(r["diag"].back(), kNoGames);
  // The earlier diag lines come from the store readers, so they are emptied before the whole
  // object is compared.
  r["diag"] = Json::array();
  EXPECT_EQ(
      r,
      Json({{"diag", Json::array()}, {"games", Json::array()}, {"owned", Json::array()}, {"stores", Json::array()}}));
  // The dump starts with {"diag", which puts the key at offset 2. So diag is the first member, as
  // key order requires.
  EXPECT_EQ(r.dump().find("diag"), 2u) << "members in key order";
}

TEST_F(StoreGames, SteamGamesWithTheirPlayTime) {
  pc.set_string(Hive::CurrentUser, R"(Software\Valve\Steam)", "SteamPath", "c:/program files (x86)/steam");
  const std::string steam = R"(C:\Program Files (x86)\Steam)";
  pc.write(steam + R"(\steamapps\appmanifest_271590.acf)",
           R"("AppState" { "appid" "271590" "name" "Grand Theft Auto V" "installdir" "Grand Theft Auto V"
               "StateFlags" "4" "SizeOnDisk" "95000000000" })");
  pc.write(steam + R"(\steamapps\appmanifest_400.acf)",
           R"("AppState" { "appid" "400" "name" "Portal" "installdir" "Portal" "StateFlags" "4" })");
  pc.write(steam + R"(\userdata\77\config\localconfig.vdf)",
           R"("UserLocalConfigStore" { "Software" { "Valve" { "Steam" { "apps" {
                 "271590" { "Playtime" "90" "LastPlayed" "1700000000" } } } } } })");
  // Steam's 90 minutes plus 659 / 60 = 10 gives 100. The last-played date is the later of
  // 1700000000 and the file's 1.
  orbel::testing::write_bytes(app.data() / "store_playtime.json", R"({"steam:271590": {"seconds": 659, "last": 1}})");

  const Json r = call();
  const std::string base = "https://" + std::string(orbel::steam_cdn_host()) + "/steam/apps/";
  const Json gta = {{"can_uninstall", true},
                    {"cover", base + "271590/library_600x900.jpg"},
                    {"header", base + "271590/header.jpg"},
                    {"id", "steam:271590"},
                    {"install_dir", R"(c:\program files (x86)\steam\steamapps\common\Grand Theft Auto V)"},
                    {"last_played", 1700000000},
                    {"name", "Grand Theft Auto V"},
                    {"orbel_type", "gtav_legacy"},
                    {"playtime_min", 100},
                    {"size", 95000000000u},
                    {"store", "steam"},
                    {"workshop", false}};
  ASSERT_EQ(r["games"].size(), 2u);
  EXPECT_EQ(r["games"][0], gta);
  // Comparing the dumps also checks member order, which comparing the JSON values does not.
  EXPECT_EQ(r["games"][0].dump(), gta.dump()) << "the twelve members in key order";
  EXPECT_EQ(r["games"][1]["name"], "Portal");
  EXPECT_EQ(r["games"][1]["last_played"], nullptr);
  EXPECT_EQ(r["games"][1]["orbel_type"], nullptr);
  // Only stores that found games are listed; on an empty machine this list is empty.
  EXPECT_EQ(r["stores"], Json({"steam"}));
  EXPECT_EQ(r["owned"], Json::array());
  EXPECT_EQ(r["diag"].back(),
            "Total : steam : 2 \u00b7 epic : 0 \u00b7 gog : 0 \u00b7 ubisoft : 0 \u00b7 ea : 0 "
            "\u00b7 battlenet : 0 \u00b7 rockstar : 0");
}

TEST_F(StoreGames, EachCallClearsTheLogOfEarlierScans) {
  const Json first = call()["diag"];
  orbel::push_scan_log("a line of an earlier scan");
  // The line pushed between the calls does not show up, so each call starts from a cleared log.
  EXPECT_EQ(call()["diag"], first);
}
