// The whole layout step on real folders: placement, server.cfg, the
// Downloads copy of OIV packages and the refusals.

#include <gtest/gtest.h>

#include "orbel/base/hash.hpp"
#include "orbel/install/downloads_folder.hpp"
#include "orbel/install/layout.hpp"
#include "orbel/install/placement.hpp"
#include "stage.hpp"

namespace {

// Runs the full layout step, from a staged work folder to placed files and a saved record, against
// the fixture's game folder unless another target is given.
class Install : public Stage {
 protected:
  // Mode and code come from the record itself; code files and conflicts are refused unless their
  // flags are set, so a plain call exercises the refusals.
  std::expected<orbel::Installed, orbel::CommandError> run(const orbel::Installed& rec, const fs::path& work,
                                                           bool allow_code = false, bool allow_conflicts = false,
                                                           std::optional<fs::path> target = std::nullopt) {
    return orbel::install_extracted(rec, work, rec.mode, allow_code, rec.code, app,
                                    target ? target : std::optional<fs::path>(game), allow_conflicts);
  }

  // Every entry below a folder, folders marked with a final "/".
  static std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> out;
    // A folder that was never created gives an empty list instead of an iterator error.
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      out.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
    // Sorted so that comparisons do not depend on the order the directory iterator walks.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(Install, PlainFilesArePlacedAndRecorded) {
  // Each staged file holds its own staged path as its bytes, which is why contents below are
  // compared with those paths; the single top folder Wrapper is stripped and README.txt is not
  // placed.
  const fs::path work = stage("plain", {"Wrapper/README.txt", "Wrapper/scripts/mod.asi", "Wrapper/scripts/cfg.ini"});
  auto placed = run(record("plain", "Plain"), work, /*allow_code=*/true);
  ASSERT_TRUE(placed) << placed.error().message;
  EXPECT_EQ(tree(game), (std::vector<std::string>{"scripts/", "scripts/cfg.ini", "scripts/mod.asi"}));
  EXPECT_EQ(read_bytes(game / "scripts/mod.asi"), "Wrapper/scripts/mod.asi");
  EXPECT_EQ(placed->target_dir, game.string());
  // mod.asi is game code, allowed by this call, so the record carries has_code.
  EXPECT_TRUE(placed->has_code);
  ASSERT_EQ(placed->files.size(), 2u);
  EXPECT_EQ(placed->files[1].path, (game / "scripts/mod.asi").string());
  EXPECT_EQ(placed->files[1].sha256, orbel::sha256_hex("Wrapper/scripts/mod.asi"));
  const auto stored = orbel::load_installed();
  ASSERT_EQ(stored.size(), 1u);
  // The saved installed list holds exactly the record that the call returned.
  EXPECT_EQ(stored[0], *placed);
}

TEST_F(Install, ServerResourcesAreNamedAndEnsured) {
  // The file has no final newline; the expected text below shows one is added before the blank
  // line and the marker, and that ok, already ensured, gets no second ensure line.
  write_bytes(game / "server.cfg", "endpoint_add_tcp \"0.0.0.0:30120\"\nensure ok");
  // "___" has no name of its own: it must neither land in "[orbel]" itself
  // nor give a bare "ensure" line.
  const fs::path work = stage("srv-pack", {"p/___/fxmanifest.lua", "p/___/s.lua", "p/ok/fxmanifest.lua"});
  auto placed = run(record("srv-pack", "Srv Pack", "fivem_resources"), work);
  ASSERT_TRUE(placed) << placed.error().message;
  EXPECT_EQ(tree(game / "resources"),
            (std::vector<std::string>{"[orbel]/", "[orbel]/ok/", "[orbel]/ok/fxmanifest.lua", "[orbel]/srv-pack/",
                                      "[orbel]/srv-pack/fxmanifest.lua", "[orbel]/srv-pack/s.lua"}));
  // Resources in discovery order: the folder with no name of its own took the project code
  // srv-pack.
  EXPECT_EQ(placed->resources, (std::vector<std::string>{"srv-pack", "ok"}));
  EXPECT_EQ(placed->target_dir, (game / "resources" / "[orbel]").string());
  EXPECT_EQ(read_bytes(game / "server.cfg"),
            "endpoint_add_tcp \"0.0.0.0:30120\"\nensure ok\n\n# Orbel Launcher : Srv Pack\nensure srv-pack\n");
}

TEST_F(Install, FilesLandingOnOneDestinationAreConfirmedFirst) {
  // Another project owns y.rpf already.
  const fs::path other = stage("other", {"y.rpf"});
  ASSERT_TRUE(run(record("other", "Autre", "fivem_client_mods"), other));
  const auto before = tree(game);

  const fs::path work = stage("cars", {"mods/a/x.rpf", "mods/b/x.rpf", "mods/y.rpf"});
  // Two kinds of clash: a/x.rpf and b/x.rpf flatten onto one x.rpf inside this project, and y.rpf
  // already belongs to other; the message counts 2 files and names both owners.
  auto refused = run(record("cars", "Cars", "fivem_client_mods"), work);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "conflicts");
  EXPECT_EQ(refused.error().message, "Ce projet remplace 2 fichier(s) déjà posé(s) par : Autre, Cars.");
  EXPECT_EQ(
      *refused.error().details,
      (Json{{"files", {(game / "x.rpf").string(), (game / "y.rpf").string()}},
            {"projects", {Json{{"code", "other"}, {"title", "Autre"}}, Json{{"code", "cars"}, {"title", "Cars"}}}}}));
  EXPECT_EQ(tree(game), before);  // nothing changed before the answer

  // The same plan with conflicts allowed: the clash is accepted and one file per destination is
  // recorded.
  auto placed = run(record("cars", "Cars", "fivem_client_mods"), work, false, /*allow_conflicts=*/true);
  ASSERT_TRUE(placed) << placed.error().message;
  EXPECT_EQ(read_bytes(game / "x.rpf"), "mods/a/x.rpf");  // the first one stays
  EXPECT_EQ(read_bytes(game / "y.rpf"), "mods/y.rpf");
  EXPECT_EQ(placed->files.size(), 2u);
}

TEST_F(Install, RefusalsLeaveThePcUnchanged) {
  write_bytes(game / "keep.txt", "mine");
  const auto before = tree(game);
  struct {
    std::vector<std::string> files;
    std::string target, mode, code;
  } cases[] = {
      {{"a.exe", "b.dat"}, "choose", "files", "blocked_files"},
      {{"a.asi"}, "choose", "files", "needs_code_confirm"},
      {{"client.lua"}, "fivem_resources", "files", "no_resource"},
      {{"x.dat"}, "gtav_mods", "dlcpack", "fallback_download"},
      {{"bin/other.exe"}, "choose", "game", "game_exe_missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const fs::path work = stage("refused", c.files);
    auto rec = record("refused", "Refused", c.target, c.mode);
    // Read in the game mode case, whose archive holds bin/other.exe, so bin/game.exe cannot be
    // found there.
    rec.game_exe = "bin/game.exe";
    auto r = run(rec, work);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(tree(game), before);
    EXPECT_TRUE(orbel::load_installed().empty());
    // Removed so that the next case stages under the same name into an empty folder.
    fs::remove_all(work);
  }
}

TEST_F(Install, OivPackagesAreSavedToDownloads) {
  // An earlier install of the project goes first.
  ASSERT_TRUE(run(record("oivmod", "Title"), stage("oivmod", {"old.dat"})));
  ASSERT_TRUE(fs::exists(game / "old.dat"));
  // Clears the staging folder so that the next stage can reuse the project name.
  fs::remove_all(app.root() / "staging" / "oivmod");

  const fs::path downloads = orbel::downloads_dir();
  // A file already holding the first package's name forces the (2) suffix seen below; the second
  // package gets index 2 and meets no clash.
  write_bytes(downloads / "Title vbeta-1.oiv", "taken");
  const fs::path work = stage("oivmod", {"pkg/one.oiv", "pkg/two.OIV", "pkg/readme.txt"});
  auto rec = record("oivmod", "Title", "choose", "oiv");
  rec.version = "beta";
  // Called directly with no target: OIV packages go to the Downloads folder, not into the game.
  auto saved = orbel::install_extracted(rec, work, "oiv", false, "oivmod", app, std::nullopt, false);
  ASSERT_TRUE(saved) << saved.error().message;

  const fs::path first = downloads / "Title vbeta-1 (2).oiv";
  const fs::path second = downloads / "Title vbeta-2.oiv";
  EXPECT_EQ(read_bytes(first), "pkg/one.oiv");
  EXPECT_EQ(read_bytes(second), "pkg/two.OIV");
  EXPECT_EQ(read_bytes(downloads / "Title vbeta-1.oiv"), "taken");
  // The new install replaced the earlier one, so the earlier install's file is gone from the game.
  EXPECT_FALSE(fs::exists(game / "old.dat"));
  EXPECT_EQ(saved->mode, "oiv");
  EXPECT_EQ(saved->target_dir, first.string());
  EXPECT_EQ(saved->files, (std::vector<orbel::InstalledFile>{{first.string(), orbel::sha256_hex("pkg/one.oiv"), 11},
                                                             {second.string(), orbel::sha256_hex("pkg/two.OIV"), 11}}));
  // Each package holds its 11-byte staged path, so the size is 11 + 11 = 22.
  EXPECT_EQ(saved->size, 22u);
  const auto stored = orbel::load_installed();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], *saved);
  // The copied packages are shown to the user by one reveal of the first package.
  EXPECT_EQ(app.opener->calls(), (std::vector<orbel::platform::RecordingOpener::Call>{
                                     {orbel::platform::RecordingOpener::Kind::Reveal, first.string()}}));
}

}  // namespace
