// The autostart entry in the user's autostart folder: written, found and
// removed only when it runs our program; an entry of the same name that runs
// anything else is not ours. And a desktop that starts it (GLib's launcher,
// which GNOME's session uses) runs exactly the program with its switch.

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "orbel/platform/autostart.hpp"
#include "private_home.hpp"

namespace p = orbel::platform;
namespace fs = std::filesystem;
using orbel::testing::PrivateHome;
using orbel::testing::read_bytes;
using orbel::testing::write_bytes;

namespace {

// The id names the entry file: autostart_entry_path gives "com.example.orbel.desktop" under the
// autostart folder, as the first test checks.
constexpr const char* kId = "com.example.orbel";
const fs::path kProgram = "/opt/orbel/orbel-launcher";

// Every entry written here carries this display name and the single "--autostart" switch, so the
// expected Exec line is the program followed by " --autostart".
p::AutostartEntry entry_for(const fs::path& program) { return {kId, "Orbel Launcher", program, {"--autostart"}}; }

TEST(Autostart, OnOffOnInTheAutostartFolder) {
  // The expected path is built under home.root()/"config", so the autostart folder lives inside
  // this private home and nothing carries over between tests.
  PrivateHome home("orbel-autostart");
  const fs::path file = home.root() / "config" / "autostart" / "com.example.orbel.desktop";
  EXPECT_EQ(p::autostart_entry_path(kId), file);
  // Before anything is written, no entry is found, and removing one that does not exist still
  // succeeds.
  EXPECT_FALSE(p::autostart_entry_runs(kId, kProgram));
  EXPECT_TRUE(p::remove_autostart_entry(kId, kProgram)) << "nothing to remove is no error";

  // The exact text below fixes the order of the keys, and shows that a path with no space or quote
  // is written unquoted.
  ASSERT_TRUE(p::write_autostart_entry(entry_for(kProgram)));
  EXPECT_EQ(read_bytes(file),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Orbel Launcher\n"
            "Exec=/opt/orbel/orbel-launcher --autostart\n"
            "Terminal=false\n");
  EXPECT_TRUE(p::autostart_entry_runs(kId, kProgram));
  // Whether an entry is ours depends on the program in Exec: the same id running another path is
  // not ours.
  EXPECT_FALSE(p::autostart_entry_runs(kId, "/opt/other/orbel-launcher"));

  // Removing on behalf of another program reports success but must leave our file in place.
  ASSERT_TRUE(p::remove_autostart_entry(kId, "/opt/other/orbel-launcher"));
  EXPECT_TRUE(fs::exists(file)) << "another program's removal leaves ours";
  ASSERT_TRUE(p::remove_autostart_entry(kId, kProgram));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(p::autostart_entry_runs(kId, kProgram));

  // Writing again after a removal works, so removal leaves nothing that blocks a later write.
  ASSERT_TRUE(p::write_autostart_entry(entry_for(kProgram)));
  EXPECT_TRUE(p::autostart_entry_runs(kId, kProgram));
}

// Each case writes raw text in the entry's place. A quoted program and a missing switch are still
// ours. Hidden=true, the program appearing only in an action group, an unclosed quote, no Exec
// key, or no group at all make the entry not ours.
TEST(Autostart, AnEntryOfOurNameIsOursOnlyWhenItRunsThisProgram) {
  struct Case {
    const char* name;
    const char* text;
    bool ours;
  } cases[] = {
      {"another copy", "[Desktop Entry]\nExec=/opt/other/orbel-launcher --autostart\n", false},
      {"a longer name", "[Desktop Entry]\nExec=/opt/orbel/orbel-launcher-old --autostart\n", false},
      {"ours, quoted", "[Desktop Entry]\nExec=\"/opt/orbel/orbel-launcher\" --autostart\n", true},
      {"ours, without the switch", "[Desktop Entry]\nExec=/opt/orbel/orbel-launcher\n", true},
      {"ours, hidden", "[Desktop Entry]\nExec=/opt/orbel/orbel-launcher --autostart\nHidden=true\n", false},
      {"ours in an action only",
       "[Desktop Entry]\nExec=/usr/bin/other\n[Desktop Action x]\nExec=/opt/orbel/orbel-launcher\n", false},
      {"a quote left open", "[Desktop Entry]\nExec=\"/opt/orbel/orbel-launcher --autostart\n", false},
      {"no Exec", "[Desktop Entry]\nName=Orbel Launcher\n", false},
      {"no group", "Exec=/opt/orbel/orbel-launcher --autostart\n", false},
  };
  PrivateHome home("orbel-autostart");
  // The path comes from the code under test, so the cases write exactly where it looks.
  const fs::path file = *p::autostart_entry_path(kId);
  for (const auto& c : cases) {
    write_bytes(file, c.text);
    EXPECT_EQ(p::autostart_entry_runs(kId, kProgram), c.ours) << c.name;
    // Removal succeeds in every case; whether the file survives depends only on whether it counted
    // as ours.
    ASSERT_TRUE(p::remove_autostart_entry(kId, kProgram)) << c.name;
    EXPECT_EQ(fs::exists(file), !c.ours) << c.name << ": only ours is removed";
  }

  // Not a file: not ours, and never waited on.
  fs::remove(file);
  // Nothing writes to this FIFO, so opening it to read would block forever; a prompt answer shows
  // that non-regular files are refused before any read.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_FALSE(p::autostart_entry_runs(kId, kProgram));
  EXPECT_TRUE(p::remove_autostart_entry(kId, kProgram));
  // The FIFO stays, because removal deletes only an entry it has read and found to be ours.
  EXPECT_TRUE(fs::is_fifo(file));
}

TEST(Autostart, APlaceThatRefusesTheEntryIsAnError) {
  struct Case {
    const char* name;
    const char* occupied;  // below the config folder: made a folder, or a file when it ends in "/"
    std::errc error;
  } cases[] = {
      {"a folder in the entry's place", "autostart/com.example.orbel.desktop", std::errc::is_a_directory},
      {"a file in the autostart folder's place", "autostart/", std::errc::not_a_directory},
  };
  for (const auto& c : cases) {
    PrivateHome home("orbel-autostart");
    std::string occupied = c.occupied;
    const fs::path config = home.root() / "config";
    // A trailing "/" means a plain file takes the folder's name: a file named "autostart" makes
    // creating the folder fail with not_a_directory.
    if (occupied.ends_with('/')) {
      occupied.pop_back();
      write_bytes(config / occupied, "not a folder");
    } else {
      fs::create_directories(config / occupied);
    }
    // Comparing snapshots of the config tree before and after shows that a failed write leaves no
    // partial or temporary file behind.
    const auto before = orbel::testing::snapshot(config);
    auto written = p::write_autostart_entry(entry_for(kProgram));
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error(), c.error) << c.name;
    EXPECT_EQ(orbel::testing::snapshot(config), before) << c.name << ": nothing left behind";
    EXPECT_FALSE(p::autostart_entry_runs(kId, kProgram)) << c.name;
  }

  PrivateHome home("orbel-autostart");
  const std::string not_utf8 = "/opt/\xff/orbel";
  EXPECT_EQ(p::write_autostart_entry(entry_for(not_utf8)).error(), std::errc::illegal_byte_sequence);
}

TEST(Autostart, TheDesktopRunsTheProgramWithItsSwitch) {
  PrivateHome home("orbel-autostart");
  // A program in a folder whose name needs every kind of quoting.
  // ("%" is left out: GLib refuses an entry whose program path holds one.)
  const fs::path dir = home.root() / "my games" / "it's \"$HOME\" `here`";
  // The script writes $0 and each argument on its own line into "args" beside itself, so that file
  // records the exact argv the launcher gave.
  const fs::path program = dir / "run";
  write_bytes(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/args\"\n");
  // Without execute permission the launch itself would fail.
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(p::write_autostart_entry(entry_for(program)));
  EXPECT_TRUE(p::autostart_entry_runs(kId, program));

  // GLib reads the entry with its own parser; if it rejects the file, the failure message prints
  // the file's text.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(p::autostart_entry_path(kId)->c_str());
  ASSERT_NE(info, nullptr) << read_bytes(*p::autostart_entry_path(kId));
  GPid pid = 0;
  GError* error = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for waitpid below to collect, and the callback
  // copies the child's pid into pid.
  const gboolean launched = g_desktop_app_info_launch_uris_as_manager(
      info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
      [](GDesktopAppInfo*, GPid child, gpointer data) { *static_cast<GPid*>(data) = child; }, &pid, &error);
  g_object_unref(info);
  ASSERT_TRUE(launched) << (error != nullptr ? error->message : "");
  ASSERT_GT(pid, 0);
  int status = 0;
  // Waiting for the child ensures "args" is complete before it is read.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The folder name with spaces, quotes, "$" and backticks comes back as one unchanged argument,
  // followed by the switch.
  EXPECT_EQ(read_bytes(dir / "args"), program.string() + "\n--autostart\n");
}

}  // namespace
