// The Epic launcher's catalogue cache: every form it is stored in, which of
// its items are games the user owns, and where the files are looked for.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "orbel/base/json.hpp"
#include "orbel/library/stores/owned/epic_catalog.hpp"
#include "orbel/library/stores/owned/epic_owned.hpp"
#include "owned_files.hpp"
#include "private_home.hpp"
#include "windows_machine.hpp"

using orbel::Json;
using orbel::testing::OwnedFiles;

namespace {

// Copies out the items catalog_items points to, so they compare as one Json array.
Json items_of(const Json& document) {
  Json out = Json::array();
  for (const Json* item : orbel::catalog_items(document)) out.push_back(*item);
  return out;
}

Json titles(const Json& items) {
  Json out = Json::array();
  // An item without a title contributes an empty string.
  for (const auto& item : items) out.push_back(item.value("title", ""));
  return out;
}

// A catalogue item that passes every rule; each case changes one thing.
Json base_item() {
  // The title has spaces to trim, and the first release lists Windows, so every rule passes.
  return Json::parse(R"({
    "namespace": "a1b2", "id": "item9", "title": "  Zeta Quest ",
    "categories": [{"path": "games"}, {"path": "applications"}],
    "releaseInfo": [{"appId": "Zeta", "platform": ["Windows", "Mac"]}],
    "keyImages": [{"type": "DieselGameBoxTall", "url": "https://cdn.example/tall.jpg"}]
  })");
}

}  // namespace

TEST(EpicCatalog, EveryStoredFormGivesTheSameItems) {
  const auto& files = OwnedFiles::get();
  const Json items = Json::parse(files.bytes("catalog/items.json"));
  ASSERT_EQ(items.size(), 4u);
  // Seven storage forms must all decode to the same four items.
  for (const char* name : {"plain", "bom_twice", "object", "base64", "base64_bom", "utf16_bom", "utf16"}) {
    const auto document = orbel::decode_catalog(files.bytes(std::string("catalog/") + name + ".bin"));
    ASSERT_TRUE(document) << name;
    EXPECT_EQ(items_of(*document), items) << name;
  }
  // Text that is not JSON, an empty or blank input, and a two-byte UTF-16 mark alone are refused.
  EXPECT_FALSE(orbel::decode_catalog(files.bytes("catalog/not_json.bin")));
  EXPECT_FALSE(orbel::decode_catalog(""));
  EXPECT_FALSE(orbel::decode_catalog(" \r\n"));
  EXPECT_FALSE(orbel::decode_catalog("\xff\xfe"));  // too short for UTF-16
}

TEST(EpicCatalog, WhereTheItemsAre) {
  struct Case {
    const char* document;
    const char* titles;
  };
  // Items are a top-level array, else the elements list, else items, else the object-valued
  // members in key order; when elements is present but not a list, object members are taken and
  // items is skipped.
  const Case cases[] = {
      {R"([{"title": "A"}, {"title": "B"}])", R"(["A", "B"])"},
      {R"({"elements": [{"title": "E"}], "items": [{"title": "I"}]})", R"(["E"])"},
      {R"({"items": [{"title": "I"}], "x": {"title": "X"}})", R"(["I"])"},
      {R"({"elements": 5, "items": [{"title": "I"}], "b": {"title": "B"}, "a": {"title": "A"}, "n": 1})",
       R"(["A", "B"])"},
      {R"({"b": {"title": "B"}, "a": {"title": "A"}, "c": []})", R"(["A", "B"])"},
      {R"("text")", "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(titles(items_of(Json::parse(c.document))), Json::parse(c.titles)) << c.document;
  }
}

TEST(EpicCatalog, WhichItemsAreOwnedGames) {
  struct Case {
    const char* what;
    const char* patch;              // merged into the base item (null removes a member)
    std::optional<std::string> id;  // none: not a game
  };
  // Traced from the cases: a categories list whose paths are all strings other than games must
  // name games (any case) or a games/ path, and must name no addons, dlc/ path or engines; a
  // missing or ill-typed list passes.
  const Case cases[] = {
      {"as it is", "{}", "epic:Zeta"},
      {"games/ path", R"({"categories": [{"path": "games/edition"}]})", "epic:Zeta"},
      {"Games in another case", R"({"categories": [{"path": "Games"}]})", "epic:Zeta"},
      {"no categories", R"({"categories": null})", "epic:Zeta"},
      {"categories not a list", R"({"categories": "addons"})", "epic:Zeta"},
      {"no category path", R"({"categories": [{"name": "addons"}, {"path": 3}]})", "epic:Zeta"},
      {"addons", R"({"categories": [{"path": "addons"}]})", std::nullopt},
      {"dlc/ beside games", R"({"categories": [{"path": "games"}, {"path": "dlc/extra"}]})", std::nullopt},
      {"engines", R"({"categories": [{"path": "games"}, {"path": "engines"}]})", std::nullopt},
      {"not games", R"({"categories": [{"path": "applications"}]})", std::nullopt},
      {"gamesx", R"({"categories": [{"path": "gamesx"}]})", std::nullopt},
      {"addonsx is no add-on", R"({"categories": [{"path": "games"}, {"path": "addonsx"}]})", "epic:Zeta"},
      {"mainGameItem", R"({"mainGameItem": {"id": "base"}})", std::nullopt},
      {"mainGameItem null", R"({"mainGameItem": null})", "epic:Zeta"},
      {"namespace ue", R"({"namespace": "ue"})", std::nullopt},
      {"namespace UE", R"({"namespace": "UE"})", "epic:Zeta"},
      {"namespace empty", R"({"namespace": ""})", std::nullopt},
      {"no id", R"({"id": null})", std::nullopt},
      {"blank title", R"({"title": " \t "})", std::nullopt},
      {"title a number", R"({"title": 5})", std::nullopt},
      {"first Windows release without appId",
       R"({"releaseInfo": [{"platform": ["Windows"]}, {"appId": "Later", "platform": ["Windows"]}]})", std::nullopt},
      {"first Windows release with an empty appId",
       R"({"releaseInfo": [{"appId": "", "platform": ["Windows"]}, {"appId": "L", "platform": ["Windows"]}]})",
       std::nullopt},
      {"Windows after Mac",
       R"({"releaseInfo": [{"appId": "M", "platform": ["Mac"]}, {"appId": "W", "platform": ["Windows"]}]})", "epic:W"},
      {"windows in another case", R"({"releaseInfo": [{"appId": "M", "platform": ["windows"]}]})", std::nullopt},
      {"no releases", R"({"releaseInfo": null})", std::nullopt},
  };
  for (const auto& c : cases) {
    Json item = base_item();
    // merge_patch follows JSON Merge Patch, so a null in the patch removes that member.
    item.merge_patch(Json::parse(c.patch));
    // A fresh seen set per case keeps one case from hiding another as a duplicate.
    std::unordered_set<std::string> seen;
    const auto game = orbel::epic_owned_game(item, seen);
    // Compares only the produced id, or none when the item is not an owned game.
    EXPECT_EQ(game ? std::optional(game->at("id").get<std::string>()) : std::nullopt, c.id) << c.what;
  }
}

TEST(EpicCatalog, TheOwnedGameObject) {
  std::unordered_set<std::string> seen;
  // The shared seen set records this game's app id for the checks below.
  const auto game = orbel::epic_owned_game(base_item(), seen);
  ASSERT_TRUE(game);
  EXPECT_EQ(game->dump(),
            R"({"cover":"https://cdn.example/tall.jpg","header":"https://cdn.example/tall.jpg","id":"epic:Zeta",)"
            R"("install_url":"com.epicgames.launcher://apps/a1b2:item9:Zeta?action=install","name":"Zeta Quest",)"
            R"("store":"epic"})");
  // The same app id in another case is the same game: the first item wins.
  Json again = base_item();
  // The same app id in another case is taken as the game already seen and is refused.
  again["releaseInfo"][0]["appId"] = "ZETA";
  EXPECT_FALSE(orbel::epic_owned_game(again, seen));

  // No picture: nulls. Texts that would change the launcher's address stay inside their piece.
  Json bare = base_item();
  // Without key images, cover and header come out null.
  bare.erase("keyImages");
  // An id holding ?, = and & must not change the launcher address, so it is percent-encoded within
  // its piece.
  bare["id"] = "x?action=uninstall&y=1";
  bare["releaseInfo"][0]["appId"] = "Other";
  const auto other = orbel::epic_owned_game(bare, seen);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->at("cover").is_null());
  EXPECT_TRUE(other->at("header").is_null());
  EXPECT_EQ(other->at("install_url"),
            "com.epicgames.launcher://apps/a1b2:x%3Faction%3Duninstall%26y%3D1:Other?action=install");
}

TEST(EpicCatalog, KeyImages) {
  struct Case {
    const char* images;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {R"([{"type": "Thumbnail", "url": "https://t"}, {"type": "OfferImageTall", "url": "https://o"}])", "https://o"},
      // The first image of a type decides for it; a later one is not looked at.
      {R"([{"type": "OfferImageTall", "url": "http://o"}, {"type": "OfferImageTall", "url": "https://o2"},
          {"type": "Thumbnail", "url": "https://t"}])",
       "https://t"},
      {R"([{"type": "offerimagetall", "url": "https://o"}])", std::nullopt},
      {R"([{"type": "Thumbnail", "url": "https:/"}, 5, {"type": "Thumbnail"}])", std::nullopt},
      {R"([{"type": "Thumbnail", "url": "https://"}])", "https://"},
      {R"({"type": "Thumbnail", "url": "https://t"})", std::nullopt},
  };
  for (const auto& c : cases) {
    const Json item = {{"keyImages", Json::parse(c.images)}};
    EXPECT_EQ(orbel::pick_key_image(item, {"OfferImageTall", "Thumbnail"}), c.url) << c.images;
  }
}

TEST(EpicCatalog, WhereCatalogueFilesAreLookedFor) {
  orbel::testing::PrivateHome home("catcache");
  orbel::testing::WindowsMachine pc(home.root() / "windows");
  const std::string start = R"(C:\Launcher)";
  std::string deep = start;
  // Six nested levels, each with a catalogue file, measure how deep the search goes from depth 0.
  for (int level = 1; level <= 6; ++level) {
    deep += "\\L" + std::to_string(level);
    pc.write(deep + R"(\catcache.bin)", "[]");  // levels 1 to 5 are found, 6 is not
  }
  // Logs, webcache_4147 and CRASHES folders are not searched, going by the expected result.
  pc.write(start + R"(\Logs\catcache.bin)", "[]");
  pc.write(start + R"(\webcache_4147\catcache.bin)", "[]");
  pc.write(start + R"(\CRASHES\catcache.bin)", "[]");
  // The file name matches in any case; a .bak name and a folder named like the file do not count.
  pc.write(start + R"(\CatCache.BIN)", "[]");
  pc.write(start + R"(\catcache.bin.bak)", "[]");
  pc.make_dir(start + R"(\catcache.bin.d)");
  // The link to L1 is not followed, else L1's files would be found a second time under Link.
  std::filesystem::create_directory_symlink(pc.native(start + R"(\L1)"), pc.native(start + R"(\Link)"));

  std::vector<std::string> found;
  orbel::find_catcache(start, 0, found);
  // Sorted because the listing order of a folder is not fixed.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found,
            (std::vector<std::string>{R"(C:\Launcher\CatCache.BIN)", R"(C:\Launcher\L1\L2\L3\L4\L5\catcache.bin)",
                                      R"(C:\Launcher\L1\L2\L3\L4\catcache.bin)", R"(C:\Launcher\L1\L2\L3\catcache.bin)",
                                      R"(C:\Launcher\L1\L2\catcache.bin)", R"(C:\Launcher\L1\catcache.bin)"}));

  // Past 8 hits no further folder is listed; the listing under way goes on.
  const std::string wide = R"(C:\Wide)";
  for (int i = 0; i < 12; ++i) pc.write(wide + "\\F" + std::to_string(i) + R"(\catcache.bin)", "[]");
  found.clear();
  orbel::find_catcache(wide, 0, found);
  // 12 folders each hold one file, yet 9 are found: the cap stops listing new folders, not the one
  // in progress.
  EXPECT_EQ(found.size(), 9u);
}

TEST(EpicCatalog, OwnedGamesFromEveryCatalogueFile) {
  const auto& files = OwnedFiles::get();
  orbel::testing::PrivateHome home("epic-owned");
  orbel::testing::WindowsMachine pc(home.root() / "windows");
  const std::string data = R"(C:\ProgramData\Epic\EpicGamesLauncher\Data)";
  // Zeta Quest, Épopée, an add-on, alpha strike, in Base64.
  pc.write(data + R"(\Catalog\catcache.bin)", files.bytes("catalog/base64.bin"));
  const std::string saved = R"(C:\Users\Player\AppData\Local\EpicGamesLauncher\Saved)";
  pc.write(
      saved + R"(\webcache_4147\catcache.bin)",
      R"([{"namespace": "n", "id": "h", "title": "Hidden", "releaseInfo": [{"appId": "H", "platform": ["Windows"]}]}])");
  // Found in the user's Saved folder though only the data folder is passed, while the webcache one
  // is skipped.
  pc.write(saved + R"(\Data\CATCACHE.BIN)", R"({"elements": [
    {"namespace": "n", "id": "z", "title": "Zeta Again", "releaseInfo": [{"appId": "zeta", "platform": ["Windows"]}]},
    {"namespace": "n", "id": "o", "title": "Omega", "releaseInfo": [{"appId": "Omega", "platform": ["Windows"]}]},
    {"namespace": "n", "id": "g", "title": "GOG Classic", "releaseInfo": [{"appId": "Classic", "platform": ["Windows"]}]},
    {"namespace": "n", "id": "f", "title": "Fortress", "releaseInfo": [{"appId": "Fort", "platform": ["Windows"]}]}
  ]})");

  // Installed games decide which owned ones are dropped: epic:FORT matches Fort in another case,
  // and a GOG game named gog classic matches GOG Classic.
  std::vector<orbel::StoreGame> installed(2);
  installed[0].id = "epic:FORT";
  installed[0].store = "epic";
  installed[0].name = "Fortress Installed";
  installed[1].id = "gog:1";
  installed[1].store = "gog";
  installed[1].name = "gog classic";

  // Zeta Again repeats Zeta in another case and the add-on is no game, so only four names remain.
  const auto games = orbel::scan_epic_owned(installed, {data});
  Json names = Json::array();
  for (const auto& g : games) names.push_back(g.at("name"));
  // File order (the data folder's own catalogue first, found once), then item order.
  EXPECT_EQ(names, Json::parse(R"(["Zeta Quest", "Épopée", "alpha strike", "Omega"])"));
}
