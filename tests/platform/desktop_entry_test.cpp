// Desktop entry files: what we write is read back, by us and by GLib (which
// the desktops use), as the same program and arguments; what we read is
// bounded and never waited on.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "orbel/platform/desktop_entry.hpp"
#include "test_support.hpp"

namespace p = orbel::platform;
namespace fs = std::filesystem;
using orbel::test::TempDir;
using orbel::test::write_text;

namespace {

// The arguments GLib gets from the Exec line of the file: its own key-file
// reader, "%%" expanded as its launcher does, then its shell-style parser.
std::vector<std::string> glib_arguments(const fs::path& file) {
  GKeyFile* kf = g_key_file_new();
  std::vector<std::string> out;
  // If the file fails to load or has no Exec key, the result stays empty, and an empty list never
  // equals an expected one.
  if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    if (exec != nullptr) {
      std::string expanded;
      // Each "%%" collapses to one "%": "/srv/100%%/orbel" becomes "/srv/100%/orbel". The loop
      // keeps the first "%" and skips the second, and any other field code passes through
      // unchanged.
      for (const char* c = exec; *c != '\0'; ++c) {
        expanded.push_back(*c);
        if (c[0] == '%' && c[1] == '%') ++c;
      }
      gint argc = 0;
      gchar** argv = nullptr;
      // This parser undoes the double quotes and backslash escapes; if it fails to parse, out also
      // stays empty.
      if (g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) {
        for (gint i = 0; i < argc; ++i) out.emplace_back(argv[i]);
        g_strfreev(argv);
      }
      g_free(exec);
    }
  }
  g_key_file_free(kf);
  return out;
}

TEST(DesktopEntry, ExecLinesReadBackAsTheSameArguments) {
  struct Case {
    const char* program;
    const char* exec;  // the line as written; null: only read back
  } cases[] = {
      {"/opt/orbel/orbel-launcher", "/opt/orbel/orbel-launcher --autostart"},
      {"/opt/my games/orbel-launcher", R"("/opt/my games/orbel-launcher" --autostart)"},
      {"/home/me/say \"hi\"/orbel", R"("/home/me/say \\"hi\\"/orbel" --autostart)"},
      {"/srv/$HOME/`id`/orbel", R"("/srv/\\$HOME/\\`id\\`/orbel" --autostart)"},
      {"/srv/back\\slash/orbel", R"("/srv/back\\\\slash/orbel" --autostart)"},
      {"/srv/100%/orbel", "/srv/100%%/orbel --autostart"},
      {"/srv/it's/orbel", R"("/srv/it's/orbel" --autostart)"},
      {"/srv/tab\there/orbel", R"("/srv/tab\there/orbel" --autostart)"},
      {"/srv/café/Ørbel", "/srv/café/Ørbel --autostart"},
      {"/srv/a;b&c|d>e<f~g*h?i#j(k)/orbel", nullptr},
  };
  TempDir dir("entry");
  for (const auto& c : cases) {
    const std::string text = p::desktop_entry_text(
        {{"Type", "Application"}, {"Name", "Orbel Launcher"}, {"Exec", p::exec_value(c.program, {"--autostart"})}});
    if (c.exec) {
      // The surrounding "\nExec=" and "\n" make this a whole-line match.
      EXPECT_NE(text.find(std::string("\nExec=") + c.exec + "\n"), std::string::npos) << text;
    }
    const std::vector<std::string> expected{c.program, "--autostart"};
    // Reading the text back through our own key-file reader and Exec parser must give the same
    // arguments that GLib gets from the written file.
    const auto keys = p::key_file_group(text, "Desktop Entry");
    ASSERT_TRUE(keys.contains("Exec")) << text;
    EXPECT_EQ(p::exec_arguments(keys.at("Exec")), expected) << text;
    write_text(dir / "entry.desktop", text);
    EXPECT_EQ(glib_arguments(dir / "entry.desktop"), expected) << text;
  }
}

TEST(DesktopEntry, TheLinkFieldCodeStaysForTheDesktop) {
  // A field code given separately is appended unquoted after the quoted program, so the desktop
  // can still replace %u; reading back keeps it as its own argument.
  EXPECT_EQ(p::exec_value("/opt/orbel launcher/run", {}, "%u"), "\"/opt/orbel launcher/run\" %u");
  EXPECT_EQ(p::exec_arguments("/opt/run %u"), (std::vector<std::string>{"/opt/run", "%u"}));
}

TEST(DesktopEntry, BrokenExecLinesGiveNothing) {
  // Empty lines, lines of only spaces, and lines with an unclosed quote give no arguments at all,
  // rather than a partial list.
  for (const char* value : {"", "   ", "\"/opt/never closed --autostart", "/opt/run \"open"}) {
    EXPECT_FALSE(p::exec_arguments(value).has_value()) << value;
  }
}

TEST(DesktopEntry, KeysComeFromTheirOwnGroupOnly) {
  // Only lines inside [Desktop Entry] count; lines before any group, lines in other groups,
  // comments, and lines without "=" are ignored. Keys and values are trimmed of spaces and a
  // trailing \r, localized keys stay separate, and a repeated key keeps its last value.
  const std::string text =
      "# a comment\n"
      "Exec=/before/any/group\n"
      "[Desktop Action second]\n"
      "Exec=/the/action\n"
      "[Desktop Entry]\n"
      "  Name = Orbel Launcher  \r\n"
      "Name[fr]=Lanceur\n"
      "Exec=/first\n"
      "Exec=/second\n"
      "#Hidden=true\n"
      "not a key line\n"
      "[Default Applications]\n"
      "x-scheme-handler/zediverarevov=other.desktop\n";
  const auto entry = p::key_file_group(text, "Desktop Entry");
  EXPECT_EQ(entry, (std::map<std::string, std::string, std::less<>>{
                       {"Exec", "/second"}, {"Name", "Orbel Launcher"}, {"Name[fr]", "Lanceur"}}));
  EXPECT_EQ(p::key_file_group(text, "Default Applications"),
            (std::map<std::string, std::string, std::less<>>{{"x-scheme-handler/zediverarevov", "other.desktop"}}));
  // Group names must match in full: "Desktop" does not select [Desktop Entry].
  EXPECT_TRUE(p::key_file_group(text, "Desktop").empty());
}

TEST(DesktopEntry, OnlySmallRegularFilesAreRead) {
  TempDir dir("entry-read");
  write_text(dir / "small.desktop", "[Desktop Entry]\n");
  fs::create_symlink(dir / "small.desktop", dir / "link.desktop");
  // By default, 300 KiB is over the size limit; a larger limit can be passed, as the 400 KiB call
  // below shows.
  write_text(dir / "big.desktop", std::string(300 * 1024, 'x'));
  ASSERT_EQ(::mkfifo((dir / "fifo.desktop").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.desktop");

  EXPECT_EQ(p::read_desktop_file(dir / "small.desktop"), "[Desktop Entry]\n");
  // A symbolic link to a regular file is followed and read.
  EXPECT_EQ(p::read_desktop_file(dir / "link.desktop"), "[Desktop Entry]\n");
  EXPECT_EQ(p::read_desktop_file(dir / "big.desktop").error(), std::errc::file_too_large);
  EXPECT_EQ(p::read_desktop_file(dir / "big.desktop", 400 * 1024).value().size(), 300u * 1024);
  // Refused at once: nothing writes to the FIFO, so a read would wait forever.
  EXPECT_EQ(p::read_desktop_file(dir / "fifo.desktop").error(), std::errc::invalid_argument);
  // A folder is refused with the same error as the FIFO.
  EXPECT_EQ(p::read_desktop_file(dir / "folder.desktop").error(), std::errc::invalid_argument);
  EXPECT_EQ(p::read_desktop_file(dir / "missing.desktop").error(), std::errc::no_such_file_or_directory);
}

TEST(DesktopEntry, PathsAnEntryCannotHoldAreRefused) {
  EXPECT_TRUE(p::entry_path_usable("/opt/café/orbel").has_value());
  // An empty path and a path that is not UTF-8 both give illegal_byte_sequence, while an accented
  // UTF-8 path is accepted.
  for (const std::string& bad : {std::string(""), std::string("/opt/\xff\xfe/orbel")}) {
    EXPECT_EQ(p::entry_path_usable(bad).error(), std::errc::illegal_byte_sequence) << bad;
  }
}

}  // namespace
