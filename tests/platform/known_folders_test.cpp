/*
 * Tests how known_folder and user_temp_dir find the user's folders from HOME, the XDG variables
 * and user-dirs.dirs. Home makes a per-process folder, points HOME at it, and clears XDG_DATA_HOME
 * and XDG_CONFIG_HOME so each test starts from the fallbacks. Its destructor removes the folder
 * but does not restore HOME. user_dirs writes the dirs file into .config unless another config
 * folder is given.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "orbel/platform/known_folders.hpp"

namespace fs = std::filesystem;
using orbel::platform::known_folder;
using orbel::platform::KnownFolder;

namespace {

struct Home {
  // The pid in the folder name keeps concurrent test processes apart.
  fs::path dir = fs::temp_directory_path() / ("orbel-home-" + std::to_string(::getpid()));
  Home() {
    fs::create_directories(dir / ".config");
    ::setenv("HOME", dir.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
  }
  ~Home() { fs::remove_all(dir); }
  void user_dirs(const std::string& text, const fs::path& config = {}) const {
    std::ofstream(config.empty() ? dir / ".config" / "user-dirs.dirs" : config / "user-dirs.dirs") << text;
  }
};

}  // namespace

TEST(KnownFolders, XdgBaseFoldersAndFallbacks) {
  Home h;
  // With no XDG variables set, LocalAppData is ~/.local/share and RoamingAppData is ~/.config.
  EXPECT_EQ(*known_folder(KnownFolder::LocalAppData), h.dir / ".local" / "share");
  EXPECT_EQ(*known_folder(KnownFolder::RoamingAppData), h.dir / ".config");
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  ::setenv("XDG_CONFIG_HOME", "/srv/config", 1);
  EXPECT_EQ(*known_folder(KnownFolder::LocalAppData), fs::path("/srv/data"));
  EXPECT_EQ(*known_folder(KnownFolder::RoamingAppData), fs::path("/srv/config"));
  // Relative values are not XDG folders: the fallbacks apply.
  ::setenv("XDG_DATA_HOME", "rel/data", 1);
  ::setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(*known_folder(KnownFolder::LocalAppData), h.dir / ".local" / "share");
  EXPECT_EQ(*known_folder(KnownFolder::RoamingAppData), h.dir / ".config");
}

TEST(KnownFolders, UserDirsFile) {
  Home h;
  struct Case {
    const char* file;
    fs::path downloads;
    fs::path documents;
  };
  // An empty file gives ~/Downloads and ~/Documents. A quoted "$HOME/Téléchargements" expands to
  // h.dir/Téléchargements, \" inside quotes gives a quote, a trailing \r is dropped, and "$HOME"
  // alone gives the home folder itself.
  const Case cases[] = {
      {"", h.dir / "Downloads", h.dir / "Documents"},
      {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\nXDG_DOCUMENTS_DIR=\"/data/docs\"\n",
       h.dir / "Téléchargements", "/data/docs"},
      // Relative or unquoted values are invalid and ignored.
      {"XDG_DOWNLOAD_DIR=\"dl\"\nXDG_DOCUMENTS_DIR=$HOME/Docs\n", h.dir / "Downloads", h.dir / "Documents"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My\\\"Files\"\r\nXDG_DOCUMENTS_DIR=\"$HOME\"\n", h.dir / "My\"Files", h.dir},
      // The last assignment wins.
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", h.dir / "b", h.dir / "Documents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    h.user_dirs(c.file);
    EXPECT_EQ(*known_folder(KnownFolder::Downloads), c.downloads);
    EXPECT_EQ(*known_folder(KnownFolder::Documents), c.documents);
  }
  // The file is looked for under $XDG_CONFIG_HOME.
  const fs::path config = h.dir / "cfg";
  fs::create_directories(config);
  // The file goes in cfg rather than .config, so a match proves the lookup follows
  // XDG_CONFIG_HOME.
  h.user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/elsewhere\"\n", config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(*known_folder(KnownFolder::Downloads), h.dir / "elsewhere");
}

TEST(KnownFolders, HomeFromAccountWhenUnsetAndFailureForTests) {
  Home h;
  ::unsetenv("HOME");
  // With HOME unset, the result is still an absolute path ending in "share".
  auto local = known_folder(KnownFolder::LocalAppData);
  ASSERT_TRUE(local);
  EXPECT_TRUE(local->is_absolute());
  EXPECT_EQ(local->filename(), "share");

  ::setenv("HOME", h.dir.c_str(), 1);
  // The test switch makes only Downloads fail; Documents still resolves, and turning the switch
  // off restores the normal result.
  orbel::platform::fail_known_folder_for_tests(KnownFolder::Downloads, true);
  EXPECT_FALSE(known_folder(KnownFolder::Downloads));
  EXPECT_TRUE(known_folder(KnownFolder::Documents));
  orbel::platform::fail_known_folder_for_tests(KnownFolder::Downloads, false);
  EXPECT_EQ(*known_folder(KnownFolder::Downloads), h.dir / "Downloads");
}

// The fallback under the shared temporary folder is used only when it is
// ours alone; a name taken first (a link elsewhere, a folder others may
// enter) sends us to our own cache folder instead.
TEST(KnownFolders, TemporaryFallbackOnlyWhenPrivate) {
  Home h;
  const fs::path tmp = h.dir / "tmp";
  fs::create_directories(tmp);
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string kept_tmpdir = old_tmpdir ? old_tmpdir : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("XDG_CACHE_HOME");
  // Including the effective uid in the name keeps users who share one temporary folder apart.
  const std::string name = "orbel-" + std::to_string(::geteuid());
  const fs::path shared = tmp / name;
  const fs::path own = h.dir / ".cache" / name;

  EXPECT_EQ(orbel::platform::user_temp_dir(), shared);
  // When freshly created, the folder is owner-only (0700).
  EXPECT_EQ(fs::status(shared).permissions() & fs::perms::all, fs::perms::owner_all);

  fs::remove(shared);
  fs::create_directories(h.dir / "elsewhere");
  // A link at the name is refused, even though it points to a real folder.
  fs::create_directory_symlink(h.dir / "elsewhere", shared);
  EXPECT_EQ(orbel::platform::user_temp_dir(), own);

  fs::remove(shared);
  // Removing own first lets the check below see it created again with owner-only permissions.
  fs::remove(own);
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all);  // 0777: another user could swap our files
  EXPECT_EQ(orbel::platform::user_temp_dir(), own);
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);

  // Only TMPDIR is restored; XDG_RUNTIME_DIR and XDG_CACHE_HOME stay unset.
  if (old_tmpdir) ::setenv("TMPDIR", kept_tmpdir.c_str(), 1);
  else ::unsetenv("TMPDIR");
}
