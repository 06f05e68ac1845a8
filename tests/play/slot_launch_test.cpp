// launch_slot and launchable_slots through the real dispatcher, with
// fake-game copies under the games' own names in the chosen slot folders.

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "orbel/core/settings.hpp"
#include "play_support.hpp"

namespace {

namespace fs = std::filesystem;
using orbel::Json;
using orbel::testing::code_of;
using orbel::testing::FakeGameRuns;
using orbel::testing::message_of;
using orbel::testing::rejection;
using orbel::testing::TestApp;
using orbel::testing::value;

// Tests the launch_slot and launchable_slots commands by installing fake game executables in
// scratch folders and pointing the settings' slot folders at them. Each case calls choose() first,
// which replaces the whole paths map, so no case sees an earlier one's slots. Successful starts
// are read back from the FakeGameRuns record at starts.jsonl, and refusals are read from the
// error's code, message and details. The fixture builds every folder in its constructor, before
// any test body runs. One folder pairs a real app folder with a FiveM.exe that is a directory, to
// show that only a file counts as the executable.
class SlotLaunch : public ::testing::Test {
 protected:
  SlotLaunch() {
    // Both executables exist in this folder, so the "gtaiv" case shows which one launch_slot
    // prefers.
    for (const char* exe : {"GTAIV.exe", "PlayGTAIV.exe"}) orbel::test::install_fake_game(gtaiv / exe);
    orbel::test::install_fake_game(fallout3 / "Fallout3.exe");
    orbel::test::install_fake_game(gta5 / "GTA5.exe");
    // The app folder holds a data subfolder so that it is accepted as a slot folder, while the
    // executable sits one level up, beside it.
    fs::create_directories(fivem / "FiveM.app" / "data");
    orbel::test::install_fake_game(fivem / "FiveM.exe");
    fs::create_directories(fivem_folder_exe / "FiveM.app" / "citizen");
    // FiveM.exe is created as a directory, so the slot folder is accepted but nothing can be
    // started from it.
    fs::create_directories(fivem_folder_exe / "FiveM.exe");
  }

  // The settings' slot folders become exactly these.
  void choose(const std::map<std::string, std::string>& paths) {
    // ASSERT_TRUE inside a void helper only returns from choose(), so the calling test goes on
    // after a failed save.
    ASSERT_TRUE(orbel::update_settings([&](orbel::Settings& s) -> std::expected<void, orbel::CommandError> {
      s.paths = paths;
      return {};
    }));
  }

  TestApp app;
  // Every start of a fake game is recorded in this file, and the tests compare the entries against
  // the executable they expect.
  FakeGameRuns games{app.root() / "starts.jsonl"};
  const fs::path gtaiv = app.scratch("GTA IV");
  const fs::path fallout3 = app.scratch("Fallout 3");
  const fs::path gta5 = app.scratch("GTA V");
  const fs::path fivem = app.scratch("FiveM");
  const fs::path fivem_folder_exe = app.scratch("FiveM (broken)");
  const fs::path empty = app.scratch("empty");
};

TEST_F(SlotLaunch, StartsTheSlotsExecutableOrSaysWhatIsMissing) {
  const std::string need_path = "Indique d'abord le dossier de ce jeu dans les Paramètres.";
  const std::string no_exe = "Exécutable du jeu introuvable dans son dossier.";
  const struct {
    std::string name, key;
    std::map<std::string, std::string> paths;
    std::string code, message;  // empty code: started
    fs::path started;
  } cases[] = {
      {"gtaiv prefers its launcher", "gtaiv", {{"gtaiv", gtaiv}}, "", "", gtaiv / "PlayGTAIV.exe"},
      {"fallout 3 without its launcher", "fallout", {{"fallout", fallout3}}, "not_found", no_exe, {}},
      {"fivem beside its app folder", "fivem_app", {{"fivem_app", fivem / "FiveM.app"}}, "", "", fivem / "FiveM.exe"},
      {"fivem, folder with a final slash",
       "fivem_app",
       {{"fivem_app", (fivem / "FiveM.app").string() + "/"}},
       "",
       "",
       fivem / "FiveM.exe"},
      {"fivem, FiveM.exe a folder",
       "fivem_app",
       {{"fivem_app", fivem_folder_exe / "FiveM.app"}},
       "not_found",
       no_exe,
       {}},
      {"no folder", "gta5_legacy", {{"gtaiv", gtaiv}}, "need_path", need_path, {}},
      {"folder without markers", "rdr2", {{"rdr2", empty}}, "need_path", need_path, {}},
      {"folder gone", "gta5_legacy", {{"gta5_legacy", gta5 / "gone"}}, "need_path", need_path, {}},
      {"unknown key", "gta5", {{"gta5", gta5}}, "need_path", need_path, {}},
      {"key in another case", "GTAIV", {{"gtaiv", gtaiv}, {"GTAIV", gtaiv}}, "need_path", need_path, {}},
      {"no launch rule", "minecraft", {{"minecraft", empty}}, "not_found", no_exe, {}},
  };
  // This counts the successful cases so far and must equal the number of recorded starts after
  // each one, so a refusal that started something anyway would be caught.
  std::size_t started = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    choose(c.paths);
    auto r = app.call("launch_slot", {{"key", c.key}});
    if (c.code.empty()) {
      ASSERT_TRUE(r) << r.error().dump();
      EXPECT_EQ(*r, Json(nullptr));
      auto starts = games.starts(++started);
      ASSERT_EQ(starts.size(), started);
      // The start is compared in canonical form, so the final-slash case must resolve to the same
      // executable as the plain path.
      EXPECT_EQ(starts.back()["exe"], fs::canonical(c.started).string());
      // The working folder is the executable's own folder, not the slot folder; in the two
      // app-folder cases that is the folder one level above the one chosen.
      EXPECT_EQ(starts.back()["cwd"], fs::canonical(c.started.parent_path()).string());
      EXPECT_EQ(starts.back()["args"], nlohmann::json::array());
    } else {
      EXPECT_EQ(code_of(r), c.code);
      EXPECT_EQ(message_of(r), c.message);
      // Only need_path errors name the slot in details; not_found errors carry no details at all.
      if (c.code == "need_path") {
        EXPECT_EQ(r.error()["details"], (Json{{"slot", c.key}}));
      } else {
        EXPECT_FALSE(r.error().contains("details"));
      }
    }
  }
  // A key of any length the page sends comes back cut short.
  auto huge = app.call("launch_slot", {{"key", std::string(120'000, 'k')}});
  // A key of 120000 characters is echoed as its first 64 characters followed by an ellipsis.
  EXPECT_EQ(rejection(huge)["details"], (Json{{"slot", std::string(64, 'k') + "…"}}));
  // The pause gives a stray asynchronous start time to reach the record before the count is
  // checked again.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(games.starts().size(), started);
  // Slot games are started and forgotten.
  EXPECT_TRUE(app.events.all().empty());
  EXPECT_EQ(value(app.call("running_games")), Json::array());
}

TEST_F(SlotLaunch, LaunchableSlotsAreThoseThatWouldStartInTableOrder) {
  // With no slot folders chosen, nothing is launchable.
  EXPECT_EQ(value(app.call("launchable_slots")), Json::array());

  // The std::map holds these keys in alphabetical order, so an answer in any other order must come
  // from the slot table.
  choose({
      {"gtaiv", gtaiv},
      {"fallout", fallout3},      // valid, but nothing it may start
      {"rdr2", empty},            // fails the marker test
      {"minecraft", empty},       // no launch rule
      {"blender_addons", empty},  // no launch rule
      {"fivem_app", fivem / "FiveM.app"},
      {"gta5_legacy", gta5},
      {"gta5_enhanced", gta5},  // no GTA5_Enhanced.exe
  });
  // Each entry carries the same label under all three language keys.
  auto slot = [](std::string key, std::string label) {
    return Json{{"key", key}, {"label_en", label}, {"label_fr", label}, {"label_ru", label}};
  };
  // Only three slots qualify, and they come in table order rather than alphabetical order:
  // "gta5_legacy" before "fivem_app" before "gtaiv".
  EXPECT_EQ(value(app.call("launchable_slots")),
            Json::array({slot("gta5_legacy", "GTA V Legacy"), slot("fivem_app", "FiveM (FiveM.app)"),
                         slot("gtaiv", "GTA IV")}));

  // An app folder whose FiveM.exe is a directory is not launchable, which matches the not_found
  // answer of launch_slot.
  choose({{"fivem_app", fivem_folder_exe / "FiveM.app"}});
  EXPECT_EQ(value(app.call("launchable_slots")), Json::array());
}

}  // namespace
