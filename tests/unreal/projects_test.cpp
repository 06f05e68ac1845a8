// unreal_projects through the real dispatcher: the project folders below
// Documents, the editors' recent lists, engines, order and ids; and the
// pieces of the scan that a listing cannot show alone.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orbel/base/hash.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/creator/unreal/engines.hpp"
#include "orbel/creator/unreal/projects.hpp"
#include "private_home.hpp"
#include "unreal_machine.hpp"
#include "windows_machine.hpp"

namespace {

namespace fs = std::filesystem;
using orbel::Json;
using orbel::testing::set_mtime;
using orbel::testing::UnrealMachine;
using orbel::testing::write_bytes;
using namespace orbel::unreal;

std::string id_of(const fs::path& p) {
  return "uproj:" + orbel::sha256_hex(orbel::unicode_lower(p.string())).substr(0, 16);
}

Json project_json(const fs::path& path, std::string_view kind, std::string_view engine, bool engine_ok,
                  std::int64_t modified, bool has_thumb) {
  return Json{{"dir", path.parent_path().string()},
              {"engine", engine},
              {"engine_ok", engine_ok},
              {"has_thumb", has_thumb},
              {"id", id_of(path)},
              {"kind", kind},
              {"modified", modified},
              {"name", path.stem().string()},
              {"path", path.string()}};
}

class UnrealProjects : public ::testing::Test {
 protected:
  UnrealMachine m;
};

TEST_F(UnrealProjects, ListsEachProjectOnceNewestFirst) {
  m.install_engines();
  m.pc.add_drive('D');
  const auto isle = m.project(R"(Fortnite Projects/Isle/Isle.uefnproject)", "{}", 2000);
  const auto game = m.project("Unreal Projects/Game/Game.uproject",
                              "\xEF\xBB\xBF"
                              R"({"FileVersion": 3, "EngineAssociation": "5.3"})",
                              2000);
  write_bytes(game.parent_path() / "Saved" / "AutoScreenshot.png", "png");
  set_mtime(game.parent_path() / "Saved", 5000);  // the editor's own writes count
  const auto custom = m.project("Unreal Projects/Custom/Custom.uproject",
                                R"({"EngineAssociation": "{6A2E5C41-4E6B-4F0F-9C33-1D2E3F405162}"})", 3000);
  const auto bare = m.project("Unreal Projects/Bare/Bare.uproject", R"({"FileVersion": 3})", 2000);
  m.project("Unreal Projects/Top.uproject", R"({"EngineAssociation": "5.3"})", 9000);
  m.project("Unreal Projects/Deep/Inner/Deep.uproject", R"({"EngineAssociation": "5.3"})", 9000);

  const auto far = m.project_at(R"(D:\Work\Far\Far.uproject)", R"({"EngineAssociation": "4.27"})", 4500);
  const auto two_a = m.project_at(R"(C:\Two\A\A.uproject)", R"({"EngineAssociation": "5.4"})", 2500);
  const auto two_b = m.project_at(R"(C:\Two\B\B.uproject)", R"({"EngineAssociation": "9.9"})", 2400);
  m.project_at(R"(C:\Comma,Dir\C.uproject)", "{}", 9000);
  m.project_at(R"(C:\Paren(1)\P.uproject)", "{}", 9000);
  m.editor_settings("5.3", "WindowsEditor",
                    "[/Script/UnrealEd.EditorSettings]\r\n"
                    "RecentlyOpenedProjectFiles=D:/Work/Far/Far.uproject\r\n"
                    "RecentlyOpenedProjectFiles=C:\\USERS\\PLAYER\\DOCUMENTS\\UNREAL PROJECTS\\GAME\\GAME.UPROJECT\r\n"
                    "RecentlyOpenedProjectFiles=C:\\Gone\\Gone.uproject\r\n"
                    "RecentlyOpenedProjectFiles=C:\\Comma,Dir\\C.uproject\r\n"
                    "RecentlyOpenedProjectFiles=C:\\Paren(1)\\P.uproject\r\n");
  m.editor_settings("4.27", "Windows", "Recent=(\"C:\\Two\\A\\A.uproject\",\"C:\\Two\\B\\B.uproject\")\n");

  auto r = m.call("unreal_projects");
  ASSERT_TRUE(r) << r.error().dump();
  const Json expected = {
      {"engines", {"5.3", "5.4", "4.27", ""}},
      {"projects",
       {project_json(game, "ue", "5.3", true, 5000, true), project_json(far, "ue", "4.27", true, 4500, false),
        project_json(custom, "ue", "{6A2E5C41-4E6B-4F0F-9C33-1D2E3F405162}", false, 3000, false),
        project_json(two_a, "ue", "5.4", true, 2500, false), project_json(two_b, "ue", "9.9", false, 2400, false),
        // Equal times keep the order in which they were found.
        project_json(isle, "uefn", "", true, 2000, false),
        // No association: it matches only an engine of empty version ("UE_").
        project_json(bare, "ue", "", true, 2000, false)}},
      {"uefn_editor", false},
  };
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(m.store_scans, 1);

  // Without the "UE_" install's editor nothing has the empty version.
  fs::remove(m.pc.native(R"(C:\Epic\Blank\Engine\Binaries\Win64\UnrealEditor.exe)"));
  r = m.call("unreal_projects");
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ((*r)["engines"], Json({"5.3", "5.4", "4.27"}));
  EXPECT_EQ((*r)["projects"][6]["name"], "Bare");
  EXPECT_EQ((*r)["projects"][6]["engine_ok"], false);
}

TEST_F(UnrealProjects, TheUefnEditorIsLookedForOnlyForAUefnProject) {
  m.store_games = {{R"(C:\Games\Fortnite)", "fortnite_island"}};
  m.editor(R"(C:\Games\Fortnite\FortniteGame\Binaries\Win64\UnrealEditorFortnite-Win64-Shipping.exe)");
  const auto isle = m.project(R"(Fortnite Projects/Isle/Isle.uefnproject)", "", 100);

  auto r = m.call("unreal_projects");
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ((*r)["uefn_editor"], true);
  EXPECT_EQ(m.store_scans, 1);

  fs::remove(isle);
  r = m.call("unreal_projects");
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ(*r, Json({{"engines", Json::array()}, {"projects", Json::array()}, {"uefn_editor", false}}));
  EXPECT_EQ(m.store_scans, 1);
}

TEST_F(UnrealProjects, FoldersComeFromTheVariablesElseTheKnownFolders) {
  // Unset: the Documents and local application-data known folders.
  m.pc.set_env("ORBLN_DOCUMENTS", std::nullopt);
  m.pc.set_env("ORBLN_LOCALAPPDATA", std::nullopt);
  const fs::path known = m.app.home() / "Documents" / "Unreal Projects" / "K" / "K.uproject";
  write_bytes(known, "{}");
  write_bytes(
      m.app.root() / "data" / "UnrealEngine" / "5.3" / "Saved" / "Config" / "WindowsNoEditor" / "EditorSettings.ini",
      "Recent=C:\\R\\R.uproject\n");
  m.pc.write(R"(C:\R\R.uproject)", "{}");
  auto projects = scan_unreal_projects();
  ASSERT_EQ(projects.size(), 2u);
  std::vector<std::string> paths = {projects[0].path, projects[1].path};
  std::ranges::sort(paths);
  std::vector<std::string> want = {known.string(), m.pc.native(R"(C:\R\R.uproject)").string()};
  std::ranges::sort(want);
  EXPECT_EQ(paths, want);

  // Empty: the current folder.
  m.pc.set_env("ORBLN_DOCUMENTS", "");
  m.pc.set_env("ORBLN_LOCALAPPDATA", "");
  const fs::path here = m.app.scratch("here");
  write_bytes(here / "Unreal Projects" / "H" / "H.uproject", "{}");
  const fs::path before = fs::current_path();
  fs::current_path(here);
  projects = scan_unreal_projects();
  fs::current_path(before);
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].path, "Unreal Projects/H/H.uproject");
  EXPECT_EQ(projects[0].dir, "Unreal Projects/H");
}

// Creators keep projects on another disk and link them into Documents.
TEST_F(UnrealProjects, LinksWithinTheDrivesAreFollowedEachProjectOnce) {
  m.pc.add_drive('D');
  const fs::path unreal = m.documents() / "Unreal Projects";
  fs::create_directories(unreal);
  // A linked project folder, its screenshot and Saved folder behind the link too.
  const auto game = m.project_at(R"(D:\Work\Game\Game.uproject)", R"({"EngineAssociation": "5.3"})", 3000);
  write_bytes(game.parent_path() / "Saved" / "AutoScreenshot.png", "png");
  set_mtime(game.parent_path() / "Saved", 3500);
  fs::create_directory_symlink(game.parent_path(), unreal / "Game");
  // A linked project file in a real folder.
  const auto solo = m.project_at(R"(D:\Files\Solo.uproject)", "{}", 2000);
  fs::create_directories(unreal / "Solo");
  fs::create_symlink(solo, unreal / "Solo" / "Solo.uproject");
  // Loops and second ways in: back to the root, up to Documents, a link to
  // the linked folder, and the editor's recent list naming the real places.
  fs::create_directory_symlink(unreal, unreal / "Loop");
  fs::create_directory_symlink(m.documents(), unreal / "Up");
  fs::create_directory_symlink(unreal / "Game", unreal / "Other");
  fs::create_directory_symlink(m.pc.native(R"(D:\Work)"), m.pc.native(R"(D:\Work\Game\Back)"));
  m.editor_settings("5.3", "WindowsEditor",
                    "Recent=D:\\Work\\Game\\Game.uproject\r\nRecent=d:/files/SOLO.uproject\r\n"
                    "Recent=C:\\Linked\\Far.uproject\r\n");
  // Out of the drives: a folder, a file and a recent entry that lead there.
  const fs::path elsewhere = m.app.scratch("elsewhere");
  write_bytes(elsewhere / "Far" / "Far.uproject", "{}");
  fs::create_directory_symlink(elsewhere / "Far", unreal / "Far");
  fs::create_directories(unreal / "Near");
  fs::create_symlink(elsewhere / "Far" / "Far.uproject", unreal / "Near" / "Near.uproject");
  fs::create_directory_symlink(elsewhere / "Far", m.pc.native(R"(C:\Linked)"));

  auto r = m.call("unreal_projects");
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ((*r)["projects"], Json({project_json(unreal / "Game" / "Game.uproject", "ue", "5.3", false, 3500, true),
                                    project_json(unreal / "Solo" / "Solo.uproject", "ue", "", false, 2000, false)}));

  // Opened and shown by the path it was listed under.
  const std::string id = (*r)["projects"][0]["id"];
  r = m.call("unreal_folder", {{"id", id}});
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ(*r, (unreal / "Game").string());
}

TEST(UnrealRecentList, LeftmostMatchesWithoutOverlap) {
  const struct {
    std::string_view line;
    std::vector<std::string> paths;
  } cases[] = {
      {"X=C:/A/B.uproject", {R"(C:\A\B.uproject)"}},
      {R"(X=c:\a\b.UPROJECT)", {R"(c:\a\b.UPROJECT)"}},
      {R"(("C:\A\A.uproject","D:\B\B.uproject"))", {R"(C:\A\A.uproject)", R"(D:\B\B.uproject)"}},
      {R"(C:\A\A.uproject;C:\B\B.uproject)", {R"(C:\A\A.uproject)", R"(C:\B\B.uproject)"}},
      // The shortest run: the first ".uproject" ends the match.
      {R"(C:\A.uproject.uproject)", {R"(C:\A.uproject)"}},
      {R"(C:\Comma,Dir\C.uproject)", {}},
      {R"(C:\Paren(1)\P.uproject)", {}},
      {R"(C:\Eq=Dir\E.uproject)", {}},
      // After an excluded character only a drive letter starts a match.
      {R"(C:\Old,D:\New\N.uproject)", {R"(D:\New\N.uproject)"}},
      {"C:\\A\r\n\\B.uproject", {}},
      {R"(C:\.uproject)", {}},
      {R"(CC:\Game\G.uproject)", {R"(C:\Game\G.uproject)"}},
      {R"(1:\Game\G.uproject)", {}},
      {R"(C:\Game\G.uprojects)", {R"(C:\Game\G.uproject)"}},
      {R"(C:\Game\G.uefnproject)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(recent_project_paths(c.line), c.paths);
  }
  // A long line of someone else's file neither overflows nor takes long.
  const std::string long_line = "C:\\" + std::string(8 << 20, 'a');
  EXPECT_TRUE(recent_project_paths(long_line).empty());
}

TEST(UnrealMtime, WholeSecondsSince1970LinksFollowed) {
  orbel::testing::PrivateHome home("unreal-mtime");
  const fs::path file = home.root() / "f";
  write_bytes(file, "x");
  const struct {
    std::int64_t secs;
    long nanos;
    std::int64_t want;
  } cases[] = {
      {1700000000, 999999999, 1700000000},
      {0, 0, 0},
      {-1, 500000000, 0},  // 1969-12-31 23:59:59.5
      {-86400, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secs);
    set_mtime(file, c.secs, c.nanos);
    EXPECT_EQ(file_mtime_secs(file), c.want);
  }
  set_mtime(file, 1234567890);
  fs::create_symlink(file, home.root() / "link");
  EXPECT_EQ(file_mtime_secs(home.root() / "link"), 1234567890);
  EXPECT_EQ(file_mtime_secs(home.root() / "missing"), 0);
}

TEST(UnrealProjectFiles, OneLevelBelowTheRootLinksWithinReachEachFolderOnce) {
  orbel::testing::PrivateHome home("unreal-files");
  const fs::path root = home.root() / "Unreal Projects";
  for (const char* name : {"A/A.uproject", "B/B.UProject", "C/.uproject", "D/D.uproject.bak", "E/E.uproject",
                           "Top.uproject", "F/G/G.uproject"}) {
    write_bytes(root / name, "{}");
  }
  write_bytes(home.root() / "disk" / "P" / "P.uproject", "{}");
  write_bytes(home.root() / "outside" / "O.uproject", "{}");
  const std::vector<fs::path> reach = {fs::canonical(root), fs::canonical(home.root() / "disk")};

  fs::create_directory_symlink(root / "A", root / "0Linked");                   // a sibling: A is listed, not this
  fs::create_symlink(root / "E" / "E.uproject", root / "B" / "Link.uproject");  // a file within reach
  fs::create_directory_symlink(home.root() / "disk" / "P", root / "Disk");      // another disk
  fs::create_directory_symlink(root, root / "Loop");                            // back to the root: Top stays out
  fs::create_directory_symlink(root / "Loop", root / "Loop2");                  // a link to that link
  fs::create_directory_symlink(home.root() / "outside", root / "Out");          // out of reach
  fs::create_symlink(home.root() / "outside" / "O.uproject", root / "E" / "Out.uproject");
  fs::create_directory_symlink(home.root() / "missing", root / "Dangling");

  const auto found = find_project_files(root, "uproject", reach);
  ASSERT_EQ(found.size(), 5u);
  // What was reached through a link comes last, so a real path wins.
  std::vector<fs::path> direct(found.begin(), found.begin() + 3);
  std::vector<fs::path> linked(found.begin() + 3, found.end());
  std::ranges::sort(direct);
  std::ranges::sort(linked);
  EXPECT_EQ(direct, (std::vector<fs::path>{root / "A/A.uproject", root / "B/B.UProject", root / "E/E.uproject"}));
  EXPECT_EQ(linked, (std::vector<fs::path>{root / "B/Link.uproject", root / "Disk/P.uproject"}));

  // Nothing within reach: no link is followed.
  auto alone = find_project_files(root, "uproject", {});
  std::ranges::sort(alone);
  EXPECT_EQ(alone, direct);
  EXPECT_TRUE(find_project_files(home.root() / "missing", "uproject", reach).empty());
}

// Without a test's own function, the wiring hands the store library's scan
// to the UEFN lookup: a Steam game named Fortnite is the Fortnite install.
TEST(UnrealWiring, TheStoreScanFindsTheFortniteInstall) {
  orbel::testing::PrivateHome home("unreal-wiring");
  orbel::testing::WindowsMachine pc(home.root() / "windows");
  pc.write(R"(C:\Steam\steamapps\appmanifest_9.acf)",
           R"("AppState" { "appid" "9" "name" "Fortnite" "installdir" "Fortnite" "StateFlags" "4" })");
  EXPECT_EQ(find_uefn_editor(), std::nullopt);
  const auto editor = pc.native(
      R"(C:\Steam\steamapps\common\Fortnite\FortniteGame\Binaries\Win64\UnrealEditorFortnite-Win64-Shipping.exe)");
  write_bytes(editor, "MZ");
  EXPECT_EQ(find_uefn_editor(), editor);
}

}  // namespace
