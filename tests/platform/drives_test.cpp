/*
 * Tests the mapping between Windows-style paths and folders under the root named by
 * ORBLN_WINDOWS_ROOT, where each single-letter subfolder serves as a drive. Machine builds drive C
 * holding a game, a lower-case drive d, and a folder whose name is not a letter, sets the
 * variable, and clears it when destroyed. Each test therefore holds a Machine before calling
 * native_path, windows_path or drives.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "orbel/platform/drives.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
namespace p = orbel::platform;
using orbel::test::TempDir;

namespace {

struct Machine {
  TempDir root{"windows"};
  Machine() {
    fs::create_directories(root / "C" / "Games" / "GTA5");
    orbel::test::write_text(root / "C" / "Games" / "GTA5" / "GTA5.exe", "x");
    fs::create_directories(root / "d" / "x");  // a drive folder in lower case counts too
    // A name longer than one letter is not a drive, so this folder never appears in the drive
    // list.
    fs::create_directories(root / "notadrive");
    ::setenv("ORBLN_WINDOWS_ROOT", root.path.c_str(), 1);
  }
  ~Machine() { ::unsetenv("ORBLN_WINDOWS_ROOT"); }
};

}  // namespace

TEST(Drives, WindowsPathsMapThroughTheDriveTable) {
  Machine m;
  const fs::path r = m.root.path;
  struct Case {
    const char* in;
    fs::path out;
  };
  // Letters and names match without regard to case and map to the names found on disk. ".." stops
  // at the drive root. A missing drive or path part is kept as written. A rooted path with no
  // letter goes to C, and UNC paths go under "UNC". Native absolute paths pass through unchanged,
  // while backslashes in a relative path become "/".
  const Case cases[] = {
      {R"(C:\Games\GTA5)", r / "C/Games/GTA5"},
      {R"(c:/games/gta5/GTA5.EXE)", r / "C/Games/GTA5/GTA5.exe"},  // names match without letter case
      {R"(C:\Games\GTA5\)", r / "C/Games/GTA5"},
      {R"(D:/x)", r / "d/x"},
      {R"(C:)", r / "C"},
      {R"(C:Games)", r / "C/Games"},
      {R"(C:\Games\..\..\..\etc\passwd)", r / "C/etc/passwd"},  // never above the drive
      {R"(C:\.\Games\.\GTA5)", r / "C/Games/GTA5"},
      {R"(\\?\C:\Games)", r / "C/Games"},
      {R"(\Games)", r / "C/Games"},
      {R"(C:\Games\New Folder\a.txt)", r / "C/Games/New Folder/a.txt"},  // missing parts kept as written
      {R"(E:\Jeux\Rockstar Games)", r / "E/Jeux/Rockstar Games"},        // no such drive: a missing path
      {R"(\\server\share\f.txt)", r / "UNC/server/share/f.txt"},
      {"/usr/bin", "/usr/bin"},
      {R"(/already\native)", R"(/already\native)"},
      {R"(Epic\Manifests)", "Epic/Manifests"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(p::native_path(c.in), c.out);
  }
}

TEST(Drives, NativePathsBackToWindowsForm) {
  Machine m;
  const fs::path r = m.root.path;
  EXPECT_EQ(p::windows_path(r / "C/Games/GTA5/GTA5.exe"), R"(C:\Games\GTA5\GTA5.exe)");
  EXPECT_EQ(p::windows_path(r / "d/x"), R"(D:\x)");
  // A bare drive root keeps its trailing backslash.
  EXPECT_EQ(p::windows_path(r / "C"), R"(C:\)");
  // The ".." is folded away, so the result carries no "..".
  EXPECT_EQ(p::windows_path(r / "C/Games/../Games/GTA5"), R"(C:\Games\GTA5)");
  // A path under a non-drive folder, or outside the root, comes back unchanged.
  EXPECT_EQ(p::windows_path(r / "notadrive/x"), (r / "notadrive/x").string());
  EXPECT_EQ(p::windows_path("/usr/bin/env"), "/usr/bin/env");
  EXPECT_EQ(p::native_path(p::windows_path(r / "C/Games/GTA5/GTA5.exe")), r / "C/Games/GTA5/GTA5.exe");
}

TEST(Drives, DriveListAndEnvironment) {
  Machine m;
  auto list = p::drives();
  // Only C and d count. They are listed in letter order, each letter upper-cased, and each root
  // named as it is on disk.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].letter, 'C');
  EXPECT_EQ(list[0].root, m.root / "C");
  EXPECT_EQ(list[1].letter, 'D');
  EXPECT_EQ(list[1].root, m.root / "d");

  ::setenv("ProgramData", R"(C:\ProgramData)", 1);
  // A variable holding a Windows path is mapped through the drives; a native absolute path is used
  // as is; an unset variable gives nullopt.
  EXPECT_EQ(p::windows_env_path("ProgramData"), m.root / "C/ProgramData");
  ::setenv("ProgramData", "/srv/programdata", 1);
  EXPECT_EQ(p::windows_env_path("ProgramData"), fs::path("/srv/programdata"));
  ::unsetenv("ProgramData");
  EXPECT_EQ(p::windows_env_path("ProgramData"), std::nullopt);
}

TEST(Drives, DefaultRootIsInTheDataFolder) {
  ::unsetenv("ORBLN_WINDOWS_ROOT");
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  // With the variable unset or empty, the root falls back to "Orbel Launcher/windows" under
  // XDG_DATA_HOME. That folder does not exist here, so no drives are listed.
  EXPECT_EQ(p::windows_root(), fs::path("/srv/data/Orbel Launcher/windows"));
  ::setenv("ORBLN_WINDOWS_ROOT", "", 1);
  EXPECT_EQ(p::windows_root(), fs::path("/srv/data/Orbel Launcher/windows"));
  EXPECT_TRUE(p::drives().empty());
}
