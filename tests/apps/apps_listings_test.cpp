// The program list looks its entries' paths up with one listing per folder
// for the scan; nothing it listed is kept for the next one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps_machine.hpp"
#include "orbel/platform/folder_listings.hpp"

namespace {

using orbel::Json;
using orbel::testing::AppsMachine;
using orbel::testing::Root;
using orbel::testing::sz;

std::vector<std::string> listed_names(AppsMachine& pc) {
  auto r = pc.call("apps_list", {{"gameDirs", Json::array()}});
  EXPECT_TRUE(r) << r.error().dump();
  std::vector<std::string> names;
  if (r) {
    for (const auto& app : (*r)["apps"]) names.push_back(app["name"]);
  }
  return names;
}

TEST(AppsListListings, AProgramInstalledBetweenTwoListsIsListed) {
  AppsMachine pc;
  // Written in lower case, as some installers do; the disk has its own case.
  pc.exe(R"(C:\Program Files\Old Tool\Old.exe)");
  pc.entry(Root::User, "Old",
           {{"DisplayName", sz("Old Tool")}, {"DisplayIcon", sz(R"("c:\program files\old tool\old.exe",0)")}});
  pc.entry(Root::Machine, "New",
           {{"DisplayName", sz("New Tool")}, {"DisplayIcon", sz(R"(c:\program files\new tool\new.exe)")}});
  pc.entry(Root::Machine32, "Setup",
           {{"DisplayName", sz("Setup Kit")}, {"InstallLocation", sz(R"(c:\program files\setup kit)")}});
  for (int k = 0; k < 20; ++k) {
    const std::string gone = R"(c:\program files\gone )" + std::to_string(k);
    pc.entry(Root::Machine, "Gone " + std::to_string(k),
             {{"DisplayName", sz("Gone " + std::to_string(k))},
              {"DisplayIcon", sz(gone + R"(\gone.exe,0)")},
              {"InstallLocation", sz(gone)}});
  }
  EXPECT_EQ(listed_names(pc), (std::vector<std::string>{"Old Tool"}));

  // The first list saw Program Files without these.
  pc.exe(R"(C:\Program Files\New Tool\New.exe)");
  pc.exe(R"(C:\Program Files\Setup Kit\SetupKit.exe)");
  EXPECT_EQ(listed_names(pc), (std::vector<std::string>{"New Tool", "Old Tool", "Setup Kit"}));
}

// Gone paths written in another case than the disk's make their folders be
// listed: once for the list, not once per entry.
TEST(AppsListListings, SharedFoldersAreListedOncePerList) {
  AppsMachine pc;
  pc.exe(R"(C:\Program Files\Kept\Kept.exe)");
  const auto listings_for = [&pc](int entries) {
    for (int k = 0; k < entries; ++k) {
      const std::string gone = R"(c:\program files\gone )" + std::to_string(k);
      pc.entry(Root::Machine, "Gone " + std::to_string(k),
               {{"DisplayName", sz("Gone " + std::to_string(k))},
                {"DisplayIcon", sz(gone + R"(\gone.exe,0)")},
                {"InstallLocation", sz(gone)},
                {"UninstallString", sz('"' + gone + R"(\unins000.exe")")}});
    }
    const auto before = orbel::platform::folder_listings_taken();
    listed_names(pc);
    return orbel::platform::folder_listings_taken() - before;
  };
  const auto few = listings_for(10);
  const auto many = listings_for(200);
  EXPECT_LE(few, 4u);
  EXPECT_EQ(many, few);
}

}  // namespace
