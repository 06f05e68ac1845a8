// The link scheme's handler on the desktop: the entry in the user's
// applications folder and the default line in the user's mime-apps list,
// written once, refreshed when the program moves, and never in place of a
// handler the user chose. The real xdg-mime reads the result.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orbel/platform/scheme_handler.hpp"
#include "private_home.hpp"

namespace p = orbel::platform;
namespace fs = std::filesystem;
using orbel::testing::PrivateHome;
using orbel::testing::read_bytes;
using orbel::testing::write_bytes;

namespace {

// The entry's file name. It is expected both as the entry that gets written and as the handler
// that user_default_handler and the real xdg-mime report for the scheme.
constexpr const char* kOurs = "com.kavrin.zediverarevov.desktop";
// The exact default line the tests expect. It ends in a line break, so the group header plus this
// line is the whole list when none existed before.
constexpr const char* kLine = "x-scheme-handler/zediverarevov=com.kavrin.zediverarevov.desktop\n";

// A private home with a system data folder of its own and no desktop named.
struct Desktop {
  // Every path below is under this home's root, so each Desktop starts with no entry and no list.
  PrivateHome home{"orbel-scheme"};
  // XDG_DATA_DIRS is set to the private system folder so that entries installed on the real
  // machine cannot answer lookups. Unsetting XDG_CURRENT_DESKTOP means no desktop-specific list is
  // read unless a case sets one.
  Desktop() {
    ::setenv("XDG_DATA_DIRS", system().c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
  }
  fs::path system() const { return home.root() / "system"; }
  fs::path config() const { return home.root() / "config"; }
  // entry() is the file the handler writes. list() is the user's mime-apps list, which it edits or
  // creates.
  fs::path applications() const { return home.root() / "data" / "applications"; }
  fs::path entry() const { return applications() / kOurs; }
  fs::path list() const { return config() / "mimeapps.list"; }
  // Another program's entry in the system folder ("vendor/tool.desktop" too).
  void install(const std::string& relative) const {
    // A minimal entry is enough to count as installed. Under the desktop-file-id rules, a
    // subfolder such as "vendor/" turns into the id "vendor-tool.desktop".
    write_bytes(system() / "applications" / relative, "[Desktop Entry]\nType=Application\nExec=/usr/bin/true %u\n");
  }
  // The default program path need not exist. Only the first test makes a real script, because
  // xdg-mime checks the program.
  p::SchemeHandler handler(const fs::path& program = "/opt/orbel/orbel-launcher") const {
    return {"com.kavrin.zediverarevov", "Orbel Launcher", "zediverarevov", program};
  }
};

// Returns the raw output of the real xdg-mime query, final line break included, with stderr
// discarded. If popen fails it returns a marker text instead, so the comparison fails with a
// readable value.
std::string xdg_mime_default() {
  FILE* out = ::popen("xdg-mime query default x-scheme-handler/zediverarevov 2>/dev/null", "r");
  if (out == nullptr) return "<xdg-mime did not start>";
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out) != nullptr) text += buf;
  ::pclose(out);
  return text;
}

// If stat fails the zeroed struct is returned, so a missing file shows up as inode 0.
struct stat stat_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

// A first call writes both files. A second call with the same program writes neither, and the
// inodes show the files were not replaced, which the content alone would not show after a rewrite
// by rename.
TEST(SchemeHandler, TheEntryAndTheDefaultAreWrittenOnce) {
  Desktop d;
  // xdg-mime takes only a handler whose program is there.
  const fs::path program = d.home.root() / "bin" / "orbel-launcher";
  write_bytes(program, "#!/bin/sh\n");
  // owner_all includes execute, so the script counts as a program that is there.
  fs::permissions(program, fs::perms::owner_all);

  auto first = p::register_scheme_handler(d.handler(program));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->entry_written);
  EXPECT_TRUE(first->default_written);
  EXPECT_FALSE(first->other_handler);
  // The whole entry text is fixed. %u after the program path is the desktop-entry field code for a
  // single URL.
  EXPECT_EQ(read_bytes(d.entry()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Orbel Launcher\n"
            "Exec=" +
                program.string() +
                " %u\n"
                "Terminal=false\n"
                "NoDisplay=true\n"
                "MimeType=x-scheme-handler/zediverarevov;\n");
  EXPECT_EQ(read_bytes(d.list()), std::string("[Default Applications]\n") + kLine);
  // The library's own reading and the real xdg-mime must both agree with the list just written.
  EXPECT_EQ(p::user_default_handler("x-scheme-handler/zediverarevov"), kOurs);
  EXPECT_EQ(xdg_mime_default(), std::string(kOurs) + "\n");

  // Stat is taken before the second call, so an unchanged inode proves neither file was replaced.
  const struct stat entry_before = stat_of(d.entry());
  const struct stat list_before = stat_of(d.list());
  auto again = p::register_scheme_handler(d.handler(program));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->entry_written);
  EXPECT_FALSE(again->default_written);
  EXPECT_EQ(stat_of(d.entry()).st_ino, entry_before.st_ino) << "not rewritten";
  EXPECT_EQ(stat_of(d.list()).st_ino, list_before.st_ino) << "not rewritten";
  EXPECT_EQ(read_bytes(d.list()), std::string("[Default Applications]\n") + kLine);
}

// Moving the program changes the Exec line of the entry. The default already names the same entry,
// so the list must stay byte for byte as it was.
TEST(SchemeHandler, AMovedProgramRefreshesTheEntryOnly) {
  Desktop d;
  ASSERT_TRUE(p::register_scheme_handler(d.handler("/opt/old place/orbel-launcher")));
  const std::string list = read_bytes(d.list());
  auto moved = p::register_scheme_handler(d.handler("/opt/orbel/orbel-launcher"));
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->entry_written);
  EXPECT_FALSE(moved->default_written);
  // The search includes the leading line break and the trailing " %u\n", so only a whole Exec line
  // matches, not a substring of the old path.
  EXPECT_NE(read_bytes(d.entry()).find("\nExec=/opt/orbel/orbel-launcher %u\n"), std::string::npos);
  EXPECT_EQ(read_bytes(d.list()), list);
}

// Each case sets up lists and installed entries and checks whether our default line is written. A
// choice found in a list that is read stands if its entry is installed. A name that is only a
// prefix of the scheme, or a list for another desktop, does not count. When our line is written,
// other groups, comments and lines are kept, duplicates are dropped, and a missing group or final
// line break is added.
TEST(SchemeHandler, TheUsersChoiceStandsUnlessItIsGone) {
  struct Case {
    const char* name;
    const char* desktops;                      // XDG_CURRENT_DESKTOP; null: unset
    std::vector<std::string> installed;        // other programs' entries
    std::map<std::string, std::string> lists;  // under the home: relative path → text
    std::optional<std::string> after;          // config/mimeapps.list afterwards; none: still missing
    const char* other;                         // the handler left in place; null: ours
  };
  // A std::string copy of kLine, so the table can join it to a literal with +.
  const std::string ours = kLine;
  const std::vector<Case> cases = {
      {"another program chosen",
       nullptr,
       {"other.desktop"},
       {{"config/mimeapps.list", "[Default Applications]\nx-scheme-handler/zediverarevov=other.desktop\n"}},
       "[Default Applications]\nx-scheme-handler/zediverarevov=other.desktop\n",
       "other.desktop"},
      {"the chosen program is gone",
       nullptr,
       {},
       {{"config/mimeapps.list", "[Default Applications]\nx-scheme-handler/zediverarevov=other.desktop\n"}},
       "[Default Applications]\nx-scheme-handler/zediverarevov=com.kavrin.zediverarevov.desktop\n",
       nullptr},
      {"the first installed of a list",
       nullptr,
       {"other.desktop"},
       {{"config/mimeapps.list",
         "[Default Applications]\nx-scheme-handler/zediverarevov=gone.desktop;other.desktop;\n"}},
       "[Default Applications]\nx-scheme-handler/zediverarevov=gone.desktop;other.desktop;\n",
       "other.desktop"},
      {"a program in a vendor folder",
       nullptr,
       {"vendor/tool.desktop"},
       {{"config/mimeapps.list", "[Default Applications]\nx-scheme-handler/zediverarevov=vendor-tool.desktop\n"}},
       "[Default Applications]\nx-scheme-handler/zediverarevov=vendor-tool.desktop\n",
       "vendor-tool.desktop"},
      {"the desktop's own list",
       "ubuntu:GNOME",
       {"other.desktop"},
       {{"config/gnome-mimeapps.list", "[Default Applications]\nx-scheme-handler/zediverarevov=other.desktop\n"}},
       std::nullopt,
       "other.desktop"},
      {"another desktop's list is not read",
       "KDE",
       {"other.desktop"},
       {{"config/gnome-mimeapps.list", "[Default Applications]\nx-scheme-handler/zediverarevov=other.desktop\n"}},
       "[Default Applications]\n" + ours,
       nullptr},
      {"the older list in the data folder",
       nullptr,
       {"other.desktop"},
       {{"data/applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/zediverarevov=other.desktop\n"}},
       std::nullopt,
       "other.desktop"},
      {"a default for another scheme",
       nullptr,
       {"other.desktop"},
       {{"config/mimeapps.list", "[Default Applications]\nx-scheme-handler/zediverarevovx=other.desktop\n"}},
       "[Default Applications]\nx-scheme-handler/zediverarevovx=other.desktop\n"
       "x-scheme-handler/zediverarevov=com.kavrin.zediverarevov.desktop\n",
       nullptr},
      {"other groups and comments kept",
       nullptr,
       {},
       {{"config/mimeapps.list",
         "# mine\n[Added Associations]\ntext/plain=ed.desktop;\n\n[Default Applications]\ntext/html=web.desktop\n\n"
         "[Removed Associations]\n"}},
       "# mine\n[Added Associations]\ntext/plain=ed.desktop;\n\n[Default Applications]\ntext/html=web.desktop\n"
       "x-scheme-handler/zediverarevov=com.kavrin.zediverarevov.desktop\n\n[Removed Associations]\n",
       nullptr},
      {"a stale line replaced, its twin dropped",
       nullptr,
       {},
       {{"config/mimeapps.list",
         "[Default Applications]\nx-scheme-handler/zediverarevov=gone.desktop\ntext/html=web.desktop\n"
         "x-scheme-handler/zediverarevov = gone2.desktop\n"}},
       "[Default Applications]\nx-scheme-handler/zediverarevov=com.kavrin.zediverarevov.desktop\n"
       "text/html=web.desktop\n",
       nullptr},
      {"no group and no final line break",
       nullptr,
       {},
       {{"config/mimeapps.list", "[Added Associations]\ntext/plain=ed.desktop;"}},
       "[Added Associations]\ntext/plain=ed.desktop;\n\n[Default Applications]\n"
       "x-scheme-handler/zediverarevov=com.kavrin.zediverarevov.desktop\n",
       nullptr},
      {"an empty list",
       nullptr,
       {},
       {{"config/mimeapps.list", ""}},
       "[Default Applications]\nx-scheme-handler/zediverarevov=com.kavrin.zediverarevov.desktop\n",
       nullptr},
  };
  // A fresh Desktop per case gives new files, and its constructor unsets XDG_CURRENT_DESKTOP
  // again, so a desktop set by one case does not leak into the next.
  for (const auto& c : cases) {
    Desktop d;
    // This has to run after the Desktop is built, because its constructor unsets the variable.
    if (c.desktops) ::setenv("XDG_CURRENT_DESKTOP", c.desktops, 1);
    for (const auto& app : c.installed) d.install(app);
    for (const auto& [path, text] : c.lists) write_bytes(d.home.root() / path, text);

    // The entry never exists beforehand in any case, so entry_written is expected to be true every
    // time.
    auto done = p::register_scheme_handler(d.handler());
    ASSERT_TRUE(done) << c.name;
    EXPECT_TRUE(done->entry_written) << c.name;
    if (c.after) {
      EXPECT_EQ(read_bytes(d.list()), *c.after) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(d.list())) << c.name;
    }
    EXPECT_EQ(done->other_handler, c.other ? std::optional<std::string>(c.other) : std::nullopt) << c.name;
    // The default is written exactly when no other handler was kept.
    EXPECT_EQ(done->default_written, c.other == nullptr) << c.name;
    EXPECT_EQ(p::user_default_handler("x-scheme-handler/zediverarevov"), c.other ? c.other : kOurs) << c.name;
    // Lists other than the user's config list must come through unchanged, including the desktop's
    // own list and the older one in the data folder.
    for (const auto& [path, text] : c.lists) {
      if (path != "config/mimeapps.list") {
        EXPECT_EQ(read_bytes(d.home.root() / path), text) << c.name;
      }
    }
  }
}

// The list is a symlink to a file elsewhere. The new line must land in the target, and the link
// must remain a link rather than be replaced by a plain file.
TEST(SchemeHandler, AListKeptElsewhereIsWrittenThroughItsLink) {
  Desktop d;
  const fs::path kept = d.home.root() / "dotfiles" / "mimeapps.list";
  write_bytes(kept, "[Default Applications]\ntext/html=web.desktop\n");
  fs::create_directories(d.config());
  fs::create_symlink(kept, d.list());
  ASSERT_TRUE(p::register_scheme_handler(d.handler()));
  EXPECT_TRUE(fs::is_symlink(d.list()));
  EXPECT_EQ(read_bytes(kept), std::string("[Default Applications]\ntext/html=web.desktop\n") + kLine);
}

// When the list cannot be read, the call fails with the listed error, yet the entry is still
// written and the list itself is not touched.
TEST(SchemeHandler, AListThatCannotBeReadIsLeftAlone) {
  struct Case {
    const char* name;
    bool fifo;
    std::errc error;
  } cases[] = {
      {"a FIFO", true, std::errc::invalid_argument},
      {"over a mebibyte", false, std::errc::file_too_large},
  };
  for (const auto& c : cases) {
    Desktop d;
    fs::create_directories(d.config());
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(d.list().c_str(), 0600), 0);
    } else {
      // The header, one mebibyte of '#' and a line break together go just over the mebibyte limit.
      write_bytes(d.list(), "[Default Applications]\n" + std::string(1024 * 1024, '#') + "\n");
    }
    // A FIFO is not read here, because opening it for reading with no writer would block the test.
    const std::string before = c.fifo ? "" : read_bytes(d.list());
    auto done = p::register_scheme_handler(d.handler());
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(), c.error) << c.name;
    EXPECT_TRUE(fs::exists(d.entry())) << c.name << ": the entry is there all the same";
    if (c.fifo) {
      EXPECT_TRUE(fs::is_fifo(d.list())) << c.name;
    } else {
      EXPECT_EQ(read_bytes(d.list()), before) << c.name;
    }
  }
}

}  // namespace
