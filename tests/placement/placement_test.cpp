/*
 * Checks place_files, which copies each staged source in a CopyPlan to its destination, keeps each
 * file it replaces under the app's backups folder, and stores the resulting record in the
 * installed list. The Placement fixture stages sources under app.root()/staging and places them
 * into the game folder, which serves as both target and base. The tests then pair placement with
 * uninstall_project and verify_project. A second placement of the same code first removes the
 * previous one, and a failed copy rolls everything back. Files that other projects already placed
 * are refused unless conflicts are allowed.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "orbel/base/hash.hpp"
#include "orbel/install/placement.hpp"
#include "orbel/install/removal.hpp"
#include "sandbox.hpp"

namespace {

class Placement : public Sandbox {
 protected:
  // Writes a staged file and returns the plan entry that puts it at `dest`.
  orbel::PlannedCopy stage(const std::string& name, std::string_view bytes, const fs::path& dest) {
    const fs::path src = app.root() / "staging" / name;
    write_bytes(src, bytes);
    return {src, dest};
  }
  // The game folder is both target and base, and no server resources are passed; conflicts are
  // refused unless allow_conflicts is set.
  std::expected<orbel::Installed, orbel::CommandError> place(const orbel::CopyPlan& plan, std::string code = "my-mod",
                                                             bool allow_conflicts = false) {
    return orbel::place_files(record(code, "My Mod"), plan, game, game, {}, code, app, allow_conflicts);
  }
  // Two of these, existing.lua and readme.txt, are the files mod_plan replaces; mods/ already
  // exists here because it holds user.txt.
  void seed_game() {
    write_bytes(game / "GTA5.exe", "the game");
    write_bytes(game / "scripts" / "existing.lua", "user lua");
    write_bytes(game / "mods" / "user.txt", "user's own");
    write_bytes(game / "readme.txt", "game readme");
  }
  // Two entries replace seeded files and two are new: a.dll needs mods/new and mods/new/deep, and
  // b.asi needs plugins.
  orbel::CopyPlan mod_plan(std::string_view flavour) {
    const std::string v(flavour);
    return {stage(v + "/existing.lua", "mod lua " + v, game / "scripts" / "existing.lua"),
            stage(v + "/a.dll", "dll " + v, game / "mods" / "new" / "deep" / "a.dll"),
            stage(v + "/b.asi", "asi " + v, game / "plugins" / "b.asi"),
            stage(v + "/readme.txt", "mod readme " + v, game / "readme.txt")};
  }
};

}  // namespace

TEST_F(Placement, InstallThenUninstallLeavesTheGameFolderByteIdentical) {
  seed_game();
  const auto before = snapshot(game);

  auto placed = place(mod_plan("v1"));
  ASSERT_TRUE(placed) << placed.error().message;
  EXPECT_EQ(read_bytes(game / "scripts" / "existing.lua"), "mod lua v1");
  EXPECT_EQ(placed->target_dir, game.string());
  // Only folders the install had to create are listed. mods already held user.txt, so it is
  // absent, while new, new/deep and plugins appear.
  EXPECT_EQ(placed->dirs,
            (std::vector<std::string>{(game / "mods" / "new").string(), (game / "mods" / "new" / "deep").string(),
                                      (game / "plugins").string()}));
  ASSERT_EQ(placed->files.size(), 4u);
  // Entries follow plan order, so a.dll is the second. Its size of 6 is the length of "dll v1".
  EXPECT_EQ(placed->files[1], (orbel::InstalledFile{(game / "mods" / "new" / "deep" / "a.dll").string(),
                                                    orbel::sha256_hex("dll v1"), 6}));
  std::uint64_t sum = 0;
  for (const auto& f : placed->files) sum += f.size;
  EXPECT_EQ(placed->size, sum);
  // Replaced files are kept under their path below the base.
  ASSERT_EQ(placed->backups.size(), 2u);
  EXPECT_EQ(placed->backups[0].original, (game / "scripts" / "existing.lua").string());
  const fs::path backup = placed->backups[0].backup;
  // The backup lies at backups/my-mod/<one folder>/scripts/existing.lua, which keeps the
  // original's path below the base.
  EXPECT_EQ(backup.parent_path().filename(), "scripts");
  EXPECT_EQ(backup.parent_path().parent_path().parent_path(), app.data() / "backups" / "my-mod");
  EXPECT_EQ(read_bytes(backup), "user lua");
  auto stored = orbel::load_installed();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], *placed);

  // An update over it, then removal: the user's originals come back, not
  // the first version's files.
  auto updated = place(mod_plan("v2"));
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(read_bytes(game / "readme.txt"), "mod readme v2");
  auto verified = orbel::verify_project("my-mod");
  ASSERT_TRUE(verified);
  EXPECT_EQ((*verified)["ok"], true);

  ASSERT_TRUE(orbel::uninstall_project(app, "my-mod"));
  // snapshot lists folders too, so this also shows that mods/new, mods/new/deep and plugins were
  // removed.
  EXPECT_EQ(snapshot(game), before);
  EXPECT_TRUE(orbel::load_installed().empty());
  EXPECT_FALSE(fs::exists(app.data() / "backups" / "my-mod"));
}

// Only the second placement's events count. It first reports remove_previous with zero counts,
// then install progress at 1, 21, 41 and 45: the first file, then every 20 files, then the last.
TEST_F(Placement, ProgressForFortyFiveFilesAfterRemovingThePreviousInstall) {
  orbel::CopyPlan plan;
  for (int i = 0; i < 45; ++i) plan.push_back(stage(fmt::format("f{}", i), "x", game / fmt::format("f{}.txt", i)));
  ASSERT_TRUE(place(plan));
  app.events.clear();
  ASSERT_TRUE(place(plan));
  std::vector<Json> want = {{{"code", "my-mod"}, {"phase", "remove_previous"}, {"done", 0}, {"total", 0}}};
  for (int done : {1, 21, 41, 45}) {
    want.push_back({{"code", "my-mod"}, {"phase", "install"}, {"done", done}, {"total", 45}});
  }
  EXPECT_EQ(app.events.progress(), want);
}

TEST_F(Placement, TwoPlanEntriesForOneFileKeepTheUsersOriginal) {
  write_bytes(game / "a.txt", "original");
  auto placed = place({stage("one", "first", game / "a.txt"), stage("two", "second", game / "a.txt")});
  ASSERT_TRUE(placed) << placed.error().message;
  EXPECT_EQ(read_bytes(game / "a.txt"), "second");
  // The second entry overwrites the first one's copy. The only backup is the user's file, and the
  // record holds one entry with the last copy's digest and size 6, the length of "second".
  ASSERT_EQ(placed->backups.size(), 1u);
  EXPECT_EQ(read_bytes(placed->backups[0].backup), "original");
  ASSERT_EQ(placed->files.size(), 1u);
  EXPECT_EQ(placed->files[0].sha256, orbel::sha256_hex("second"));
  EXPECT_EQ(placed->size, 6u);
  EXPECT_EQ((*orbel::verify_project("my-mod"))["ok"], true);
  ASSERT_TRUE(orbel::uninstall_project(app, "my-mod"));
  EXPECT_EQ(read_bytes(game / "a.txt"), "original");
}

TEST_F(Placement, SameNamedFilesOutsideTheBaseKeepSeparateBackups) {
  write_bytes(app.root() / "x" / "f.cfg", "x original");
  write_bytes(app.root() / "y" / "f.cfg", "y original");
  // Both destinations lie outside the game folder used as base and share the name f.cfg, yet each
  // must get its own backup and get it back.
  auto placed = place(
      {stage("1", "new x", app.root() / "x" / "f.cfg"), stage("2", "new y", app.root() / "y" / "f.cfg")});
  ASSERT_TRUE(placed);
  ASSERT_EQ(placed->backups.size(), 2u);
  EXPECT_NE(placed->backups[0].backup, placed->backups[1].backup);
  ASSERT_TRUE(orbel::uninstall_project(app, "my-mod"));
  EXPECT_EQ(read_bytes(app.root() / "x" / "f.cfg"), "x original");
  EXPECT_EQ(read_bytes(app.root() / "y" / "f.cfg"), "y original");
}

TEST_F(Placement, ACopyFailureRollsBackEverythingThisInstallDid) {
  seed_game();
  const auto original = snapshot(game);
  ASSERT_TRUE(place(mod_plan("v1")));  // the previous version

  // The update fails at its third file: a source that opens but cannot be
  // read leaves a partial destination behind, which must go too.
  fs::create_directories(app.root() / "staging" / "broken");
  // The source of the third entry is a folder.
  orbel::CopyPlan plan = {stage("v2/existing.lua", "v2 lua", game / "scripts" / "existing.lua"),
                          stage("v2/c.dll", "v2 dll", game / "more" / "c.dll"),
                          {app.root() / "staging" / "broken", game / "mods" / "partial.bin"},
                          stage("v2/never.txt", "never", game / "never.txt")};
  app.events.clear();
  auto failed = place(plan);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "io");
  // The previous version was removed first, then this one rolled back.
  EXPECT_EQ(snapshot(game), original);
  // No record is left: v1 was already removed and the failed v2 was never stored.
  EXPECT_TRUE(orbel::load_installed().empty());
  const auto progress = app.events.progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front()["phase"], "remove_previous");
}

TEST_F(Placement, ConflictsWithOtherProjectsAreRefusedUntilAllowed) {
  auto zeta = record("zeta-mod", "Zeta");
  zeta.files = {{(game / "a").string(), "", 0}, {(game / "b").string(), "", 0}};
  auto alpha = record("alpha-mod", "Alpha");
  // alpha's "\C" uses a backslash and an upper-case letter, yet game/c is reported as a conflict,
  // so neither difference matters when paths are matched.
  alpha.files = {{(game / "B").string(), "", 0}, {game.string() + "\\C", "", 0}};
  // The download record and the project's own record claim d and e, yet neither is counted. With
  // a, b and c taken and f free, 3 files conflict.
  auto saved = record("saved", "Saved", "download");
  saved.files = {{(game / "d").string(), "", 0}};
  auto self = record("my-mod", "My Mod");
  self.files = {{(game / "e").string(), "", 0}};
  ASSERT_TRUE(orbel::save_installed({zeta, alpha, saved, self}));

  orbel::CopyPlan plan;
  for (const char* n : {"a", "b", "c", "d", "e", "f"}) plan.push_back(stage(n, n, game / n));
  auto refused = place(plan);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "conflicts");
  EXPECT_EQ(refused.error().message, "Ce projet remplace 3 fichier(s) déjà posé(s) par : Alpha, Zeta.");
  const Json want = {
      {"files", {(game / "a").string(), (game / "b").string(), (game / "c").string()}},
      {"projects", {{{"code", "alpha-mod"}, {"title", "Alpha"}}, {{"code", "zeta-mod"}, {"title", "Zeta"}}}}};
  EXPECT_EQ(*refused.error().details, want);
  // The refusal comes before any copy or progress event: the game folder stays empty and all four
  // records remain.
  EXPECT_TRUE(fs::is_empty(game));
  EXPECT_EQ(orbel::load_installed().size(), 4u);
  EXPECT_TRUE(app.events.progress().empty());

  auto allowed = place(plan, "my-mod", true);
  ASSERT_TRUE(allowed) << allowed.error().message;
  EXPECT_EQ(allowed->files.size(), 6u);
}

TEST_F(Placement, AtMostTwoHundredConflictsAreNamed) {
  auto other = record("other", "Other");
  orbel::CopyPlan plan;
  for (int i = 0; i < 250; ++i) {
    other.files.push_back({(game / fmt::format("f{}", i)).string(), "", 0});
    plan.push_back({app.root() / "src", game / fmt::format("f{}", i)});
  }
  ASSERT_TRUE(orbel::save_installed({other}));
  auto refused = place(plan);
  ASSERT_FALSE(refused);
  // 250 planned files clash, but both the count in the message and the details list stop at 200.
  EXPECT_EQ(refused.error().message, "Ce projet remplace 200 fichier(s) déjà posé(s) par : Other.");
  EXPECT_EQ((*refused.error().details)["files"].size(), 200u);
}
