// The store scan looks the Uninstall entries' paths up with one listing per
// folder for the scan; nothing it listed is kept for the next one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orbel/library/stores/scan.hpp"
#include "private_home.hpp"
#include "windows_machine.hpp"

using orbel::platform::Hive;
using orbel::testing::PrivateHome;
using orbel::testing::WindowsMachine;

namespace {

constexpr const char* kUninstall = R"(SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\)";

std::vector<std::string> ids_and_uninstall(const std::vector<orbel::StoreGame>& games) {
  std::vector<std::string> out;
  for (const auto& g : games) out.push_back(g.id + " " + g.uninstall.value_or("-"));
  return out;
}

TEST(ScanListings, AGameInstalledBetweenTwoScansIsFound) {
  PrivateHome home{"scan-listings"};
  WindowsMachine pc{home.root() / "windows"};
  const auto entry = [&](const std::string& key, const std::string& folder, const std::string& exe) {
    pc.set_string(Hive::LocalMachine, kUninstall + key, "DisplayName", key);
    pc.set_string(Hive::LocalMachine, kUninstall + key, "Publisher", "Electronic Arts");
    pc.set_string(Hive::LocalMachine, kUninstall + key, "UninstallString", folder + R"(\unins000.exe)");
    pc.set_string(Hive::LocalMachine, kUninstall + key, "DisplayIcon", "\"" + folder + "\\" + exe + "\",0");
  };
  // Written in lower case; the disk has its own case. Most are gone.
  pc.write(R"(C:\Program Files\EA Games\Old Game\OldGame.exe)", "MZ");
  entry("Old Game", R"(c:\program files\ea games\old game)", "oldgame.exe");
  entry("New Game", R"(c:\program files\ea games\new game)", "newgame.exe");
  for (int k = 0; k < 20; ++k) {
    entry("Gone " + std::to_string(k), R"(c:\program files\ea games\gone )" + std::to_string(k), "gone.exe");
  }
  EXPECT_EQ(ids_and_uninstall(orbel::scan_store_games()),
            (std::vector<std::string>{R"(ea:old-game c:\program files\ea games\old game\unins000.exe)"}));

  // The first scan saw the EA Games folder without it.
  pc.write(R"(C:\Program Files\EA Games\New Game\NewGame.exe)", "MZ");
  EXPECT_EQ(ids_and_uninstall(orbel::scan_store_games()),
            (std::vector<std::string>{R"(ea:new-game c:\program files\ea games\new game\unins000.exe)",
                                      R"(ea:old-game c:\program files\ea games\old game\unins000.exe)"}));
}

}  // namespace
