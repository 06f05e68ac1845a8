/*
 * Checks the platform opener in two ways. Two tests point the XDG desktop lookup at a temporary
 * folder whose only handler is the fake game. They call open_url, open_path and reveal on the
 * process-wide opener, then read back what the handler was started with, polling its record file
 * because the handler runs on its own. Windows paths are mapped through ORBLN_WINDOWS_ROOT, so C:
 * is the folder named C under that root. The last test swaps in a recording opener and checks the
 * calls it logs and the failures it can be told to return.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fake_game.hpp"
#include "orbel/platform/opener.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
namespace p = orbel::platform;
using orbel::test::TempDir;
using orbel::test::write_text;
using namespace std::chrono_literals;

namespace {

// A desktop whose only handler (for an "orbeltest:" scheme, folders and text
// files) is the fake game, which records what it was given.
struct Desktop {
  // Each Desktop gets its own temporary folder, so handler files and records from one test never
  // reach another.
  TempDir dir{"desktop"};
  fs::path record = dir / "record.jsonl";
  fs::path root = dir / "windows";
  Desktop() {
    fs::create_directories(root / "C" / "Games");
    write_text(root / "C" / "Games" / "readme.txt", "hi");
    // The %u in Exec hands the handler one URI per start; this entry and mimeapps.list together
    // tie the test scheme, folders and plain text to it.
    write_text(dir / "data" / "applications" / "orbel-test-handler.desktop",
               "[Desktop Entry]\nType=Application\nName=Orbel test handler\nNoDisplay=true\nExec=\"" +
                   orbel::test::fake_game_program().string() +
                   "\" %u\nMimeType=x-scheme-handler/orbeltest;inode/directory;text/plain;\n");
    write_text(dir / "config" / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/orbeltest=orbel-test-handler.desktop\n"
               "inode/directory=orbel-test-handler.desktop\ntext/plain=orbel-test-handler.desktop\n");
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", ((dir / "data").string() + ":/usr/local/share:/usr/share").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (dir / "config").c_str(), 1);
    ::setenv("ORBLN_WINDOWS_ROOT", root.c_str(), 1);
    ::setenv("ORBLN_FAKE_GAME_RECORD", record.c_str(), 1);
    ::unsetenv("ORBLN_FAKE_GAME_SECONDS");
  }
  // The single argument the handler got, file: URIs turned into paths.
  std::string opened(std::size_t index) const {
    // Waits up to 20 seconds for record number index to appear, rereading the file every 20 ms,
    // because the handler writes it some time after the open call returns.
    auto until = std::chrono::steady_clock::now() + 20s;
    auto r = orbel::test::fake_game_records(record);
    while (r.size() <= index && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
      r = orbel::test::fake_game_records(record);
    }
    // Anything other than exactly one argument counts as nothing opened, so an Exec line that
    // split the URI shows up as a mismatch.
    if (r.size() <= index || r[index]["args"].size() != 1) return "<nothing>";
    std::string arg = r[index]["args"][0];
    if (arg.rfind("file://", 0) == 0) arg.erase(0, 7);
    return arg;
  }
};

}  // namespace

TEST(Opener, DesktopHandsUrlsFoldersAndFilesToTheirHandlers) {
  Desktop d;
  auto& o = p::opener();
  ASSERT_TRUE(o.open_url("orbeltest://project/abcd?x=1")) << "no handler for the test scheme";
  EXPECT_EQ(d.opened(0), "orbeltest://project/abcd?x=1");

  // The letter case here differs from the folder on disk, yet the opened path carries the disk's
  // spelling Games.
  ASSERT_TRUE(o.open_path(R"(C:\games)"));  // a Windows path, any letter case
  EXPECT_EQ(d.opened(1), (d.root / "C" / "Games").string());

  // Without a file manager on the bus, revealing opens the folder.
  ASSERT_TRUE(o.reveal(R"(C:\Games\readme.txt)"));
  EXPECT_EQ(d.opened(2), (d.root / "C" / "Games").string());
}

TEST(Opener, DesktopErrors) {
  Desktop d;
  auto& o = p::opener();
  EXPECT_EQ(o.open_path(R"(C:\Gone)").error().message, "fichier ou dossier introuvable (os error 2)");
  EXPECT_EQ(o.reveal(d.root / "C" / "missing.txt").error().message, "fichier ou dossier introuvable (os error 2)");
  // Nothing handles the scheme, or the file's type: said in French.
  const std::string no_handler = "aucune application n'est associée à ce fichier ou à ce lien";
  auto none = o.open_url("orbel-no-handler-scheme://x");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, no_handler);
  // A file of arbitrary bytes with an extension that no association above covers, so the desktop
  // finds no handler for it.
  orbel::test::write_text(d.root / "C" / "Games" / "data.orbelunknown", std::string("\x01\x02\x00\x7f", 4));
  auto unknown_type = o.open_path(R"(C:\Games\data.orbelunknown)");
  ASSERT_FALSE(unknown_type);
  EXPECT_EQ(unknown_type.error().message, no_handler);
}

TEST(Opener, RecordingOpenerForTests) {
  auto rec = p::make_recording_opener();
  p::set_opener(rec);
  ASSERT_TRUE(p::opener().open_url("https://www.kavrin.example/p/abcd"));
  ASSERT_TRUE(p::opener().open_path(R"(C:\Games)"));
  // From here the recording opener fails each call with this message but still logs it, which is
  // why the failed reveal appears in calls below.
  rec->fail_with("refusé");
  auto failed = p::opener().reveal("/x/y.exe");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "refusé");
  using K = p::RecordingOpener::Kind;
  EXPECT_EQ(rec->calls(),
            (std::vector<p::RecordingOpener::Call>{
                {K::Url, "https://www.kavrin.example/p/abcd"}, {K::Path, R"(C:\Games)"}, {K::Reveal, "/x/y.exe"}}));
  // Back to succeeding, and with an empty log, so the next call is the only entry.
  rec->fail_with(std::nullopt);
  rec->clear();
  EXPECT_TRUE(p::opener().open_url("steam://validate/271590"));
  EXPECT_EQ(rec->calls().size(), 1u);
}
