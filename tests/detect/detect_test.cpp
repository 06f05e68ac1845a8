// detect_games through the real dispatcher, on small Windows machines (one per
// source) and the test's own known folders.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "file_size_limit.hpp"
#include "orbel/base/json.hpp"
#include "orbel/library/detection/detection.hpp"
#include "orbel/platform/registry.hpp"
#include "planted_fifo.hpp"
#include "test_app.hpp"
#include "windows_machine.hpp"

namespace fs = std::filesystem;
using orbel::Json;
using orbel::platform::Hive;
using orbel::testing::WindowsMachine;

namespace {

// Steam's default root on the simulated machine. The manifests go in its steamapps folder, and
// kCommon below it is where the Steam cases put game folders.
const std::string kSteam = R"(C:\Program Files (x86)\Steam)";
const std::string kCommon = kSteam + R"(\steamapps\common)";
// Two spellings of one uninstall path. The upper-case one is used under the local-machine hive
// through machine_value, and the mixed-case one under the current user's hive.
constexpr const char* kUninstall = R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)";
constexpr const char* kUserUninstall = R"(Software\Microsoft\Windows\CurrentVersion\Uninstall)";
// Epic's manifest folder below the default ProgramData. The Epic case writes here after unsetting
// the ProgramData variable, so detection has to fall back to this default.
constexpr const char* kEpicManifests = R"(C:\ProgramData\Epic\EpicGamesLauncher\Data\Manifests)";

// Fixture shared by the table test and the single tests below. It owns a private test app and a
// simulated Windows machine built on that app's Windows root. Its helpers plant executables,
// registry values, Steam manifests, Blender folders and settings. where() and where_all() map the
// expectations' folder text onto the paths that detection actually writes.
class DetectBase : public ::testing::Test {
 public:
  // A stand-in executable: only its name matters to the marker test.
  void exe(const std::string& windows_path) const { pc.write(windows_path, "MZ"); }
  // A string value in the machine's local-machine hive. Current-user values are set directly on pc
  // where a case needs them.
  void machine_value(const std::string& key, const char* name, const std::string& text) const {
    pc.set_string(Hive::LocalMachine, key, name, text);
  }
  // Writes appmanifest_<id>.acf holding only the appid and installdir fields, in ACF key-value
  // text. For example, id 22380 with installdir "X" gives appmanifest_22380.acf containing
  // "installdir" "X".
  void steam_manifest(std::uint32_t id, const std::string& installdir) const {
    pc.write(kSteam + R"(\steamapps\appmanifest_)" + std::to_string(id) + ".acf",
             R"("AppState" { "appid" ")" + std::to_string(id) + R"(" "installdir" ")" + installdir + R"(" })");
  }
  // Below the test's roaming and local application-data folders.
  fs::path config(const std::string& rel) const { return app.root() / "config" / rel; }
  // The "data" folder is the local application-data side. Expectations starting with "~data/" are
  // mapped here, and "~config/" ones go to config().
  fs::path local(const std::string& rel) const { return app.root() / "data" / rel; }
  // Creates an empty version folder under the roaming Blender directory. Nothing is put inside, so
  // the Blender cases test only which version is chosen.
  void blender_version(const std::string& version) const {
    fs::create_directories(config("Blender Foundation/Blender/" + version));
  }

  // Where a folder of the expectations lands: "~config/…" and "~data/…" in
  // the known folders, Windows paths on the machine, native paths as they are.
  std::string where(const std::string& text) const {
    // The prefix is stripped by its length: "~config/" has 8 characters, so "~config/.minecraft"
    // becomes config(".minecraft").
    if (text.starts_with("~config/")) return config(text.substr(8)).string();
    // "~data/" has 6 characters, so "~data/FiveM/FiveM.app" becomes local("FiveM/FiveM.app").
    if (text.starts_with("~data/")) return local(text.substr(6)).string();
    return pc.native(text).string();
  }
  // Rebuilds a JSON value of folder texts. A string goes through where(), an object keeps its
  // keys, and an array keeps its order. The result is returned through orbel::sorted so that it
  // compares equal to what detection saved.
  Json where_all(const Json& folders) const {
    if (folders.is_string()) return where(folders.get<std::string>());
    // items() on an array yields index keys, so the two branches differ only in whether the key is
    // kept or the value is appended.
    Json out = folders.is_object() ? Json::object() : Json::array();
    for (const auto& [k, v] : folders.items()) {
      if (folders.is_object()) {
        out[k] = where_all(v);
      } else {
        out.push_back(where_all(v));
      }
    }
    return orbel::sorted(out);
  }

  // Reads settings.json straight from the data folder, without going through the app, so the
  // checks see exactly what was saved on disk.
  Json settings_file() const { return Json::parse(orbel::testing::read_bytes(app.data() / "settings.json")); }
  void write_settings(const Json& settings) const {
    orbel::testing::write_bytes(app.data() / "settings.json", settings.dump(2));
  }

  // app must be declared before pc: pc is built from app.windows(), and members are constructed in
  // declaration order.
  orbel::testing::TestApp app{"detect"};
  WindowsMachine pc{app.windows()};
};

// A machine, the settings before, and what detection leaves.
struct Case {
  const char* name;
  // Plants the machine's files, registry values and drives before any settings are written or
  // detection runs.
  std::function<void(DetectBase&)> setup;
  // When both this field and detected_before are null, no settings.json exists before the call.
  Json paths_before;  // written to settings.json when not null
  Json detected_before;
  // Each slot maps to every folder found for it, in the order detection found them.
  Json want_detected;  // the file's "detected"
  // Only slots whose chosen path this run filled. A slot that already held a fitting path is
  // detected but not listed here.
  Json want_set;       // the answer's "detected": the keys this run set
  // The chosen folder per slot. A kept earlier choice wins over a newly detected folder.
  Json want_paths;     // the file's "paths"
};

// ctest names and failures show the case's name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The function-local static builds the table once, on first use; ValuesIn then reads the cases
// from it.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"SteamManifestsNameTheFolders",
       [](DetectBase& t) {
         // Found by the manifest's installdir alone: no folder name fits it.
         t.steam_manifest(22380, "Fallout New Vegas enplczru");
         // Only the manifest's installdir can lead to this folder, and the expected "fallout"
         // entry lists just this one path.
         t.exe(kCommon + R"(\Fallout New Vegas enplczru\FalloutNV.exe)");
         // The Enhanced slot reaches this folder through its second app id and
         // refuses it: no GTA5_Enhanced.exe.
         t.steam_manifest(271590, "Grand Theft Auto V");
         // Only GTA5.exe is planted, so gta5_enhanced appears in no expected map while gta5_legacy
         // takes the folder.
         t.exe(kCommon + R"(\Grand Theft Auto V\GTA5.exe)");
       },
       nullptr,
       nullptr,
       {{"fallout", {kCommon + R"(\Fallout New Vegas enplczru)"}},
        {"gta5_legacy", {kCommon + R"(\Grand Theft Auto V)"}}},
       {"fallout", "gta5_legacy"},
       {{"fallout", kCommon + R"(\Fallout New Vegas enplczru)"}, {"gta5_legacy", kCommon + R"(\Grand Theft Auto V)"}}},

      {"OneFolderFoundTwiceIsListedOnceAtItsFirstPlace",
       [](DetectBase& t) {
         // The manifest spells the folder in lower case. The uninstall entry spells it in upper
         // case with a trailing backslash. Both fold into the one folder listed first, in the
         // spelling it has on disk.
         t.steam_manifest(271590, "grand theft auto v");
         t.exe(kCommon + R"(\Grand Theft Auto V\GTA5.exe)");
         t.pc.set_string(Hive::CurrentUser, std::string(kUserUninstall) + R"(\GTAV)", "DisplayName",
                         "Grand Theft Auto V");
         t.pc.set_string(Hive::CurrentUser, std::string(kUserUninstall) + R"(\GTAV)", "InstallLocation",
                         R"(c:\program files (x86)\steam\steamapps\common\GRAND THEFT AUTO V\)");
         // A second GTA5.exe on drive D is listed after the Steam folder, and the chosen path
         // stays the first one found.
         t.pc.add_drive('D');
         t.exe(R"(D:\Games\GTA5\GTA5.exe)");
       },
       nullptr,
       nullptr,
       {{"gta5_legacy", {kCommon + R"(\Grand Theft Auto V)", R"(D:\Games\GTA5)"}}},
       {"gta5_legacy"},
       {{"gta5_legacy", kCommon + R"(\Grand Theft Auto V)"}}},

      {"GtaIvInItsGtaivSubFolder",
       [](DetectBase& t) { t.exe(R"(C:\Program Files\Rockstar Games\Grand Theft Auto IV\GTAIV\GTAIV.exe)"); },
       nullptr,
       nullptr,
       {{"gtaiv", {R"(C:\Program Files\Rockstar Games\Grand Theft Auto IV\GTAIV)"}}},
       {"gtaiv"},
       {{"gtaiv", R"(C:\Program Files\Rockstar Games\Grand Theft Auto IV\GTAIV)"}}},

      {"UninstallEntryServesBothGtaVSlotsThroughQuotes",
       [](DetectBase& t) {
         const std::string key = std::string(kUninstall) + R"(\{5A8B-GTAV})";
         t.machine_value(key, "DisplayName", "Grand Theft Auto V Enhanced");
         // The location is padded with spaces and wrapped in quotes; the expectations show both
         // trimmed away. Both executables are present, so both GTA V slots take the folder.
         t.machine_value(key, "InstallLocation", R"(  "D:\Installs\GTAV-E"  )");
         t.pc.add_drive('D');
         t.exe(R"(D:\Installs\GTAV-E\GTA5.exe)");
         t.exe(R"(D:\Installs\GTAV-E\GTA5_Enhanced.exe)");
       },
       nullptr,
       nullptr,
       {{"gta5_enhanced", {R"(D:\Installs\GTAV-E)"}}, {"gta5_legacy", {R"(D:\Installs\GTAV-E)"}}},
       {"gta5_enhanced", "gta5_legacy"},
       {{"gta5_enhanced", R"(D:\Installs\GTAV-E)"}, {"gta5_legacy", R"(D:\Installs\GTAV-E)"}}},

      {"RockstarKeysGiveTheParentThenTheFolder",
       [](DetectBase& t) {
         t.pc.add_drive('E');
         // The value is quoted and padded. gta5_legacy lists the parent E:\Rockstar first and then
         // the folder itself. gta5_enhanced gets only the folder, the one place holding
         // GTA5_Enhanced.exe.
         t.machine_value(R"(SOFTWARE\WOW6432Node\Rockstar Games\GTAV)", "InstallFolder", R"( "E:\Rockstar\GTAV" )");
         t.exe(R"(E:\Rockstar\GTA5.exe)");
         t.exe(R"(E:\Rockstar\GTAV\GTA5.exe)");
         t.exe(R"(E:\Rockstar\GTAV\GTA5_Enhanced.exe)");
         // RDR2 is found through the InstallFolderEpic value, with no Steam or uninstall entry at
         // all.
         t.machine_value(R"(SOFTWARE\Rockstar Games\Red Dead Redemption 2)", "InstallFolderEpic", R"(E:\RDR2)");
         t.exe(R"(E:\RDR2\RDR2.exe)");
       },
       nullptr,
       nullptr,
       {{"gta5_enhanced", {R"(E:\Rockstar\GTAV)"}},
        {"gta5_legacy", {R"(E:\Rockstar)", R"(E:\Rockstar\GTAV)"}},
        {"rdr2", {R"(E:\RDR2)"}}},
       {"gta5_enhanced", "gta5_legacy", "rdr2"},
       {{"gta5_enhanced", R"(E:\Rockstar\GTAV)"}, {"gta5_legacy", R"(E:\Rockstar)"}, {"rdr2", R"(E:\RDR2)"}}},

      {"EpicManifestByDisplayNameBesideUnreadableOnes",
       [](DetectBase& t) {
         // Unset, ProgramData is "C:\ProgramData".
         t.pc.set_env("ProgramData", std::nullopt);
         t.pc.add_drive('F');
         // A1 is readable. B2 is cut-off JSON, C3 is an array, and D4 is a directory. Detection
         // has to pass over the last three and still find RDR2 through A1's DisplayName.
         t.pc.write(std::string(kEpicManifests) + R"(\A1.item)",
                    R"({"DisplayName": "Red Dead Redemption 2: Story Mode", "InstallLocation": "F:\\Epic\\RDR2"})");
         t.pc.write(std::string(kEpicManifests) + R"(\B2.item)", R"({"DisplayName": "Red Dead)");
         t.pc.write(std::string(kEpicManifests) + R"(\C3.item)", "[1, 2]");
         t.pc.make_dir(std::string(kEpicManifests) + R"(\D4.item)");
         t.exe(R"(F:\Epic\RDR2\RDR2.exe)");
       },
       nullptr,
       nullptr,
       {{"rdr2", {R"(F:\Epic\RDR2)"}}},
       {"rdr2"},
       {{"rdr2", R"(F:\Epic\RDR2)"}}},

      {"NewestBlenderGetsItsAddonsFolder",
       [](DetectBase& t) {
         // 4.1.1 is expected, above both 4.1 and 4.1-beta. The expected addons path carries
         // scripts/addons even though setup never creates it.
         for (const char* v : {"3.6", "4.1", "4.1.1", "4.1-beta"}) t.blender_version(v);
       },
       nullptr,
       nullptr,
       {{"blender_addons", {"~config/Blender Foundation/Blender/4.1.1/scripts/addons"}}},
       {"blender_addons"},
       {{"blender_addons", "~config/Blender Foundation/Blender/4.1.1/scripts/addons"}}},

      {"BlenderVersionsCompareAsNumbers",
       [](DetectBase& t) {
         // As text, "2.93" sorts after "10.0"; as numbers, 10 is above 2, and 10.0 is the expected
         // version.
         for (const char* v : {"2.93", "10.0"}) t.blender_version(v);
       },
       nullptr,
       nullptr,
       {{"blender_addons", {"~config/Blender Foundation/Blender/10.0/scripts/addons"}}},
       {"blender_addons"},
       {{"blender_addons", "~config/Blender Foundation/Blender/10.0/scripts/addons"}}},

      {"KnownPlacesAndNeverTheServerSlots",
       [](DetectBase& t) {
         // Both FiveM.app and the GTA folder hold a server.cfg. Neither gives a server slot: only
         // fivem_app, gta5_legacy and minecraft are expected.
         fs::create_directories(t.local("FiveM/FiveM.app/citizen"));
         orbel::testing::write_bytes(t.local("FiveM/FiveM.app/server.cfg"), "");
         fs::create_directories(t.config(".minecraft"));
         t.exe(R"(C:\Games\GTA V\GTA5.exe)");
         t.pc.write(R"(C:\Games\GTA V\server.cfg)", "");
       },
       nullptr,
       nullptr,
       {{"fivem_app", {"~data/FiveM/FiveM.app"}},
        {"gta5_legacy", {R"(C:\Games\GTA V)"}},
        {"minecraft", {"~config/.minecraft"}}},
       {"fivem_app", "gta5_legacy", "minecraft"},
       {{"fivem_app", "~data/FiveM/FiveM.app"},
        {"gta5_legacy", R"(C:\Games\GTA V)"},
        {"minecraft", "~config/.minecraft"}}},

      {"AChosenFolderThatStillFitsIsKept",
       [](DetectBase& t) {
         // The saved paths before the run are: gta5_legacy on D:\Mine\GTA5, which still holds
         // GTA5.exe and so is kept over the Steam folder; rdr2 on /nowhere/rdr2, which fits
         // nothing and is replaced by C:\Games\RDR2; and fallout, which equals the detected
         // folder.
         t.exe(kCommon + R"(\Grand Theft Auto V\GTA5.exe)");
         t.pc.add_drive('D');
         t.exe(R"(D:\Mine\GTA5\GTA5.exe)");
         t.exe(R"(C:\Games\RDR2\RDR2.exe)");
         // Fallout's saved path already fits, so it is detected but left out of the keys this run
         // set. That leaves rdr2 as the only key set.
         t.exe(R"(C:\Games\Fallout 4\Fallout4.exe)");
       },
       {{"gta5_legacy", R"(D:\Mine\GTA5)"}, {"rdr2", "/nowhere/rdr2"}, {"fallout", R"(C:\Games\Fallout 4)"}},
       nullptr,
       {{"fallout", {R"(C:\Games\Fallout 4)"}},
        {"gta5_legacy", {kCommon + R"(\Grand Theft Auto V)"}},
        {"rdr2", {R"(C:\Games\RDR2)"}}},
       {"rdr2"},
       {{"fallout", R"(C:\Games\Fallout 4)"}, {"gta5_legacy", R"(D:\Mine\GTA5)"}, {"rdr2", R"(C:\Games\RDR2)"}}},

      {"FoldersGoneSinceLeaveDetected",
       [](DetectBase& t) { t.exe(R"(C:\Games\RDR2\RDR2.exe)"); },
       {{"gta5_legacy", "/gone/GTA5"}},
       {{"fallout", {"/gone/Fallout 4"}}, {"gta5_legacy", {"/gone/GTA5", "/gone/GTAV"}}},
       {{"rdr2", {R"(C:\Games\RDR2)"}}},
       {"rdr2"},
       {{"gta5_legacy", "/gone/GTA5"}, {"rdr2", R"(C:\Games\RDR2)"}}},

      {"AnEmptyMachine",
       [](DetectBase&) {},
       {{"fivem_server", "~data/server"}, {"gta5_legacy", "/gone/GTA5"}},
       {{"rdr2", {"/gone/RDR2"}}},
       Json::object(),
       Json::array(),
       {{"fivem_server", "~data/server"}, {"gta5_legacy", "/gone/GTA5"}}},
  };
  return all;
}

// Each Case runs on a fresh fixture, so every case gets its own app, settings folder and machine.
class DetectTable : public DetectBase, public ::testing::WithParamInterface<Case> {};

TEST_P(DetectTable, Detects) {
  const Case& c = GetParam();
  c.setup(*this);
  // Settings are written only when the case has some state before the run; otherwise detection
  // starts with no settings.json.
  if (!c.paths_before.is_null() || !c.detected_before.is_null()) {
    Json before = Json::object();
    // Before-state folders go through where_all as well, so "~data/…" and Windows paths land
    // exactly where detection will compare them.
    if (!c.paths_before.is_null()) before["paths"] = where_all(c.paths_before);
    if (!c.detected_before.is_null()) before["detected"] = where_all(c.detected_before);
    write_settings(before);
  }

  const auto r = app.call("detect_games");
  ASSERT_TRUE(r) << r.error().dump();
  const Json file = settings_file();
  // The file's folder maps are compared after mapping. The answer's "detected" holds only slot
  // names, so it is compared as written.
  EXPECT_EQ(file["detected"], where_all(c.want_detected));
  EXPECT_EQ(file["paths"], where_all(c.want_paths));
  EXPECT_EQ((*r)["detected"], c.want_set);

  // The rest of the answer is the settings view, keys in byte order.
  const auto view = app.call("settings_get");
  ASSERT_TRUE(view);
  Json want = *view;
  want["detected"] = c.want_set;
  EXPECT_EQ(r->dump(), orbel::sorted(want).dump());
}

// Each test is named after its case, for example Cases/DetectTable.Detects/AnEmptyMachine.
INSTANTIATE_TEST_SUITE_P(Cases, DetectTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class DetectGames : public DetectBase {};

// The file-size limit is scoped inside the lambda, so it is lifted before settings.json is read
// back. The file must keep its exact earlier bytes, and the call must fail with code "io".
TEST_F(DetectGames, AFailedSaveLeavesTheFileAsItWas) {
  exe(R"(C:\Games\RDR2\RDR2.exe)");
  const std::string before = R"({"lang": "de", "paths": {}})";
  orbel::testing::write_bytes(app.data() / "settings.json", before);
  const auto r = [&] {
    orbel::testing::TinyFileSizeLimit limit;  // the save cannot be written
    return app.call("detect_games");
  }();
  EXPECT_EQ(orbel::testing::code_of(r), "io");
  EXPECT_EQ(orbel::testing::read_bytes(app.data() / "settings.json"), before);
}

// Settings changed while detection runs are kept, and so is what it found.
TEST_F(DetectGames, SettingsChangedMeanwhileAreKept) {
  exe(kCommon + R"(\Grand Theft Auto V\GTA5.exe)");

  // One detection in the middle of 50 changes, each a different list.
  constexpr int kChanges = 50;
  // The changer thread writes both counters while the main thread reads them, hence atomics. made
  // counts calls issued, failed counts calls that returned an error.
  std::atomic<int> made{0};
  std::atomic<int> failed{0};
  std::thread changer([&] {
    for (int i = 0; i < kChanges; ++i) {
      // Each patch replaces "interests" with a one-item list, so the file must end with the last
      // one, topic-49.
      const auto r = app.call("settings_set", {{"patch", {{"interests", {"topic-" + std::to_string(i)}}}}});
      if (!r) ++failed;
      ++made;
    }
  });
  while (made < kChanges / 5) std::this_thread::yield();
  const auto r = app.call("detect_games");
  // Kept only for the failure message, to show how far the changer had got.
  const int during = made;
  changer.join();
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ(failed, 0);

  const Json file = settings_file();
  // If detection saved settings it had read before later changes, an earlier topic would remain
  // here instead of topic-49.
  EXPECT_EQ(file["interests"], Json::array({"topic-" + std::to_string(kChanges - 1)}))
      << during << " changes made when detection ended";
  EXPECT_EQ(file["detected"], where_all({{"gta5_legacy", {kCommon + R"(\Grand Theft Auto V)"}}}));
  EXPECT_EQ(file["paths"], where_all({{"gta5_legacy", kCommon + R"(\Grand Theft Auto V)"}}));
}

// A setting saved by another process while the search runs (orbel-invoke
// standing in for the window) is in the answer and stays in the file.
TEST_F(DetectGames, SettingsSavedByAnotherProcessDuringTheSearchAreAnswered) {
  exe(kCommon + R"(\Grand Theft Auto V\GTA5.exe)");
  write_settings({{"lang", "fr"}});
  // Starts at -1 so the assert also shows whether the hook ran; std::system returns 0 when the
  // command succeeds.
  int saved = -1;
  // The hook runs between detection's search and its save. It runs ORBEL_INVOKE_PATH as a separate
  // process that sets lang and interests.
  orbel::set_after_detection_search_for_tests([&] {
    const std::string cmd = std::string(ORBEL_INVOKE_PATH) +
                            R"( settings_set '{"patch": {"lang": "de", "interests": ["maps"]}}' >/dev/null)";
    saved = std::system(cmd.c_str());
  });
  const auto r = app.call("detect_games");
  // Cleared before any assert, because a failing ASSERT returns early and would otherwise leave
  // the hook set.
  orbel::set_after_detection_search_for_tests(nullptr);
  ASSERT_EQ(saved, 0);
  ASSERT_TRUE(r) << r.error().dump();

  // The answer carries "de", not the "fr" written before the call, so the other process's save
  // reached both the answer and the file.
  EXPECT_EQ((*r)["lang"], "de");
  EXPECT_EQ((*r)["interests"], Json::array({"maps"}));
  EXPECT_EQ((*r)["detected"], Json::array({"gta5_legacy"}));
  const Json file = settings_file();
  EXPECT_EQ(file["lang"], "de");
  EXPECT_EQ(file["interests"], Json::array({"maps"}));
  EXPECT_EQ(file["paths"], where_all({{"gta5_legacy", kCommon + R"(\Grand Theft Auto V)"}}));
}

// A FIFO in place of "settings.json" is never waited on: detection reads
// the default settings, and its save keeps the FIFO aside.
TEST_F(DetectGames, AFifoInPlaceOfTheSettingsIsNeverWaitedOn) {
  exe(kCommon + R"(\Grand Theft Auto V\GTA5.exe)");
  // Puts a FIFO where settings.json belongs. The outer check is that an answer came back at all;
  // the inner check is that the command succeeded.
  const orbel::testing::PlantedFifo fifo(app.data() / "settings.json");
  const auto r = orbel::testing::answers_without_waiting([&] { return app.call("detect_games"); }, {&fifo});
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r) << r->error().dump();
  EXPECT_EQ((**r)["detected"], Json::array({"gta5_legacy"}));
  EXPECT_EQ(settings_file()["paths"], where_all({{"gta5_legacy", kCommon + R"(\Grand Theft Auto V)"}}));
  // The FIFO is moved aside under settings.json.invalid, and a regular settings.json now holds the
  // found path.
  EXPECT_TRUE(fs::is_fifo(app.data() / "settings.json.invalid"));
}

}  // namespace
