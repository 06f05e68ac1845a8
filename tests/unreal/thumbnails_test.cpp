// The picture chosen for a project folder: the editor's screenshot or the
// largest resources picture, and the walk that finds the latter.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orbel/creator/unreal/thumbnails.hpp"
#include "private_home.hpp"

namespace {

namespace fs = std::filesystem;
using orbel::testing::PrivateHome;
using orbel::testing::write_bytes;
using namespace orbel::unreal;

// One file to create below a case's project folder, with its path relative to that folder and the
// number of filler bytes it holds, so that sizes decide which picture counts as largest.
struct File {
  std::string path;  // below the project folder
  std::size_t size;
};

// The cases expect the following. For "ue", a Saved/AutoScreenshot png beats its jpg, and a
// screenshot beats any resources picture. For "uefn", a resources picture comes first and the
// screenshot is only the fallback. Resources folders match in any case and at any depth below
// them, while Content, Intermediate, Saved and the other listed folders are skipped in any case. A
// resources folder counts at up to five folders deep. gif, tga and a bare ".png" name are not
// taken, and pictures outside resources folders, like Docs/big.png, never count.
TEST(UnrealThumbnail, ScreenshotOrLargestResourcesPicture) {
  const struct {
    std::string name;
    std::string kind;
    std::vector<File> files;
    std::string want;  // below the project folder; "" for none
  } cases[] = {
      {"png before jpg",
       "ue",
       {{"Saved/AutoScreenshot.jpg", 90}, {"Saved/AutoScreenshot.png", 10}},
       "Saved/AutoScreenshot.png"},
      {"ue screenshot before resources",
       "ue",
       {{"Saved/AutoScreenshot.jpg", 5}, {"Resources/Icon.png", 90}},
       "Saved/AutoScreenshot.jpg"},
      {"ue without screenshot",
       "ue",
       {{"Resources/Icon128.png", 10}, {"Resources/Splash.jpg", 50}},
       "Resources/Splash.jpg"},
      {"nothing", "ue", {{"Screenshot.png", 10}, {"Docs/big.png", 10}}, ""},
      {"uefn resources before screenshot",
       "uefn",
       {{"Saved/AutoScreenshot.png", 90}, {"resources/island.png", 5}},
       "resources/island.png"},
      {"uefn screenshot without resources",
       "uefn",
       {{"Saved/AutoScreenshot.png", 90}, {"Docs/a.png", 95}},
       "Saved/AutoScreenshot.png"},
      {"plugin three levels down",
       "ue",
       {{"Plugins/Tool/Resources/Icon128.png", 40}, {"Resources/small.png", 4}},
       "Plugins/Tool/Resources/Icon128.png"},
      {"below a resources folder", "ue", {{"Resources/Nested/Deeper/x.webp", 7}}, "Resources/Nested/Deeper/x.webp"},
      {"content is never entered", "ue", {{"Content/UI/resources/big.png", 90}, {"CONTENT/resources/b.png", 90}}, ""},
      {"skipped folders in any case",
       "ue",
       {{"Intermediate/resources/a.png", 9},
        {"DerivedDataCache/resources/a.png", 9},
        {"BINARIES/resources/a.png", 9},
        {".git/resources/a.png", 9},
        {".URC/resources/a.png", 9},
        {"__External_Actors__/resources/a.png", 9},
        {"__EXTERNAL_OBJECTS__/resources/a.png", 9},
        {"saved/resources/a.png", 9}},
       ""},
      {"depth 5 counts", "ue", {{"a/b/c/d/resources/deep.png", 9}}, "a/b/c/d/resources/deep.png"},
      {"depth 6 does not", "ue", {{"a/b/c/d/e/resources/deep.png", 9}}, ""},
      {"extensions",
       "ue",
       {{"resources/x.PNG", 3},
        {"resources/y.gif", 90},
        {"resources/z.tga", 90},
        {"resources/.png", 90},
        {"resources/w.Jpeg", 2}},
       "resources/x.PNG"},
  };
  // Each case gets its own numbered folder below the private root, so files from earlier cases
  // never reach later ones.
  PrivateHome home("unreal-thumbs");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = home.root() / std::to_string(n++);
    fs::create_directories(dir);
    // Every file is f.size copies of 'p', so the sizes in the table are the byte counts compared;
    // for example, Icon128.png at 40 beats small.png at 4.
    for (const auto& f : c.files) write_bytes(dir / f.path, std::string(f.size, 'p'));
    const auto got = find_project_thumbnail(dir, c.kind);
    if (c.want.empty()) {
      EXPECT_EQ(got, std::nullopt);
    } else {
      // The expected path is built on `dir` exactly as it was passed, so the result must keep that
      // prefix.
      EXPECT_EQ(got, dir / c.want);
    }
  }
}

// The outside folder holds far.png (50 bytes) and near.png (60 bytes), reachable only through two
// directory links and one file link. With no real picture present, "ue" must find nothing, even
// though the linked files are larger. After one real 1-byte own.png is written, that file is the
// answer.
TEST(UnrealThumbnail, LinksAreNeitherEnteredNorCollected) {
  PrivateHome home("unreal-thumb-links");
  const fs::path outside = home.root() / "outside";
  write_bytes(outside / "resources" / "far.png", std::string(50, 'p'));
  write_bytes(outside / "near.png", std::string(60, 'p'));
  const fs::path dir = home.root() / "Project";
  fs::create_directories(dir / "Resources");
  fs::create_directory_symlink(outside, dir / "Linked");
  fs::create_directory_symlink(outside / "resources", dir / "Resources" / "More");
  fs::create_symlink(outside / "near.png", dir / "Resources" / "near.png");
  EXPECT_EQ(find_project_thumbnail(dir, "ue"), std::nullopt);

  write_bytes(dir / "Resources" / "own.png", "p");
  EXPECT_EQ(find_project_thumbnail(dir, "uefn"), dir / "Resources" / "own.png");
}

// The first number of each entry is the size compared. An empty list gives nothing. Ties go to the
// later entry: {9,a},{9,b} gives b, and two zero sizes give the second.
TEST(UnrealThumbnail, LargestPictureAndTheLaterOfEqualOnes) {
  const struct {
    std::vector<SizedImage> list;
    std::optional<fs::path> want;
  } cases[] = {
      {{}, std::nullopt},
      {{{5, "a"}}, "a"},
      {{{5, "a"}, {9, "b"}, {2, "c"}}, "b"},
      {{{9, "a"}, {9, "b"}, {3, "c"}}, "b"},
      {{{0, "a"}, {0, "b"}}, "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick_largest_image(c.list), c.want);
  }
}

}  // namespace
