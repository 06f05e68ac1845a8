// The step around the extraction: hand-over to the layout step, the Downloads
// fallback, the work folder's removal and the fate of the cached archive.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orbel/install/extract.hpp"
#include "support.hpp"

using namespace extract_test;

namespace {

// Carries the project code in and the mode out, so each test can tell from `mode` whether the
// layout step or the Downloads fallback produced the result.
struct Record {
  std::string code;
  std::string mode;
};

using Result = std::expected<Record, orbel::CommandError>;

// `good_zip` builds a real zip holding `f.txt` with "hi\n" under the app's cache folder. If the
// zip command fails, only an EXPECT fails and the path is still returned, so the case goes on with
// whatever is there.
class Step : public TempTest {
 protected:
  fs::path good_zip() {
    const fs::path zip = app.root() / "cache" / "good.zip";
    fs::create_directories(zip.parent_path());
    EXPECT_TRUE(sh("echo hi > f.txt && zip -q " + zip.string() + " f.txt"));
    return zip;
  }
};

// From the table: a success deletes the archive only when clean_cache is on. needs_code_confirm
// and conflicts keep it even with clean_cache on. blocked_files, empty_archive, no_resource and an
// unreadable archive delete it even with clean_cache off.
TEST_F(Step, CachedArchiveKeptOrDeletedByOutcome) {
  struct Case {
    const char* label;
    bool garbage;                             // the archive is "PK" and nothing usable
    std::optional<std::string> layout_error;  // what the layout step answers
    bool clean_cache;
    bool deleted;
  };
  const std::vector<Case> cases = {
      {"success, clean_cache on", false, std::nullopt, true, true},
      {"success, clean_cache off", false, std::nullopt, false, false},
      {"needs_code_confirm", false, "needs_code_confirm", true, false},
      {"conflicts", false, "conflicts", true, false},
      {"blocked_files", false, "blocked_files", false, true},
      {"empty_archive", false, "empty_archive", false, true},
      {"no_resource", false, "no_resource", false, true},
      {"bad_archive from the reader", true, std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Rebuilt in each case because an earlier case may have deleted it.
    fs::path archive = good_zip();
    // "PK broken" starts like a zip but cannot be read, so the reader fails with bad_archive and
    // the layout step is never reached.
    if (c.garbage) write_bytes(archive, "PK broken");
    bool layout_ran = false;
    fs::path seen_work;
    orbel::ExtractSteps<Record> steps;
    // Checks that the extracted file is in the work folder while the layout step runs, and keeps
    // the path so the test can later check that the folder is gone.
    steps.install_extracted = [&](Record r, const fs::path& work) -> Result {
      layout_ran = true;
      seen_work = work;
      EXPECT_EQ(read_bytes(work / "f.txt"), "hi\n");
      if (c.layout_error) return std::unexpected(orbel::CommandError{*c.layout_error, "x", std::nullopt});
      r.mode = "files";
      return r;
    };
    // Answers with an io error, so a case that wrongly reached the fallback would show that code
    // instead of the expected one.
    steps.save_to_downloads = [](Record, std::string) -> Result {
      return std::unexpected(orbel::command_error(orbel::err::io, ""));
    };
    steps.clean_cache = [&] { return c.clean_cache; };
    auto out = orbel::extract_archive(Record{"proj1", ""}, archive, "zip", steps, {});
    // The result has a value only when the archive was readable and the layout step accepted it;
    // for example, the "conflicts" case gives false.
    EXPECT_EQ(out.has_value(), !c.garbage && !c.layout_error);
    if (c.layout_error) {
      EXPECT_EQ(out.error().code, *c.layout_error);
    }
    if (c.garbage) {
      EXPECT_EQ(out.error().code, "bad_archive");
    }
    EXPECT_EQ(layout_ran, !c.garbage);
    EXPECT_EQ(fs::exists(archive), !c.deleted);
    // The work folder is removed after the layout step whether that step succeeded or failed.
    if (layout_ran) {
      EXPECT_FALSE(fs::exists(seen_work));
    }
  }
}

// A fallback_download error from the layout step sends the record to save_to_downloads with the
// error text as its reason. The record passed on is the one handed to extract_archive
// ("proj2|files|no_oiv"), not the layout step's changed copy, and the fallback's answer becomes
// the result.
TEST_F(Step, FallbackSavesTheRecordAsHandedIn) {
  const fs::path archive = good_zip();
  orbel::ExtractSteps<Record> steps;
  steps.install_extracted = [](Record r, const fs::path&) -> Result {
    r.mode = "changed by the layout step";
    return std::unexpected(orbel::command_error(orbel::err::fallback_download, "no_oiv"));
  };
  std::vector<std::string> saved;
  steps.save_to_downloads = [&](Record r, std::string reason) -> Result {
    saved.push_back(r.code + "|" + r.mode + "|" + reason);
    r.mode = "download";
    return r;
  };
  steps.clean_cache = [] { return false; };
  auto out = orbel::extract_archive(Record{"proj2", "files"}, archive, "zip", steps, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->mode, "download");
  EXPECT_EQ(saved, std::vector<std::string>{"proj2|files|no_oiv"});
  // Kept because clean_cache answers false.
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(staging("proj2")));
}

TEST_F(Step, FailedExtractionKeepsItsWorkFolderUntilTheNextAttempt) {
  ASSERT_TRUE(sh("echo a > a.txt && echo b > b.txt && zip -q two.zip a.txt b.txt"));
  // In bad.zip the second entry, "../b", points outside the destination, so the extraction writes
  // a.txt and then fails.
  ASSERT_TRUE(
      sh("python3 -c \"import zipfile; z = zipfile.ZipFile('bad.zip', 'w'); z.writestr('a.txt', b'a'); "
         "z.writestr('../b', b'b'); z.close()\""));
  auto bad = orbel::extract_to_staging("proj3", app.root() / "bad.zip", "zip", {});
  ASSERT_FALSE(bad);
  // The failed attempt leaves its partly filled staging folder in place.
  EXPECT_TRUE(fs::exists(staging("proj3") / "a.txt"));
  // A new attempt for the same code replaces that folder. a.txt now reads "a\n" rather than the
  // "a" from bad.zip, and no other leftovers appear.
  auto good = orbel::extract_to_staging("proj3", app.root() / "two.zip", "zip", {});
  ASSERT_TRUE(good);
  EXPECT_EQ(tree(*good), (std::map<std::string, std::string>{{"a.txt", "a\n"}, {"b.txt", "b\n"}}));
}

// Run by the "extract.disk_full" test inside a private mount namespace, with
// the data folder on a 1 MiB file system.
TEST_F(Step, DiskFullLeavesNoHalfFilledStaging) {
  // ORBEL_SMALL_FS names the small file system's mount point; without it the test cannot run.
  const char* small = std::getenv("ORBEL_SMALL_FS");
  if (small == nullptr) GTEST_SKIP() << "needs a small file system (the extract.disk_full test)";
  ::setenv("XDG_DATA_HOME", small, 1);
  // Noise, not zeros: whole blocks of zeros are left as holes and take no room.
  ASSERT_TRUE(
      sh("mkdir -p t && cd t && echo small > a.txt && head -c 3000000 /dev/urandom > big.bin && "
         "zip -q ../full.zip a.txt big.bin && 7zz a ../full.7z a.txt big.bin && rar a -idq ../full.rar a.txt big.bin"));
  // The zip and 7z readers report io with the system's out-of-space message, while the RAR reader
  // reports bad_archive with its own write error.
  struct Case {
    std::string archive, code, message;
  };
  const std::vector<Case> cases = {
      {"full.zip", "io", "Erreur de fichier : plus de place sur le disque (os error 28)"},
      {"full.7z", "io", "Erreur de fichier : plus de place sur le disque (os error 28)"},
      {"full.rar", "bad_archive", "Archive RAR illisible : Write error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    // The same "zip" label is passed for all three; the RAR case's message shows the format is not
    // taken from this argument alone.
    auto out = orbel::extract_to_staging("full", app.root() / c.archive, "zip", {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, c.code);
    EXPECT_EQ(out.error().message, c.message);
    // Unlike a failure on a bad entry, running out of space leaves no staging folder behind.
    EXPECT_FALSE(fs::exists(fs::path(small) / "Orbel Launcher" / "staging" / "full"));
  }
}

}  // namespace
