// Windows path texts taken apart, and the two folder comparison keys.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "orbel/library/windows_path.hpp"

// Trailing separators are ignored, and a parent keeps the input's separator style. Roots (drive
// root, bare drive, UNC share, empty text) have no parent, while a bare relative name has the
// empty text as its parent, so nullopt and "" are different answers.
TEST(WindowsPath, ParentFileNameAndJoin) {
  struct Case {
    const char* path;
    std::optional<std::string> parent;
    const char* name;
  };
  const Case cases[] = {
      {R"(C:\Games\GTA5)", R"(C:\Games)", "GTA5"},
      {R"(C:\Games\GTA5\\)", R"(C:\Games)", "GTA5"},
      {R"(C:/Games/GTA5)", "C:/Games", "GTA5"},
      {R"(C:\Games)", R"(C:\)", "Games"},
      {R"(C:\)", std::nullopt, ""},
      {"C:", std::nullopt, ""},
      {R"(\\server\share\dir\f.txt)", R"(\\server\share\dir)", "f.txt"},
      {R"(\\server\share\dir)", R"(\\server\share\)", "dir"},
      {R"(\\server\share)", std::nullopt, ""},
      {R"(\\?\D:\SteamLibrary)", R"(\\?\D:\)", "SteamLibrary"},
      {R"(\Games)", R"(\)", "Games"},
      {"Games", "", "Games"},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(orbel::windows_parent(c.path), c.parent);
    EXPECT_EQ(orbel::windows_file_name(c.path), c.name);
  }
  // A backslash is added only when the base does not already end in a separator, and an empty base
  // gives back the child unchanged.
  EXPECT_EQ(orbel::windows_join(R"(C:\)", "SteamLibrary"), R"(C:\SteamLibrary)");
  EXPECT_EQ(orbel::windows_join(R"(D:\Steam)", R"(steamapps\common)"), R"(D:\Steam\steamapps\common)");
  EXPECT_EQ(orbel::windows_join("D:/Steam/", "x"), "D:/Steam/x");
  EXPECT_EQ(orbel::windows_join("", "x"), "x");
}

// normalize_dir lower-cases (non-ASCII letters too), turns '/' into '\' and drops trailing
// separators. same_path ignores case and trailing separators but, as the last pair shows, not the
// kind of separator.
TEST(WindowsPath, ComparisonKeysTellSeparatorsApartOnlyInSamePath) {
  EXPECT_EQ(orbel::normalize_dir(R"(D:/SteamLibrary/Common/ÉLITE\/)"), R"(d:\steamlibrary\common\élite)");
  EXPECT_TRUE(orbel::same_path(R"(D:\SteamLibrary)", R"(d:\steamlibrary\\)"));
  EXPECT_TRUE(orbel::same_path(R"(C:\Jeux\Über)", R"(c:\jeux\über)"));
  EXPECT_FALSE(orbel::same_path(R"(D:\SteamLibrary\x)", "D:/SteamLibrary/x"));
  EXPECT_EQ(orbel::normalize_dir(R"(D:\SteamLibrary\x)"), orbel::normalize_dir("D:/SteamLibrary/x"));
}
