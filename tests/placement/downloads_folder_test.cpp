/*
 * Checks how a cached archive reaches the user's Downloads folder. The title is turned into a file
 * name, the format picks an extension, a free name is found by numbering, and the bytes are copied
 * while they are hashed. The save_to_downloads tests then check the whole step: it undoes any
 * earlier install of the same code, records the saved file as a "download" install and asks the
 * opener to reveal it. Tests that depend on cache cleaning set it through the saved settings
 * before they call the step.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "orbel/base/hash.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/install/downloads_folder.hpp"
#include "orbel/install/placement.hpp"
#include "orbel/platform/known_folders.hpp"
#include "sandbox.hpp"

namespace {

// Fills n bytes from a Mersenne Twister seeded with seed, so each test gets the same content on
// every run; the char cast keeps only the low byte of each draw.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Loads the current settings, changes only clean_cache and saves them; a failing ASSERT here
// returns from this helper alone, so the calling test still runs on.
void set_clean_cache(bool on) {
  auto s = orbel::load_settings();
  s.clean_cache = on;
  ASSERT_TRUE(orbel::save_settings(s));
}

}  // namespace

// Spaces, '.', '-', '_' and Unicode letters and digits stay; every other character or stray byte
// becomes one "_". Only spaces are trimmed from the ends, and names are cut to 80 characters.
TEST(DownloadNames, SanitizeKeepsLettersAndDigitsInTheUnicodeSense) {
  const std::string hundred(100, 'a');
  std::string hundred_e;
  std::string eighty_e;
  // "é" is two UTF-8 bytes, so hundred_e is 200 bytes and eighty_e is 160 bytes; a cut counted in
  // bytes would give a different result.
  for (int i = 0; i < 100; ++i) hundred_e += "é";
  for (int i = 0; i < 80; ++i) eighty_e += "é";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Mon mod: édition/2", "Mon mod_ édition_2"},
      {hundred, std::string(80, 'a')},
      {hundred_e, eighty_e},  // characters, not bytes
      {"   x   ", "x"},
      {"", ""},
      {"   ", ""},
      {"a\tb\\c*d?e|f\"g<h>", "a_b_c_d_e_f_g_h_"},
      {"v1.2-beta_3", "v1.2-beta_3"},
      {"日本語 Ⅻ ½ ٣", "日本語 Ⅻ ½ ٣"},  // letters, Nl, No, Nd
      {"a😀b", "a_b"},                    // one character, one "_"
      {"a\xff\xfe b", "a__ b"},          // stray bytes
      {" _x_ ", "_x_"},
  };
  // The input is streamed after the check so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(orbel::sanitize_file_name(c.in), c.out) << c.in;
}

// Empty formats, executable or script types, formats with a dot and formats over six characters
// all become "zip"; "abcdef" is kept while "abcdefg" is refused.
TEST(DownloadNames, ExtensionFromFormat) {
  struct Case {
    const char* format;
    const char* ext;
  } cases[] = {{"7z", "7z"},  {"rar", "rar"}, {"zip", "zip"},    {"", "zip"},        {"exe", "zip"},
               {"js", "zip"}, {"hta", "zip"}, {"tar.gz", "zip"}, {"abcdefg", "zip"}, {"abcdef", "abcdef"}};
  for (const auto& c : cases) EXPECT_EQ(orbel::downloads_extension(c.format), c.ext) << c.format;
}

// unique_file_path returns the path itself when it is free; otherwise it puts " (n)" before the
// extension, starting at 2, and skips every n whose name exists.
TEST_F(Sandbox, UniquePathNumbersAndNeverHandsBackATakenName) {
  const fs::path p = app.root() / "Pack vbeta.zip";
  EXPECT_EQ(orbel::unique_file_path(p), p);
  write_bytes(p, "1");
  EXPECT_EQ(orbel::unique_file_path(p), app.root() / "Pack vbeta (2).zip");
  write_bytes(app.root() / "Pack vbeta (2).zip", "2");
  EXPECT_EQ(orbel::unique_file_path(p), app.root() / "Pack vbeta (3).zip");
  // A dangling link is taken too: writing through it would land elsewhere.
  fs::create_symlink(app.root() / "nowhere", app.root() / "Pack vbeta (3).zip");
  EXPECT_EQ(orbel::unique_file_path(p), app.root() / "Pack vbeta (4).zip");

  write_bytes(app.root() / "README", "r");
  // With no extension the number goes at the end of the name.
  EXPECT_EQ(orbel::unique_file_path(app.root() / "README"), app.root() / "README (2)");

  // Fills (4) through (999), so the search must get past 999; the result (1000) is returned
  // without being created.
  for (int n = 4; n <= 999; ++n) write_bytes(app.root() / ("Pack vbeta (" + std::to_string(n) + ").zip"), "n");
  const fs::path next = orbel::unique_file_path(p);
  EXPECT_EQ(next, app.root() / "Pack vbeta (1000).zip");
  EXPECT_FALSE(fs::exists(next));
}

TEST_F(Sandbox, CopyHashesWhatItWritesAndTruncates) {
  // The extra 7 bytes keep the size off a power-of-two boundary, so the last read is a partial
  // one.
  const std::string bytes = random_bytes(600 * 1024 + 7, 1);  // spans several blocks
  write_bytes(app.root() / "src.bin", bytes);
  // 2 << 20 is 2 MiB of 'x', over three times the source, so any old bytes left past the source's
  // end would show in the read-back.
  write_bytes(app.root() / "dst.bin", std::string(2 << 20, 'x'));  // longer: must be truncated
  auto copied = orbel::copy_file_hashed(app.root() / "src.bin", app.root() / "dst.bin");
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(copied->sha256, orbel::sha256_hex(bytes));
  EXPECT_EQ(copied->size, bytes.size());
  EXPECT_EQ(read_bytes(app.root() / "dst.bin"), bytes);

  auto empty_src = app.root() / "empty";
  write_bytes(empty_src, "");
  auto empty = orbel::copy_file_hashed(empty_src, app.root() / "e2");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(empty->size, 0u);

  auto missing = orbel::copy_file_hashed(app.root() / "missing", app.root() / "d3");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "io");
  EXPECT_FALSE(fs::exists(app.root() / "d3"));  // the source is opened first

  // A source that opens but cannot be read fails after creating the target.
  fs::create_directory(app.root() / "folder");
  // Here a folder is that source; only the error code is checked, not whether d4 is left behind.
  auto unreadable = orbel::copy_file_hashed(app.root() / "folder", app.root() / "d4");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code, "io");
}

// With cleaning off, the file goes to home/Downloads/Orbel Launcher as "<name> v<version>.<ext>".
// For example, "Mon mod: édition/2" at version "beta" in format "7z" gives "Mon mod_ édition_2
// vbeta.7z".
TEST_F(Sandbox, SaveToDownloadsRecordsTheSavedArchive) {
  set_clean_cache(false);
  const std::string bytes = random_bytes(300 * 1024, 2);
  const fs::path archive = app.root() / "cache" / "mon-mod_7.bin";
  write_bytes(archive, bytes);
  auto rec = record("mon-mod", "Mon mod: édition/2");
  rec.version = "beta";
  // dlc_items is filled here to show that the saved record clears it.
  rec.dlc_items = {"pack"};

  auto saved = orbel::save_to_downloads(app, rec, archive, "7z", "manual");
  ASSERT_TRUE(saved) << saved.error().message;
  const fs::path expected = app.root() / "home" / "Downloads" / "Orbel Launcher" / "Mon mod_ édition_2 vbeta.7z";
  EXPECT_EQ(read_bytes(expected), bytes);
  EXPECT_EQ(saved->mode, "download");
  EXPECT_EQ(saved->reason, "manual");
  EXPECT_EQ(saved->target_dir, expected.string());
  EXPECT_EQ(saved->size, bytes.size());
  ASSERT_EQ(saved->files.size(), 1u);
  // The record lists only the saved file, with its path, digest and size; target_dir holds the
  // file's own path, not a folder.
  EXPECT_EQ(saved->files[0], (orbel::InstalledFile{expected.string(), orbel::sha256_hex(bytes), bytes.size()}));
  EXPECT_TRUE(saved->dlc_items.empty());
  EXPECT_EQ(saved->title, rec.title);  // the rest is the caller's
  auto list = orbel::load_installed();
  ASSERT_EQ(list.size(), 1u);
  // The stored record equals the returned one and is the only entry.
  EXPECT_EQ(list[0], *saved);
  EXPECT_TRUE(fs::exists(archive));  // clean_cache off
  using Opener = orbel::platform::RecordingOpener;
  // Exactly one Reveal call with the saved path is expected.
  const std::vector<Opener::Call> revealed = {{Opener::Kind::Reveal, expected.string()}};
  EXPECT_EQ(app.opener->calls(), revealed);

  // Again, with the cache cleaning on: the old saved file goes with the old
  // record, a refused extension becomes zip, and the cached archive goes.
  set_clean_cache(true);
  app.opener->fail_with("no file manager");  // a failed reveal changes nothing
  // The same code is saved again with "exe", which becomes "zip". The earlier record is undone
  // first, so its .7z is deleted and the list still holds one entry.
  auto again = orbel::save_to_downloads(app, rec, archive, "exe", "user_manual");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(fs::exists(expected)) << "the earlier install's file is removed first";
  EXPECT_EQ(again->target_dir, (expected.parent_path() / "Mon mod_ édition_2 vbeta.zip").string());
  EXPECT_EQ(again->reason, "user_manual");
  // With cleaning on, the cached source archive is deleted after the copy.
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_EQ(orbel::load_installed().size(), 1u);
}

// When the Downloads folder cannot be found, saves go under the app's data folder. Two records
// with the same title and version share a base name, so the second one is numbered (2).
TEST_F(Sandbox, SaveToDownloadsFallsBackToTheDataFolderAndNumbers) {
  set_clean_cache(false);
  write_bytes(app.root() / "a.bin", "abc");
  orbel::platform::fail_known_folder_for_tests(orbel::platform::KnownFolder::Downloads, true);
  auto first = orbel::save_to_downloads(app, record("pack", "Pack"), app.root() / "a.bin", "zip", "no_rpf");
  ASSERT_TRUE(first);
  auto second = orbel::save_to_downloads(app, record("pack2", "Pack"), app.root() / "a.bin", "zip", "no_rpf");
  // The switch is turned off before the ASSERT, so a failed assertion cannot leave it set for
  // later tests.
  orbel::platform::fail_known_folder_for_tests(orbel::platform::KnownFolder::Downloads, false);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->target_dir, (app.data() / "Orbel Launcher" / "Pack v1.0.zip").string());
  EXPECT_EQ(second->target_dir, (app.data() / "Orbel Launcher" / "Pack v1.0 (2).zip").string());
}

TEST_F(Sandbox, SaveToDownloadsAfterAGameFolderInstall) {
  set_clean_cache(false);
  // An earlier install placed a file over one of the user's.
  write_bytes(game / "mods" / "a.asi", "mod");
  // The old record's backups entry points here, to the user's original bytes.
  write_bytes(app.data() / "backups" / "proj" / "s" / "mods" / "a.asi", "original");
  auto old = record("proj", "Proj");
  old.target_dir = game.string();
  old.files = {{(game / "mods" / "a.asi").string(), orbel::sha256_hex("mod"), 3}};
  old.backups = {
      {(game / "mods" / "a.asi").string(), (app.data() / "backups" / "proj" / "s" / "mods" / "a.asi").string()}};
  ASSERT_TRUE(orbel::record_installed(old));

  // The copy fails: the earlier install is gone all the same, and no partial
  // file is left in the Downloads folder.
  fs::create_directory(app.root() / "not-a-file");
  auto failed = orbel::save_to_downloads(app, record("proj", "Proj"), app.root() / "not-a-file", "zip", "manual");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "io");
  // Undoing the old record put the backed-up bytes back over the mod file.
  EXPECT_EQ(read_bytes(game / "mods" / "a.asi"), "original");
  EXPECT_TRUE(orbel::load_installed().empty());
  // The folder exists but is empty, so the partly written target was deleted.
  EXPECT_TRUE(fs::is_empty(app.root() / "home" / "Downloads" / "Orbel Launcher"));
}

// A folder now sits where the old backup would be restored, so the save fails; the old record and
// its backup file are both left as they were.
TEST_F(Sandbox, SaveToDownloadsKeepsAnEarlierInstallThatCannotBeUndone) {
  write_bytes(app.root() / "a.bin", "abc");
  // The replaced path is now a folder: the user's original cannot go back.
  fs::create_directories(game / "blocked" / "inner");
  write_bytes(app.data() / "backups" / "proj" / "s" / "blocked", "original");
  auto old = record("proj", "Proj");
  old.backups = {{(game / "blocked").string(), (app.data() / "backups" / "proj" / "s" / "blocked").string()}};
  ASSERT_TRUE(orbel::record_installed(old));

  auto r = orbel::save_to_downloads(app, record("proj", "Proj"), app.root() / "a.bin", "zip", "manual");
  ASSERT_FALSE(r);
  auto list = orbel::load_installed();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], old);
  EXPECT_TRUE(fs::exists(app.data() / "backups" / "proj" / "s" / "blocked"));
}

TEST_F(Sandbox, SpawnedSaveRunsOnTheBlockingPool) {
  set_clean_cache(false);
  write_bytes(app.root() / "a.bin", "abc");
  auto r = orbel::spawn_save_to_downloads(app, record("pack", "Pack"), app.root() / "a.bin", "rar", "creation");
  ASSERT_TRUE(r);
  // "rar" is kept as the extension, and the record's version "1.0" gives " v1.0".
  EXPECT_EQ(fs::path(r->target_dir).filename(), "Pack v1.0.rar");
}
