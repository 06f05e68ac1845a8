// The game-slot table and the marker test of slot folders.

#include <vector>

#include "orbel/core/slots.hpp"
#include "test_app.hpp"

namespace fs = std::filesystem;
using orbel::testing::read_bytes;
using orbel::testing::write_bytes;

namespace {

// Checks the fixed game-slot table returned by game_slots and searched by find_slot, and
// slot_folder_valid, which decides whether a folder suits a slot from the marker entries inside
// it. The Slots fixture only provides TestApp's scratch and root folders for building the test
// folders.
class Slots : public ::testing::Test {
 protected:
  orbel::testing::TestApp app;
};

}  // namespace

// find_slot returns a pointer into the same table that game_slots returns, as the address
// comparison with the seventh entry shows. Only the two server slots are marked manual.
TEST(SlotTable, TenSlotsInOrderWithTheirLabelsMarkersAndServerFlag) {
  const auto slots = orbel::game_slots();
  std::vector<std::string_view> keys;
  for (const auto& s : slots) keys.push_back(s.key);
  EXPECT_EQ(keys,
            (std::vector<std::string_view>{"gta5_legacy", "gta5_enhanced", "fivem_app", "fivem_server", "redm_server",
                                           "rdr2", "gtaiv", "fallout", "minecraft", "blender_addons"}));
  for (const auto& s : slots) EXPECT_EQ(s.manual, s.key == "fivem_server" || s.key == "redm_server") << s.key;

  const auto* server = orbel::find_slot("redm_server");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->label_fr, "Serveur RedM (dossier contenant server.cfg)");
  EXPECT_EQ(server->label_en, "RedM server (folder with server.cfg)");
  EXPECT_EQ(server->label_ru, "Сервер RedM (папка с server.cfg)");
  const auto* fallout = orbel::find_slot("fallout");
  ASSERT_NE(fallout, nullptr);
  EXPECT_EQ(std::vector<std::string_view>(fallout->markers.begin(), fallout->markers.end()),
            (std::vector<std::string_view>{"Fallout4.exe", "FalloutNV.exe", "Fallout3.exe", "Fallout76.exe"}));
  EXPECT_EQ(fallout->label_ru, "Fallout (папка игры)");
  EXPECT_EQ(orbel::find_slot("blender_addons")->label_en, "Blender (addons folder)");
  EXPECT_TRUE(orbel::find_slot("minecraft")->markers.empty());
  EXPECT_EQ(orbel::find_slot("gtaiv"), &slots[6]);
}

// Lookup is exact: case and a trailing space matter, and the old single key and the empty key find
// nothing.
TEST(SlotTable, KeysMatchExactly) {
  for (const char* key : {"GTA5_LEGACY", "gta5", "rdr2 ", "", "Fallout"}) {
    EXPECT_EQ(orbel::find_slot(key), nullptr) << key;
  }
}

// A folder is valid only when it is an existing directory. For a slot with markers it must also
// hold any one of them, as a file or as a directory, and a symlink to a directory is followed.
// Slots without markers and unknown keys accept any existing directory, while the manual server
// slot rejects an empty one.
TEST_F(Slots, FolderValidity) {
  const fs::path data_only = app.scratch("fivem-data");
  fs::create_directories(data_only / "data");
  const fs::path ini_only = app.scratch("fivem-ini");
  write_bytes(ini_only / "CitizenFX.ini", "");
  const fs::path f76 = app.scratch("f76");
  write_bytes(f76 / "Fallout76.exe", "");
  const fs::path dir_marker = app.scratch("gta-dir-marker");
  fs::create_directories(dir_marker / "GTA5.exe");
  const fs::path empty = app.scratch("empty");
  const fs::path a_file = app.scratch("files") / "GTA5.exe";
  write_bytes(a_file, "");
  const fs::path link = app.root() / "link-to-f76";
  fs::create_directory_symlink(f76, link);

  struct Case {
    const char* key;
    fs::path folder;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"fivem_app", data_only, true},
      {"fivem_app", ini_only, true},
      {"fivem_app", empty, false},
      {"fallout", f76, true},
      {"fallout", link, true},
      {"gta5_legacy", dir_marker, true},
      {"gta5_enhanced", dir_marker, false},
      {"minecraft", empty, true},
      {"blender_addons", empty, true},
      {"minecraft", a_file, false},
      {"minecraft", app.root() / "missing", false},
      {"gta5_legacy", a_file, false},
      {"no_such_slot", empty, true},
      {"no_such_slot", a_file, false},
      {"fivem_server", empty, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orbel::slot_folder_valid(c.key, c.folder), c.valid) << c.key << " " << c.folder;
  }
}
