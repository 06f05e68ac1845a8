/*
 * Checks what happens to a placed project after installing. set_enabled sets its files aside under
 * the app's disabled folder, puts the replaced originals back, and reverses both steps when
 * enabling. uninstall_project restores backups and drops the record, and verify_project compares
 * the recorded digests with the disk. The Removal fixture installs three files: one replaces the
 * user's b.txt and two go into a new sub folder. Each test therefore starts from a record with one
 * backup and one created folder. Further tests cover download records, a removal that fails
 * partway, the command dispatcher, and the busy answer while an install holds the turn.
 */
#include <gtest/gtest.h>

#include <optional>

#include "orbel/base/hash.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/install/placement.hpp"
#include "orbel/install/removal.hpp"
#include "sandbox.hpp"

namespace {

class Removal : public Sandbox {
 protected:
  // Three files, the second replacing one of the user's, in a new folder.
  orbel::Installed install() {
    // b.txt must exist before placement so that the second entry has an original to back up.
    write_bytes(game / "b.txt", "user b");
    write_bytes(app.root() / "s" / "a", "mod a");
    write_bytes(app.root() / "s" / "b", "mod b");
    write_bytes(app.root() / "s" / "c", "mod c");
    orbel::CopyPlan plan = {{app.root() / "s" / "a", game / "sub" / "a.txt"},
                            {app.root() / "s" / "b", game / "b.txt"},
                            {app.root() / "s" / "c", game / "sub" / "c.txt"}};
    auto placed = orbel::place_files(record("my-mod", "My Mod"), plan, game, game, {}, "my-mod", app, false);
    EXPECT_TRUE(placed);
    return *placed;
  }
  // Raw text of the installed list, for checks that a command did not rewrite it at all.
  std::string installed_text() { return read_bytes(app.data() / "installed.json"); }
};

}  // namespace

TEST_F(Removal, DisableAndEnableRoundTrip) {
  write_bytes(game / "keep.txt", "user keep");
  std::map<std::string, std::string> original = snapshot(game);
  // The snapshot was taken before the install put the user's b.txt in place, so that entry is
  // added by hand.
  original["b.txt"] = "user b";
  install();
  const auto installed = snapshot(game);

  auto off = orbel::set_enabled(app, "my-mod", false);
  ASSERT_TRUE(off) << off.error().message;
  EXPECT_TRUE(off->disabled);
  auto disabled_view = original;
  disabled_view["sub"] = "<dir>";  // created folders stay while disabled
  EXPECT_EQ(snapshot(game), disabled_view);
  const fs::path d = app.data() / "disabled" / "my-mod";
  // Set-aside files are named by their index in the record's file list, which follows plan order:
  // a, b, c.
  EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{{"0", "mod a"}, {"1", "mod b"}, {"2", "mod c"}}));
  EXPECT_TRUE(orbel::load_installed()[0].disabled);

  // Asking for the state it is in changes nothing, not even the file.
  const std::string text = installed_text();
  auto again = orbel::set_enabled(app, "my-mod", false);
  ASSERT_TRUE(again);
  // The repeated call returns the same record as the first one.
  EXPECT_EQ(*again, *off);
  EXPECT_EQ(installed_text(), text);

  auto on = orbel::set_enabled(app, "my-mod", true);
  ASSERT_TRUE(on) << on.error().message;
  EXPECT_FALSE(on->disabled);
  // Enabling moves the three files back and puts b.txt over the user's version again, matching the
  // installed view byte for byte.
  EXPECT_EQ(snapshot(game), installed);
  EXPECT_FALSE(fs::exists(d));
  EXPECT_EQ((*orbel::verify_project("my-mod"))["ok"], true);

  // A disabled project is removed from its disabled folder.
  ASSERT_TRUE(orbel::set_enabled(app, "my-mod", false));
  ASSERT_TRUE(orbel::uninstall_project(app, "my-mod"));
  EXPECT_EQ(snapshot(game), original);
  EXPECT_FALSE(fs::exists(d));
}

TEST_F(Removal, AnEnableCutShortIsUndoneByTheUninstall) {
  std::map<std::string, std::string> original = snapshot(game);
  original["b.txt"] = "user b";
  install();
  ASSERT_TRUE(orbel::set_enabled(app, "my-mod", false));
  // The enable moved two files back, then stopped before saving the record.
  const fs::path d = app.data() / "disabled" / "my-mod";
  // Files 0 and 1 are moved back by hand, while file 2 stays set aside and the record still says
  // disabled.
  fs::rename(d / "0", game / "sub" / "a.txt");
  fs::rename(d / "1", game / "b.txt");
  write_bytes(game / "sub" / "c.txt", "the user's own c");  // not ours: its digest differs
  ASSERT_TRUE(orbel::load_installed()[0].disabled);

  // Uninstall copes with this mixed state. b.txt gets the user's bytes back and a.txt is removed,
  // while c.txt stays because its digest does not match the record.
  ASSERT_TRUE(orbel::uninstall_project(app, "my-mod"));
  // sub survives because the user's c.txt is still in it.
  original["sub"] = "<dir>";
  original["sub/c.txt"] = "the user's own c";
  EXPECT_EQ(snapshot(game), original);
  EXPECT_FALSE(fs::exists(d));
  EXPECT_TRUE(orbel::load_installed().empty());
}

TEST_F(Removal, DisablingSkipsAFileTheUserDeleted) {
  install();
  fs::remove(game / "b.txt");
  ASSERT_TRUE(orbel::set_enabled(app, "my-mod", false));
  const fs::path d = app.data() / "disabled" / "my-mod";
  // Index 1 is absent because b.txt was already gone, and the other files keep their indices.
  EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{{"0", "mod a"}, {"2", "mod c"}}));
  EXPECT_EQ(read_bytes(game / "b.txt"), "user b");  // the backup went back
  ASSERT_TRUE(orbel::set_enabled(app, "my-mod", true));
  EXPECT_EQ(read_bytes(game / "sub" / "a.txt"), "mod a");
  EXPECT_EQ(read_bytes(game / "sub" / "c.txt"), "mod c");
  // Mod b is not brought back, since it was never set aside, so the user's b.txt stays.
  EXPECT_EQ(read_bytes(game / "b.txt"), "user b");
}

TEST_F(Removal, VerifyCountsMissingAndModifiedFiles) {
  const auto rec = install();
  auto clean = orbel::verify_project("my-mod");
  ASSERT_TRUE(clean);
  // After a clean install nothing is missing or modified out of 3, and the output has exactly this
  // serialised form.
  EXPECT_EQ(clean->dump(), R"({"missing":[],"modified":[],"ok":true,"total":3})");

  write_bytes(game / "sub" / "c.txt", "changed");
  fs::remove(game / "sub" / "a.txt");
  auto v = orbel::verify_project("my-mod");
  ASSERT_TRUE(v);
  // a.txt is missing and c.txt modified, while b.txt still matches.
  EXPECT_EQ(*v,
            (Json{{"missing", {rec.files[0].path}}, {"modified", {rec.files[2].path}}, {"ok", false}, {"total", 3}}));

  ASSERT_TRUE(orbel::set_enabled(app, "my-mod", false));
  // Disabled: the mod's files are set aside; the user's own b.txt is back.
  auto off = orbel::verify_project("my-mod");
  // Set-aside files count as missing, and b.txt counts as modified because it now holds the user's
  // bytes.
  EXPECT_EQ(*off, (Json{{"missing", {rec.files[0].path, rec.files[2].path}},
                        {"modified", {rec.files[1].path}},
                        {"ok", false},
                        {"total", 3}}));

  // Digests that are not the file's own lower-case form count as modified.
  auto odd = record("odd-mod", "Odd");
  write_bytes(game / "x", "x");
  // Both entries name the same file, so the count of 2 comes from record entries, not from
  // distinct files.
  odd.files = {{(game / "x").string(), "", 1},
               {(game / "x").string(), "2D711642B726B04401627CA9FBAC32F5C8530FB1903CC4DB02258717921A4881", 1}};
  ASSERT_TRUE(orbel::record_installed(odd));
  auto o = orbel::verify_project("odd-mod");
  EXPECT_EQ((*o)["modified"].size(), 2u);

  auto none = orbel::verify_project("nobody");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, "not_installed");
  EXPECT_EQ(none.error().message, "Ce projet n'est pas installé.");
}

// A download record: target_dir is the saved archive, and the second listed path does not exist on
// disk.
TEST_F(Removal, UninstallOfADownloadDeletesTheSavedFile) {
  auto rec = record("pack", "Pack", "download");
  write_bytes(app.root() / "dl" / "Pack v1.zip", "zip");
  rec.target_dir = (app.root() / "dl" / "Pack v1.zip").string();
  rec.files = {{rec.target_dir, orbel::sha256_hex("zip"), 3}, {(app.root() / "gone").string(), "", 0}};
  ASSERT_TRUE(orbel::record_installed(rec));
  // A download has nothing in the game to set aside, so set_enabled refuses it.
  auto refused = orbel::set_enabled(app, "pack", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "bad_request");
  EXPECT_EQ(refused.error().message, "Ce projet n'est pas installé dans le jeu : rien à désactiver.");
  // Removal deletes the saved archive and succeeds even though the second listed path never
  // existed.
  ASSERT_TRUE(orbel::uninstall_project(app, "pack"));
  EXPECT_FALSE(fs::exists(app.root() / "dl" / "Pack v1.zip"));
  EXPECT_TRUE(orbel::load_installed().empty());

  // Once the record is gone, both commands answer not_installed.
  auto again = orbel::uninstall_project(app, "pack");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, "not_installed");
  EXPECT_EQ(orbel::set_enabled(app, "pack", true).error().code, "not_installed");
}

// The install created sub, but the user's file keeps it in place, and only that file remains in
// it.
TEST_F(Removal, CreatedFoldersStayWhileTheUserKeepsFilesInThem) {
  install();
  write_bytes(game / "sub" / "mine.txt", "user's");
  ASSERT_TRUE(orbel::uninstall_project(app, "my-mod"));
  EXPECT_EQ(snapshot(game / "sub"), (std::map<std::string, std::string>{{"mine.txt", "user's"}}));
}

TEST_F(Removal, AFailedRemovalRestoresWhatItCanAndKeepsTheRecord) {
  const auto rec = install();
  // A replaced path now holds a folder: its backup cannot go back over it.
  auto odd = rec;
  write_bytes(game / "blocked" / "inner", "in the way");
  write_bytes(app.data() / "backups" / "my-mod" / "extra", "user blocked");
  // The blocked backup comes first in the list, so this also shows that removal goes on to restore
  // b.txt and remove sub after one failure.
  odd.backups.insert(odd.backups.begin(),
                     {(game / "blocked").string(), (app.data() / "backups" / "my-mod" / "extra").string()});
  ASSERT_TRUE(orbel::record_installed(odd));

  auto failed = orbel::uninstall_project(app, "my-mod");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "io");
  // Everything else was undone, and the record and its backups remain.
  EXPECT_EQ(read_bytes(game / "b.txt"), "user b");
  EXPECT_FALSE(fs::exists(game / "sub"));
  ASSERT_EQ(orbel::load_installed().size(), 1u);
  // The backups stay after the failure, and the second attempt below restores from them.
  EXPECT_TRUE(fs::exists(app.data() / "backups" / "my-mod" / "extra"));

  // Once the way is clear a second attempt finishes the job.
  fs::remove_all(game / "blocked");
  ASSERT_TRUE(orbel::uninstall_project(app, "my-mod"));
  // The retry puts the extra backup's bytes at the path that was blocked.
  EXPECT_EQ(read_bytes(game / "blocked"), "user blocked");
  EXPECT_EQ(read_bytes(game / "b.txt"), "user b");
  EXPECT_TRUE(orbel::load_installed().empty());
  EXPECT_FALSE(fs::exists(app.data() / "backups" / "my-mod"));
}

TEST_F(Removal, CommandsThroughTheDispatcher) {
  install();
  // app.call takes a command name and a JSON object. On success set_enabled returns the record in
  // the form installed_to_json gives.
  auto off = app.call("set_enabled", {{"code", "my-mod"}, {"enabled", false}});
  ASSERT_TRUE(off);
  EXPECT_EQ(*off, orbel::installed_to_json(orbel::load_installed()[0]));
  EXPECT_EQ((*off)["disabled"], true);
  auto verified = app.call("verify_project", {{"code", "my-mod"}});
  ASSERT_TRUE(verified);
  EXPECT_EQ((*verified)["total"], 3);
  auto removed = app.call("uninstall_project", {{"code", "my-mod"}});
  ASSERT_TRUE(removed);
  // Success returns JSON null, and an error comes back as JSON with a code field.
  EXPECT_TRUE(removed->is_null());
  auto missing = app.call("uninstall_project", {{"code", "my-mod"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error()["code"], "not_installed");
}

// The window's thread never waits for a whole install: while one holds the
// turn, set_enabled answers at once and changes nothing.
TEST_F(Removal, SetEnabledDuringAnInstallAnswersBusy) {
  install();
  const auto before = snapshot(game);
  // The turn is held until the end of the test, so set_enabled cannot start, and neither the
  // record nor the game changes.
  orbel::InstallTurn turn(app.state);
  auto r = orbel::set_enabled(app, "my-mod", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "busy");
  EXPECT_EQ(r.error().message, "Une installation ou une suppression est en cours : réessaie quand elle sera terminée.");
  EXPECT_FALSE(orbel::load_installed()[0].disabled);
  EXPECT_EQ(snapshot(game), before);
}
