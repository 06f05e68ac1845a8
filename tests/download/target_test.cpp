/*
 * Tests how resolve_install_target turns a target name, an optional override folder and a project
 * code into an install folder. Each case first writes the saved state the resolver reads:
 * set_paths for the slot folders, set_installed for earlier installs. need_path then flattens the
 * result into one Json, either {"folder"} or {"message","details"}, so that a single EXPECT_EQ can
 * check both success and the need_path error. Slot targets resolve from their slot folder alone.
 * Other targets use the override when it is an existing folder, then the folder of an earlier
 * install of the same code, and otherwise ask the user to choose.
 */
#include "orbel/install/target.hpp"
#include "download_fixture.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/install/installed.hpp"

namespace orbel::testing {
namespace {

class TargetTest : public ::testing::Test {
 protected:
  TestApp app{"orbel-target"};

  // A game folder holding the given marker file.
  fs::path game(std::string_view name, std::string_view marker) {
    fs::path dir = app.scratch(name);
    // An empty marker writes no file, so the folder stays empty; the first test gives two slots
    // such folders and still expects them to resolve.
    if (!marker.empty()) write_bytes(dir / marker, "x");
    return dir;
  }
  // Replaces the whole saved paths map, so no slot from an earlier case is left behind. Because
  // this is a void helper, ASSERT_TRUE returns only from the helper, and the calling test goes on.
  static void set_paths(const std::map<std::string, std::string>& paths) {
    Settings s = load_settings();
    s.paths = paths;
    ASSERT_TRUE(save_settings(s));
  }
  // Saves the records in the order given, which the "first record of the code decides" case relies
  // on. The title is simply the code.
  static void set_installed(const std::vector<std::pair<std::string, std::string>>& code_dirs) {
    std::vector<Installed> list;
    for (const auto& [code, dir] : code_dirs) {
      Installed r;
      r.code = code;
      r.title = code;
      r.target_dir = dir;
      list.push_back(r);
    }
    ASSERT_TRUE(save_installed(list));
  }
  // On success it returns the folder as a string. On an error it checks the code is need_path and
  // returns the message with the details, using null when there are none.
  static Json need_path(const std::expected<fs::path, CommandError>& r) {
    if (r) return Json{{"folder", r->string()}};
    EXPECT_EQ(r.error().code, "need_path");
    return Json{{"message", r.error().message}, {"details", r.error().details.value_or(nullptr)}};
  }
};

TEST_F(TargetTest, SlotTargetsUseTheSlotFolderAndItsSubFolder) {
  const std::map<std::string, std::string> paths = {
      {"rdr2", game("rdr2", "RDR2.exe")},
      {"gta5_legacy", game("legacy", "GTA5.exe")},
      {"gta5_enhanced", game("enhanced", "GTA5_Enhanced.exe")},
      {"gtaiv", game("gtaiv", "GTAIV.exe")},
      {"fallout", game("fallout", "FalloutNV.exe")},
      {"redm_server", game("redm", "server.cfg")},
      {"minecraft", game("minecraft", "")},
      {"blender_addons", game("addons", "")},
      {"fivem_server", game("fivem-server", "server.cfg")},
      {"fivem_app", game("fivem-app", "CitizenFX.ini")},
  };
  set_paths(paths);
  const fs::path chosen = app.scratch("chosen");
  const struct {
    const char* target;
    const char* slot;
    const char* sub;
  } cases[] = {
      {"rdr2_lml", "rdr2", "lml"},
      {"gtav_mods", "gta5_legacy", ""},
      {"gtav_legacy", "gta5_legacy", ""},
      {"gtav_enhanced", "gta5_enhanced", ""},
      {"gtaiv_update", "gtaiv", "update"},
      {"fallout_data", "fallout", "Data"},
      {"redm_resources", "redm_server", ""},
      {"minecraft_mods", "minecraft", "mods"},
      {"blender_addons", "blender_addons", ""},
      {"fivem_resources", "fivem_server", ""},
      {"fivem_client_mods", "fivem_app", "mods"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The override never takes a slot target elsewhere.
    auto folder = resolve_install_target(c.target, chosen.string(), "abcd");
    ASSERT_TRUE(folder) << folder.error().message;
    // at() would throw on a slot missing from paths; every slot named in cases is present in the
    // map.
    fs::path want = paths.at(c.slot);
    // An empty sub means the target is the slot folder itself. For example, rdr2_lml gives
    // paths["rdr2"] / "lml".
    if (*c.sub != '\0') want /= c.sub;
    EXPECT_EQ(*folder, want);
    EXPECT_FALSE(fs::exists(*folder) && *c.sub != '\0');  // sub-folders are left to the placement
  }
}

TEST_F(TargetTest, UnusableSlotFolderAsksForThatSlot) {
  const fs::path removed = app.scratch("removed");
  // Removing the scratch folder leaves a saved path with nothing at it.
  fs::remove(removed);
  // A plain file stands where a folder is expected, for the "a file, not a folder" case.
  const fs::path file = app.scratch("files") / "GTA5.exe";
  write_bytes(file, "x");
  const fs::path chosen = app.scratch("chosen");
  const Json rdr2 = {{"message", "Indique le dossier « Red Dead Redemption 2 » pour installer ce projet."},
                     {"details", {{"label", "Red Dead Redemption 2"}, {"slot", "rdr2"}}}};
  const Json server = {
      {"message", "Indique le dossier « Serveur FiveM (dossier contenant server.cfg) » pour installer ce projet."},
      {"details", {{"label", "Serveur FiveM (dossier contenant server.cfg)"}, {"slot", "fivem_server"}}}};
  const Json legacy = {{"message", "Indique le dossier « GTA V Legacy » pour installer ce projet."},
                       {"details", {{"label", "GTA V Legacy"}, {"slot", "gta5_legacy"}}}};
  const struct {
    const char* name;
    std::map<std::string, std::string> paths;
    const char* target;
    Json expected;
  } cases[] = {
      {"not set", {}, "rdr2_lml", rdr2},
      {"set but removed", {{"rdr2", removed.string()}}, "rdr2_lml", rdr2},
      {"set but without a marker", {{"rdr2", app.scratch("empty").string()}}, "rdr2_lml", rdr2},
      {"a file, not a folder", {{"rdr2", file.string()}}, "rdr2_lml", rdr2},
      {"server slot", {}, "fivem_resources", server},
      // The enhanced edition never stands in for the legacy one.
      {"gtav_mods wants legacy", {{"gta5_enhanced", game("enh", "GTA5_Enhanced.exe").string()}}, "gtav_mods", legacy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the paths, so "not set" runs with an empty map even after earlier cases.
    set_paths(c.paths);
    EXPECT_EQ(need_path(resolve_install_target(c.target, chosen.string(), "abcd")), c.expected);
  }
}

TEST_F(TargetTest, OtherTargetsUseTheChosenFolderElseThePreviousInstall) {
  const fs::path chosen = app.scratch("chosen");
  const fs::path previous = app.scratch("previous");
  const fs::path file = app.scratch("files") / "pack.oiv";
  write_bytes(file, "x");
  // The slot folder is valid here. An upper-case "RDR2_LML" must still skip the slot rule and
  // reach the earlier install.
  set_paths({{"rdr2", game("rdr2", "RDR2.exe").string()}});
  const Json choose = {{"message", "Choisis le dossier où installer ce projet."}, {"details", {{"slot", "choose"}}}};
  const Json at_chosen = {{"folder", chosen.string()}};
  const Json at_previous = {{"folder", previous.string()}};

  using Records = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* name;
    const char* target;
    std::optional<std::string> override_dir;
    Records installed;
    Json expected;
  } cases[] = {
      {"override is a folder", "choose", chosen.string(), {{"abcd", previous.string()}}, at_chosen},
      {"no override, previous folder",
       "choose",
       std::nullopt,
       {{"zzzz", chosen.string()}, {"abcd", previous.string()}},
       at_previous},
      {"empty override", "choose", "", {{"abcd", previous.string()}}, at_previous},
      {"override is a file", "choose", file.string(), {{"abcd", previous.string()}}, at_previous},
      {"override missing, nothing installed", "choose", (chosen / "gone").string(), {}, choose},
      {"previous install saved a file", "choose", std::nullopt, {{"abcd", file.string()}}, choose},
      {"first record of the code decides",
       "choose",
       std::nullopt,
       {{"abcd", file.string()}, {"abcd", previous.string()}},
       choose},
      {"unknown target", "somewhere_else", chosen.string(), {}, at_chosen},
      {"slot target in other letter case", "RDR2_LML", std::nullopt, {{"abcd", previous.string()}}, at_previous},
      {"empty target", "", std::nullopt, {}, choose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The installed list is rewritten for each case. An empty Records leaves no earlier install to
    // fall back on.
    set_installed(c.installed);
    EXPECT_EQ(need_path(resolve_install_target(c.target, c.override_dir, "abcd")), c.expected);
  }
}

}  // namespace
}  // namespace orbel::testing
