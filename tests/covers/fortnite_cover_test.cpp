// Fortnite's cover from its own content cache, at the end of the store scan:
// the art pictures of the latest day, measured from their headers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fortnite/cms_fixture.hpp"
#include "orbel/library/stores/covers/fortnite_cover.hpp"
#include "test_app.hpp"
#include "windows_machine.hpp"

namespace orbel::testing {
namespace {

namespace fs = std::filesystem;

// Only downloads whose URL starts with this host count as art pictures.
constexpr std::string_view kArtHost = "https://cdn2.unrealengine.com/";
constexpr std::string_view kToday = "2024-05-02T09:00:00.000Z";
// Only nine hours before kToday but on an earlier date; the test expects a picture with this stamp
// to be left out, so "the latest day" is judged by date.
constexpr std::string_view kYesterday = "2024-05-01T23:59:59.000Z";

// Each test gets a fake Windows machine and a CMS folder under the app root; the environment
// variable points the cover code at that folder before any test body runs.
class FortniteCover : public ::testing::Test {
 protected:
  TestApp app;
  WindowsMachine pc{app.windows()};
  CmsFolder cms{app.root() / "CMS"};
  // Gives each download its own index key, so pictures never overwrite each other in the index.
  int next_key = 0;

  FortniteCover() { pc.set_env("ORBLN_FORTNITE_CMS", cms.dir().string()); }

  // A picture of that size drawn by convert, listed in the index.
  void picture(const std::string& file, int w, int h, std::string_view url_name,
               std::string_view last_access = kToday) {
    // ImageMagick's convert draws a solid picture of exactly w × h, so its header holds that size.
    // Its output is silenced, and a missing convert fails the assertion instead of leaving the
    // picture out.
    const std::string command = "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:red '" +
                                (cms.files() / file).string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Lists the file in the index under an art-host URL with the given last access time.
    cms.download("key" + std::to_string(next_key++), file, std::string(kArtHost) + std::string(url_name),
                 std::string(last_access));
  }

  // A Fortnite record from the Epic store, with or without a cover of its own.
  static StoreGame fortnite(std::optional<std::string> cover = std::nullopt) {
    StoreGame g;
    g.id = "epic:Fortnite";
    g.store = "epic";
    g.name = "Fortnite";
    g.orbel_type = "fortnite_island";
    g.cover = std::move(cover);
    return g;
  }
};

TEST_F(FortniteCover, TheBestArtPictureOfTheLatestDayWins) {
  // 1920 × 1080 scores 8, + 20 for "lobby"; 2560 × 1440 scores 14.
  picture("lobby.png", 1920, 1080, "Lobby-Season-1920x1080-aa.png");
  // A bigger picture with no keyword; it scores below "lobby".
  picture("plain.png", 2560, 1440, "Plain-2560x1440-bb.png");
  // Wider than three heights: no candidate, whatever its keywords.
  picture("wide.png", 3840, 1000, "KeyArt-3840x1000-cc.png");
  picture("small.png", 1199, 900, "KeyArt-dd.png");
  // An older day's picture would win, but only the latest day counts.
  picture("older.png", 4000, 2000, "KeyArt-4000x2000-ee.png", kYesterday);
  // Not art (no art host): never looked at.
  cms.download("other", "item.png", "https://example.com/KeyArt.png", std::string(kToday));
  // The file exists and is listed, but under a host other than the art host.
  cms.picture("item.png");
  // The index is written once, after every download is listed.
  cms.write_index();

  // Same game twice: the first record already has a cover, the second does not.
  std::vector<StoreGame> games{fortnite("https://cdn.example/own.jpg"), fortnite()};
  set_fortnite_cover(games);
  EXPECT_EQ(games[0].cover, "https://cdn.example/own.jpg") << "a record with a cover is left alone";
  // The chosen picture is named as "local:fortnite/" plus its file name.
  EXPECT_EQ(games[1].cover, "local:fortnite/lobby.png");
}

// Every picture is 1920 × 1080, so only the URL names differ. On a tie the first listed picture
// wins. "Crew" lowers a score. A keyword repeated in one name counts once, so three "hero" still
// lose to one "lobby". "Key-Art" with its hyphen is matched as a keyword.
TEST_F(FortniteCover, KeywordsWeighInAndEqualScoresKeepTheFirst) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> pictures;  // file, url name (each 1920 × 1080)
    std::optional<std::string> cover;
  };
  const Case cases[] = {
      {"equal scores: the first", {{"a.png", "A-1920.png"}, {"b.png", "B-1920.png"}}, "local:fortnite/a.png"},
      {"crew weighs against", {{"a.png", "Crew-1.png"}, {"b.png", "B-1.png"}}, "local:fortnite/b.png"},
      {"each keyword once", {{"a.png", "hero-hero-hero.png"}, {"b.png", "Lobby-1.png"}}, "local:fortnite/b.png"},
      {"key-art", {{"a.png", "Chapter-1.png"}, {"b.png", "Key-Art-1.png"}}, "local:fortnite/b.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case, so the indexes of different cases never mix; the environment
    // variable is moved to it.
    CmsFolder folder(app.root() / c.name);
    pc.set_env("ORBLN_FORTNITE_CMS", folder.dir().string());
    int key = 0;
    for (const auto& [file, url] : c.pictures) {
      const std::string command = "convert -size 1920x1080 xc:blue '" + (folder.files() / file).string() + "'";
      ASSERT_EQ(std::system(command.c_str()), 0);
      // Keys restart at zero per case, which is fine because each case has its own index.
      folder.download("k" + std::to_string(key++), file, std::string(kArtHost) + url, std::string(kToday));
    }
    folder.write_index();
    std::vector<StoreGame> games{fortnite()};
    set_fortnite_cover(games);
    EXPECT_EQ(games[0].cover, c.cover);
  }
}

// End to end through the store_games command: a manifest .item file marks Fortnite as installed,
// and the cover found in the CMS folder is attached to that game.
TEST_F(FortniteCover, AnEpicFortniteInstallShowsItInStoreGames) {
  picture("lobby.png", 1920, 1080, "Lobby-1920x1080.png");
  cms.write_index();
  pc.make_dir(R"(C:\Games\Fortnite)");
  pc.write(R"(C:\ProgramData\Epic\EpicGamesLauncher\Data\Manifests\Fortnite.item)",
           R"({"AppName": "Fortnite", "DisplayName": "Fortnite", "InstallLocation": "C:\\Games\\Fortnite"})");
  const auto r = app.call("store_games");
  // On failure, rejection prints the error JSON the command gave back.
  ASSERT_TRUE(r) << rejection(r).dump();
  const auto& games = (*r)["games"];
  ASSERT_EQ(games.size(), 1u) << games.dump();
  EXPECT_EQ(games[0]["id"], "epic:Fortnite");
  EXPECT_EQ(games[0]["cover"], "local:fortnite/lobby.png");
}

}  // namespace
}  // namespace orbel::testing
