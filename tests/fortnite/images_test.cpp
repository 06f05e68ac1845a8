// fortnite_images and fortnite_image through the dispatcher: the list of the
// cache's pictures, whole pictures and their JPEG thumbnails.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "orbel/image/format.hpp"
#include "orbel/platform/known_folders.hpp"
#include "picture_app.hpp"

namespace fs = std::filesystem;
using namespace orbel::testing;
using orbel::Json;
namespace image = orbel::image;

namespace {

constexpr const char* kArtUrl = "https://cdn2.unrealengine.com/Lobby-Season-1920x1080-3fa9c0e21b.jpg";
// AthenaCharacter:CID_001/Frame in base64.
constexpr const char* kCosmeticUrl =
    "https://cdn.example/images/CID_001/icon.png?a=1&d=QXRoZW5hQ2hhcmFjdGVyOkNJRF8wMDEvRnJhbWU=";

class FortniteList : public PictureApp {
 protected:
  Json list() {
    auto r = app.call("fortnite_images");
    EXPECT_TRUE(r) << value(r).dump();
    return value(r);
  }
  Json item(const std::string& file) {
    const Json l = list();
    for (const auto& i : l["items"]) {
      if (i["file"] == file) return i;
    }
    return nullptr;
  }
};

TEST_F(FortniteList, WithoutFolderOrIndexNothingIsAvailable) {
  // No folder at all: no `dir` either.
  pc.set_env("ORBLN_FORTNITE_CMS", std::nullopt);
  pc.set_env("LOCALAPPDATA", std::nullopt);
  orbel::platform::fail_known_folder_for_tests(orbel::platform::KnownFolder::LocalAppData, true);
  EXPECT_EQ(list(), (Json{{"available", false}}));
  orbel::platform::fail_known_folder_for_tests(orbel::platform::KnownFolder::LocalAppData, false);

  // A folder without index, then an index whose files are all missing.
  pc.set_env("ORBLN_FORTNITE_CMS", cms.dir().string());
  const Json unavailable = {{"available", false}, {"dir", cms.dir().string()}};
  EXPECT_EQ(list(), unavailable);
  cms.download("k", "gone.png", kArtUrl);
  cms.write_index();
  EXPECT_EQ(list(), unavailable);
  // A FIFO or a folder in a picture's place is no file of the cache, and the
  // listing does not wait on the FIFO.
  ASSERT_EQ(::mkfifo((cms.files() / "pipe.png").c_str(), 0600), 0);
  fs::create_directories(cms.files() / "folder.png");
  cms.download("p", "pipe.png", kArtUrl);
  cms.download("q", "folder.png", kArtUrl);
  cms.write_index();
  EXPECT_EQ(list(), unavailable);
}

TEST_F(FortniteList, EntriesThatAreNoPicturesAreLeftOut) {
  cms.picture("text.png", "not a picture at all");
  cms.picture("empty.png", "");
  cms.download("a", "text.png", kArtUrl);
  cms.download("b", "empty.png", kArtUrl);
  cms.write_index();
  const Json l = list();
  EXPECT_EQ(l["available"], true);
  EXPECT_EQ(l["items"], Json::array());
  EXPECT_EQ(l["replaced"], 0);
  EXPECT_EQ(l["dir"], cms.dir().string());
  EXPECT_TRUE(l["running"].is_boolean());
}

TEST_F(FortniteList, ItemsCarryTheirSizesAndArtComesFirst) {
  // Index order is the game's key order: k1, k2, k3, k4.
  make_picture(cms.files() / "cosmetic.png", "-size 900x900 xc:red");
  make_picture(cms.files() / "art1.jpg", "-size 64x32 xc:blue");
  make_picture(cms.files() / "art2.webp", "-size 32x64 xc:green");
  make_picture(cms.files() / "other.gif", "-size 100x100 xc:white");
  cms.download("k1", "cosmetic.png", kCosmeticUrl, "2024-06-01T00:00:00.000Z");
  cms.download("k2", "art1.jpg", kArtUrl);
  cms.download("k3", "art2.webp", "https://fortnite-cdn.example/x/Banner_Wide.webp");
  cms.download("k4", "other.gif", "https://elsewhere.example/Emblem.gif");
  cms.write_index();

  const Json l = list();
  ASSERT_EQ(l["items"].size(), 4u) << l.dump();
  // Art first even beside a larger cosmetic; the two art pictures have the
  // same area and keep the index's order; then the larger of the others.
  std::vector<std::string> order;
  for (const auto& i : l["items"]) order.push_back(i["file"]);
  EXPECT_EQ(order, (std::vector<std::string>{"art1.jpg", "art2.webp", "cosmetic.png", "other.gif"}));

  const Json cosmetic = l["items"][2];
  EXPECT_EQ(cosmetic, (Json{
                          {"file", "cosmetic.png"},
                          {"h", 900},
                          {"key", "cosmetic:athenacharacter:cid_001:icon.png"},
                          {"kind", "cosmetic"},
                          {"label", "Tenue \xC2\xB7 CID_001"},
                          {"last_access", "2024-06-01T00:00:00.000Z"},
                          {"size", fs::file_size(cms.files() / "cosmetic.png")},
                          {"status", "original"},
                          {"url", kCosmeticUrl},
                          {"w", 900},
                      }));
  EXPECT_EQ(l["items"][0]["label"], "Lobby Season");
  EXPECT_EQ(l["items"][0]["key"], "art:lobby-season");
  EXPECT_EQ(l["items"][1]["kind"], "art");
  EXPECT_EQ(l["items"][3]["kind"], "other");
}

TEST_F(FortniteList, StatusFollowsTheLauncherAndTheGame) {
  cached("s1.jpg", "-size 64x64 xc:red", kArtUrl);
  const fs::path chosen = app.scratch("pick") / "mine.png";
  make_picture(chosen, "-size 80x80 xc:yellow");
  ASSERT_TRUE(replace("s1.jpg", chosen));
  EXPECT_EQ(item("s1.jpg")["status"], "modified");
  EXPECT_EQ(list()["replaced"], 1);

  // The game stores the picture again under the same name...
  make_picture(cms.files() / "s1.jpg", "-size 64x64 xc:navy");
  EXPECT_EQ(item("s1.jpg")["status"], "overwritten");
  // ...or under another name with the same key: the new one is not the
  // launcher's, the old one keeps its own status.
  ASSERT_TRUE(replace("s1.jpg", chosen));
  cached("s2.jpg", "-size 64x64 xc:navy", "https://cdn2.unrealengine.com/Lobby-Season-512x512-0a1b2c3d4e.jpg");
  EXPECT_EQ(item("s1.jpg")["status"], "modified");
  EXPECT_EQ(item("s2.jpg")["status"], "overwritten");
  // An entry written before `files` existed names one file.
  Json state = state_file();
  state["art:lobby-season"].erase("files");
  write_bytes(app.data() / "fortnite_images" / "state.json", state.dump());
  EXPECT_EQ(item("s1.jpg")["status"], "modified");
  EXPECT_EQ(item("s2.jpg")["status"], "overwritten");
}

class FortniteThumbnails : public PictureApp {
 protected:
  orbel::Outcome get(const std::string& file, std::uint32_t max) {
    return app.call_raw("fortnite_image", Json{{"file", file}, {"max", max}});
  }
  // The answer's bytes; empty on failure (which fails the test).
  std::string bytes(const std::string& file, std::uint32_t max) {
    auto o = get(file, max);
    EXPECT_TRUE(o) << (o ? "" : o.error().dump());
    if (!o) return "";
    auto* raw = std::get_if<orbel::Bytes>(&*o);
    EXPECT_NE(raw, nullptr) << "not a bytes answer";
    return raw ? raw->data : "";
  }
  fs::path thumbs() const { return app.data() / "cache" / "fortnite_thumbs"; }
};

TEST_F(FortniteThumbnails, SizesAreClampedAndSmallPicturesNeverEnlarged) {
  cached("wide.png", "-size 300x200 gradient:red-blue", kArtUrl);
  cached("huge.jpg", "-size 2000x1000 gradient:red-blue", kArtUrl);
  cached("small.png", "-size 40x30 xc:red", kArtUrl);
  struct Case {
    const char* file;
    std::uint32_t max;
    image::ImageSize expected;
  };
  const Case cases[] = {
      {"wide.png", 10, {64, 43}},       // raised to 64
      {"wide.png", 360, {300, 200}},    // smaller than asked: as it is
      {"huge.jpg", 5000, {1600, 800}},  // lowered to 1600
      {"huge.jpg", 700, {700, 350}},   {"small.png", 200, {40, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.max));
    const std::string jpeg = bytes(c.file, c.max);
    EXPECT_EQ(image::sniff(jpeg), image::ImageFormat::Jpeg);
    EXPECT_EQ(decoded(jpeg).size(), c.expected);
  }
  // max 0: the file as it is.
  EXPECT_EQ(bytes("wide.png", 0), read_bytes(cms.files() / "wide.png"));
}

TEST_F(FortniteThumbnails, TransparentPicturesComeBackOpaque) {
  cached("clear.png", "-size 100x50 xc:none -fill red -draw 'rectangle 0,0 49,49'", kArtUrl);
  const auto picture = decoded(bytes("clear.png", 64));
  EXPECT_EQ(picture.bands(), 3);
  EXPECT_FALSE(picture.has_alpha());
  EXPECT_EQ(picture.size(), (image::ImageSize{64, 32}));
}

TEST_F(FortniteThumbnails, StoredOnceThenServedFromDiskUntilThePictureChanges) {
  cached("p.png", "-size 500x500 gradient:red-blue", kArtUrl);
  const fs::path picture = cms.files() / "p.png";
  set_mtime(picture, 1'700'000'000);
  const std::string first = bytes("p.png", 360);
  const fs::path stored = thumbs() / "p.png.360.1700000000.jpg";
  ASSERT_TRUE(fs::is_regular_file(stored));
  EXPECT_EQ(read_bytes(stored), first);

  // Garbage with the same time: the stored thumbnail is answered, nothing
  // is decoded.
  write_bytes(picture, "garbage");
  set_mtime(picture, 1'700'000'000);
  EXPECT_EQ(bytes("p.png", 360), first);

  // Rewritten: a new time, a new thumbnail; the old one stays.
  make_picture(picture, "-size 500x500 xc:green");
  set_mtime(picture, 1'700'000'100);
  const std::string second = bytes("p.png", 360);
  EXPECT_NE(second, first);
  EXPECT_TRUE(fs::is_regular_file(thumbs() / "p.png.360.1700000100.jpg"));
  EXPECT_TRUE(fs::is_regular_file(stored));
  // No temporary is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(thumbs()), fs::directory_iterator()), 2);
}

TEST_F(FortniteThumbnails, Errors) {
  cached("bad.png", "-size 10x10 xc:red", kArtUrl);
  write_bytes(cms.files() / "bad.png", "\x89PNG\r\n\x1a\n broken");
  struct Case {
    const char* file;
    std::uint32_t max;
    const char* code;
    const char* message_start;
  };
  const Case cases[] = {
      {"../etc/passwd", 360, "bad_request", "Nom d'image invalide."},
      {"absent.png", 360, "not_found", "Cette image n'est plus dans le cache de Fortnite"},
      {"absent.png", 0, "not_found", "Cette image n'est plus dans le cache de Fortnite"},
      {"bad.png", 360, "image", "Image illisible : "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto o = get(c.file, c.max);
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error()["code"], c.code);
    EXPECT_TRUE(o.error()["message"].get<std::string>().starts_with(c.message_start)) << o.error().dump();
  }
  // `max` is required and must be a number: the bridge refuses it.
  EXPECT_FALSE(app.call_raw("fortnite_image", Json{{"file", "bad.png"}}));
  EXPECT_FALSE(app.call_raw("fortnite_image", Json{{"file", "bad.png"}, {"max", "360"}}));
}

}  // namespace
