// settings_get, settings_set and set_path through the real dispatcher.

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "orbel/base/files.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/secrets.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/platform/credentials.hpp"
#include "test_app.hpp"

using orbel::Json;
namespace fs = std::filesystem;
using orbel::testing::read_bytes;
using orbel::testing::write_bytes;

namespace {

// Tests settings_get, settings_set and set_path through the test app's dispatcher, checking the
// answered view and what load_settings reads back from settings.json. settings_set takes a patch,
// keeps only the valid and known keys, caps or truncates lists and numbers, and always writes the
// file. A games folder it cannot create refuses the whole patch. set_path checks the folder
// against the slot's markers before saving. The view also reports slot editions, detected
// alternative folders and whether each FTP server has a stored password. Helpers fetch the view
// and pick out one slot by key.
class SettingsCommands : public ::testing::Test {
 protected:
  Json view() {
    auto v = app.call("settings_get", Json::object());
    EXPECT_TRUE(v);
    return v ? *v : Json();
  }

  Json slot(const Json& v, std::string_view key) {
    for (const auto& s : v["slots"]) {
      if (s["key"] == key) return s;
    }
    ADD_FAILURE() << "no slot " << key;
    return Json();
  }

  orbel::testing::TestApp app;
};

std::string golden(std::string_view name) {
  const char* src = std::getenv("ORBEL_SOURCE_DIR");
  // Golden files are looked up under ORBEL_SOURCE_DIR, or under the working folder when it is
  // unset; a missing file fails the test and gives an empty text.
  auto bytes = orbel::read_file(fs::path(src ? src : ".") / "tests/settings/golden" / name);
  EXPECT_TRUE(bytes) << name;
  return bytes ? *bytes : std::string();
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // cannot loop. For example, replacing "a" with "aa" in "a" gives "aa".
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

Json texts(int count, std::size_t length, char fill = 'a') {
  Json list = Json::array();
  for (int i = 0; i < count; ++i)
    list.push_back(std::to_string(i) + std::string(length - std::to_string(i).size(), fill));
  return list;
}

}  // namespace

TEST_F(SettingsCommands, FreshInstallGivesTheDefaultViewAndWritesNothing) {
  const Json v = view();
  // The data folder's path is replaced with {DATA} so that the golden view does not depend on the
  // temporary root.
  EXPECT_EQ(replace_all(orbel::dump_pretty(v), app.data().string(), "{DATA}"), golden("default_view.json"));
  EXPECT_EQ(v["games_dir"], (app.data() / "Games").string());
  EXPECT_FALSE(fs::exists(app.data() / "settings.json"));
  EXPECT_FALSE(fs::exists(app.data() / "Games"));
}

TEST_F(SettingsCommands, PatchTable) {
  struct Case {
    const char* name;
    Json patch;
    // A null expect means the patch must leave the settings at their defaults.
    std::function<void(orbel::Settings&)> expect;  // applied to the defaults; null: unchanged
  };
  const std::string bytes20(20, 'v');
  // Patches that are not objects, and values of the wrong type or case, are ignored without any
  // error.
  const std::vector<Case> cases = {
      {"null patch", nullptr, nullptr},
      {"list patch", Json::array({1, 2}), nullptr},
      {"text patch", "lang", nullptr},
      {"known language", {{"lang", "de"}}, [](auto& s) { s.lang = "de"; }},
      {"language in upper case", {{"lang", "DE"}}, nullptr},
      {"unknown language", {{"lang", "nl"}}, nullptr},
      {"flags",
       {{"check_updates_on_start", false},
        {"clean_cache", false},
        {"onboarded", true},
        {"compact", true},
        {"desktop_notifications", false},
        {"music_enabled", false}},
       [](auto& s) {
         s.check_updates_on_start = false;
         s.clean_cache = false;
         s.onboarded = true;
         s.compact = true;
         s.desktop_notifications = false;
         s.music_enabled = false;
       }},
      {"flag as text or number", {{"compact", "true"}, {"onboarded", 1}}, nullptr},
      {"volume above 100 is capped", {{"music_volume", 150}}, [](auto& s) { s.music_volume = 100; }},
      {"huge volume is capped", {{"music_volume", 18446744073709551615ull}}, [](auto& s) { s.music_volume = 100; }},
      {"volume 0", {{"music_volume", 0}}, [](auto& s) { s.music_volume = 0; }},
      {"fractional volume", {{"music_volume", 42.5}}, nullptr},
      {"negative volume", {{"music_volume", -3}}, nullptr},
      {"volume as text", {{"music_volume", "50"}}, nullptr},
      {"install mode", {{"install_mode", "auto"}}, [](auto& s) { s.install_mode = "auto"; }},
      {"install mode in another case", {{"install_mode", "Manual"}}, nullptr},
      {"terms version of 20 bytes", {{"cgu_accepted", bytes20}}, [&](auto& s) { s.cgu_accepted = bytes20; }},
      {"terms version of 21 bytes", {{"cgu_accepted", bytes20 + "v"}}, nullptr},
      {"25 store keys keep the first 20; a 20-byte key is skipped and does not count",
       {{"stores",
         [] {
           // The leading 20-byte key and the number are skipped without counting, so the 25 short
           // keys that follow are cut to their first 20.
           Json l = Json::array({std::string(20, 's'), 7});
           for (const auto& t : texts(25, 5)) l.push_back(t);
           return l;
         }()}},
       [](auto& s) {
         const Json want = texts(20, 5);
         s.stores = want.get<std::vector<std::string>>();
       }},
      {"store keys that are not a list", {{"stores", "steam"}}, nullptr},
      {"hidden games: 119 bytes kept, 120 skipped, 500 at most",
       {{"hidden_games",
         [] {
           // The 120-byte item is skipped and the 119-byte one is kept, so only 499 of the 600
           // short items fit in the 500 allowed.
           Json l = Json::array({std::string(120, 'h'), std::string(119, 'h')});
           for (const auto& t : texts(600, 8)) l.push_back(t);
           return l;
         }()}},
       [](auto& s) {
         s.hidden_games = {std::string(119, 'h')};
         for (const auto& t : texts(499, 8)) s.hidden_games.push_back(t.get<std::string>());
       }},
      {"interests: 39 bytes kept, 40 skipped, 30 at most",
       {{"interests",
         [] {
           // The 40-byte item is skipped and the 39-byte one is kept, leaving room for only 29 of
           // the 40 short items within the cap of 30.
           Json l = Json::array({std::string(40, 'i'), std::string(39, 'i')});
           for (const auto& t : texts(40, 4)) l.push_back(t);
           return l;
         }()}},
       [](auto& s) {
         s.interests = {std::string(39, 'i')};
         for (const auto& t : texts(29, 4)) s.interests.push_back(t.get<std::string>());
       }},
      {"beta keeps valid project codes only, duplicates included",
       {{"beta", {"ab", "neon-city_12", std::string(40, 'c'), "bad code", "neon-city_12", nullptr}}},
       [](auto& s) {
         // "ab", the 40-character code, "bad code" and null are dropped, while both copies of the
         // valid code are kept.
         s.beta = {"neon-city_12", "neon-city_12"};
       }},
      {"games folder null leaves it", {{"games_dir", nullptr}}, nullptr},
      {"keys that only other commands change are ignored",
       {{"paths", {{"rdr2", "/x"}}},
        {"user", {{"id", 1}}},
        {"detected", {{"rdr2", {"/x"}}}},
        {"ftp_servers", Json::array({{{"id", "f"}}})},
        {"whatever", 1}},
       nullptr},
  };
  for (const auto& c : cases) {
    // Each case starts from no settings file, so every expected state is the defaults with that
    // case's change applied.
    fs::remove(app.data() / "settings.json");
    auto answer = app.call("settings_set", {{"patch", c.patch}});
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().dump();
    orbel::Settings want = orbel::default_settings();
    if (c.expect) c.expect(want);
    EXPECT_EQ(orbel::load_settings(), want) << c.name;
    // first_run turns false because every settings_set writes the file, even when nothing changed.
    EXPECT_EQ((*answer)["first_run"], false) << c.name << ": the file is always written";
  }
}

TEST_F(SettingsCommands, ListsAreReplacedWholeAndCanBeCleared) {
  ASSERT_TRUE(app.call("settings_set", {{"patch", {{"stores", {"steam", "epic"}}}}}));
  auto v = app.call("settings_set", {{"patch", {{"stores", {"gog"}}}}});
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["stores"], Json({"gog"}));
  // An empty list clears the stores, and the misspelled key beside it is ignored.
  v = app.call("settings_set", {{"patch", {{"stores", Json::array()}, {"stores_typo", 1}}}});
  EXPECT_EQ((*v)["stores"], Json::array());
  ASSERT_TRUE(app.call("settings_set", {{"patch", {{"cgu_accepted", "v2"}}}}));
  v = app.call("settings_set", {{"patch", {{"cgu_accepted", ""}}}});
  EXPECT_EQ((*v)["cgu_accepted"], "");
}

TEST_F(SettingsCommands, GamesFolderIsCreatedTrimmedClearedOrRefused) {
  const fs::path wanted = app.root() / "my games" / "deep";
  // Whitespace is trimmed from both ends, and the missing parent folders are created.
  auto v = app.call("settings_set", {{"patch", {{"games_dir", "  " + wanted.string() + "\t"}}}});
  ASSERT_TRUE(v);
  EXPECT_TRUE(fs::is_directory(wanted));
  EXPECT_EQ((*v)["games_dir"], wanted.string());
  EXPECT_EQ((*v)["games_dir_custom"], true);

  // A blank text and a non-text value both fall back to the default Games folder under the data
  // folder. The custom folder is set again before each one so that each clear has something to
  // undo.
  for (const Json& clear : {Json(" \t "), Json(0)}) {
    ASSERT_TRUE(app.call("settings_set", {{"patch", {{"games_dir", wanted.string()}}}}));
    v = app.call("settings_set", {{"patch", {{"games_dir", clear}}}});
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["games_dir"], (app.data() / "Games").string()) << clear.dump();
    EXPECT_EQ((*v)["games_dir_custom"], false) << clear.dump();
  }

  // Below a file the folder cannot be made: the rest of the patch is not
  // saved either.
  const fs::path blocker = app.scratch("f") / "plain-file";
  write_bytes(blocker, "x");
  // The file already exists from the calls above, and these bytes must survive the refused
  // patches.
  const std::string before = read_bytes(app.data() / "settings.json");
  // The valid "lang" change is not saved either, because the folder failure refuses the whole
  // patch.
  auto refused = app.call("settings_set", {{"patch", {{"lang", "de"}, {"games_dir", (blocker / "sub").string()}}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Json({{"code", "invalid_path"}, {"message", "Impossible de créer ce dossier."}}));
  EXPECT_EQ(read_bytes(app.data() / "settings.json"), before);

  // A NUL would cut the path for the system: the part before it is not made.
  const fs::path prefix = app.root() / "nul-prefix";
  // The path is rejected whole, so the folder named by the text before the NUL is never created.
  refused = app.call("settings_set", {{"patch", {{"games_dir", prefix.string() + std::string(1, '\0') + "x"}}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Json({{"code", "invalid_path"}, {"message", "Impossible de créer ce dossier."}}));
  EXPECT_FALSE(fs::exists(prefix));
  EXPECT_EQ(read_bytes(app.data() / "settings.json"), before);
}

TEST_F(SettingsCommands, SetPathRefusals) {
  const fs::path empty = app.scratch("empty");
  const fs::path a_file = app.scratch("files") / "GTA5.exe";
  write_bytes(a_file, "");
  const fs::path server = app.scratch("server");
  write_bytes(server / "server.cfg", "");
  struct Case {
    const char* key;
    std::string path;
    const char* code;
    const char* message;
  };
  // Keys are matched exactly, so the upper-case and unknown keys are bad requests. A slot with
  // markers lists them, joined by " ou ", in its message; slots without markers give only their
  // label.
  const std::vector<Case> cases = {
      {"GTA5_LEGACY", empty.string(), "bad_request", "Dossier inconnu."},
      {"gta5", empty.string(), "bad_request", "Dossier inconnu."},
      {"fivem_server", empty.string(), "invalid_path",
       "Ce dossier ne ressemble pas à « Serveur FiveM (dossier contenant server.cfg) » (on y attend : server.cfg)."},
      {"fallout", empty.string(), "invalid_path",
       "Ce dossier ne ressemble pas à « Fallout (dossier du jeu) » (on y attend : Fallout4.exe ou FalloutNV.exe ou "
       "Fallout3.exe ou Fallout76.exe)."},
      {"fivem_app", empty.string(), "invalid_path",
       "Ce dossier ne ressemble pas à « FiveM (FiveM.app) » (on y attend : citizen ou CitizenFX.ini ou data)."},
      {"minecraft", a_file.string(), "invalid_path", "Ce dossier ne ressemble pas à « Minecraft (.minecraft) »."},
      {"blender_addons", (app.root() / "missing").string(), "invalid_path",
       "Ce dossier ne ressemble pas à « Blender (dossier addons) »."},
      {"gta5_legacy", a_file.parent_path().string() + " ", "invalid_path",
       "Ce dossier ne ressemble pas à « GTA V Legacy » (on y attend : GTA5.exe)."},
      // The system would see only the valid folder before the NUL.
      {"fivem_server", server.string() + std::string(1, '\0') + "/elsewhere", "invalid_path",
       "Ce dossier ne ressemble pas à « Serveur FiveM (dossier contenant server.cfg) » (on y attend : server.cfg)."},
  };
  for (const auto& c : cases) {
    auto r = app.call("set_path", {{"key", c.key}, {"path", c.path}});
    ASSERT_FALSE(r) << c.key;
    EXPECT_EQ(r.error(), Json({{"code", c.code}, {"message", c.message}})) << c.key;
  }
  // Every refusal comes before any save, so no settings file is created.
  EXPECT_FALSE(fs::exists(app.data() / "settings.json")) << "nothing is saved";
}

TEST_F(SettingsCommands, SetPathStoresClearsAndAlwaysSaves) {
  const fs::path game = app.scratch("Red Dead");
  write_bytes(game / "RDR2.exe", "");

  // Clearing a slot that has no folder still succeeds and writes the file.
  auto v = app.call("set_path", {{"key", "rdr2"}, {"path", nullptr}});
  ASSERT_TRUE(v) << "clearing a slot without a folder succeeds";
  EXPECT_TRUE(fs::exists(app.data() / "settings.json"));
  EXPECT_EQ((*v)["first_run"], false);

  v = app.call("set_path", {{"key", "rdr2"}, {"path", game.string()}});
  ASSERT_TRUE(v);
  EXPECT_EQ(slot(*v, "rdr2")["path"], game.string());
  EXPECT_EQ(slot(*v, "rdr2")["valid"], true);
  EXPECT_EQ(orbel::load_settings().paths.at("rdr2"), game.string());

  // A blank path clears the slot, and the slot then shows a null path and valid false.
  v = app.call("set_path", {{"key", "rdr2"}, {"path", " \t"}});
  ASSERT_TRUE(v);
  EXPECT_EQ(slot(*v, "rdr2")["path"], nullptr);
  EXPECT_EQ(slot(*v, "rdr2")["valid"], false);

  ASSERT_TRUE(app.call("set_path", {{"key", "rdr2"}, {"path", game.string()}}));
  v = app.call("set_path", {{"key", "rdr2"}});  // absent counts as null
  ASSERT_TRUE(v);
  // Once the only slot is cleared, the paths map is empty, with no key left holding an empty
  // value.
  EXPECT_TRUE(orbel::load_settings().paths.empty());
}

TEST_F(SettingsCommands, SlotEditionsAndAlternatives) {
  const fs::path chosen = app.scratch("Games/RDR");
  write_bytes(chosen / "RDR2.exe", "");
  const fs::path same_but_case = app.scratch("games/rdr");
  write_bytes(same_but_case / "RDR2.exe", "");
  const fs::path other = app.scratch("other-rdr");
  write_bytes(other / "RDR2.exe", "");
  const fs::path not_a_game = app.scratch("not-rdr");

  const fs::path fallout = app.scratch("fallout");
  write_bytes(fallout / "FalloutNV.exe", "");
  write_bytes(fallout / "Fallout4.exe", "");
  const fs::path legacy = app.scratch("gta-legacy");
  write_bytes(legacy / "GTA5.exe", "");
  const fs::path both = app.scratch("gta-both");
  write_bytes(both / "GTA5.exe", "");
  write_bytes(both / "GTA5_Enhanced.exe", "");

  orbel::Settings s;
  s.paths = {{"rdr2", chosen.string()}, {"fallout", fallout.string()}, {"gta5_legacy", both.string()}};
  // The detected folders mix a copy of the chosen folder in another case, a folder without the
  // executable, duplicates and a folder that does not exist.
  s.detected = {{"rdr2", {same_but_case.string(), not_a_game.string(), other.string(), other.string()}},
                {"gta5_legacy", {legacy.string(), both.string(), both.string() + "-missing"}},
                {"fallout", {fallout.string()}},
                {"gtaiv", {not_a_game.string()}}};
  ASSERT_TRUE(orbel::save_settings(s));
  const Json v = view();

  EXPECT_EQ(slot(v, "rdr2")["edition"], nullptr);
  // Only the two copies of the other valid folder remain as alternatives, each with a null
  // edition.
  EXPECT_EQ(slot(v, "rdr2")["alternatives"],
            Json::parse(fmt::format(R"([{{"edition":null,"path":{0}}},{{"edition":null,"path":{0}}}])",
                                    Json(other.string()).dump())))
      << "the chosen folder (whatever its case) and invalid folders are left out; duplicates stay";
  // The chosen folder holds two marker executables, and the edition named is the one this line
  // expects.
  EXPECT_EQ(slot(v, "fallout")["edition"], "Fallout 4");
  EXPECT_EQ(slot(v, "fallout")["valid"], true);
  EXPECT_EQ(slot(v, "fallout")["alternatives"], Json::array());
  EXPECT_EQ(slot(v, "gta5_legacy")["edition"], nullptr) << "never for the GTA V slots themselves";
  // Of the detected folders, the one already chosen and the one that does not exist are dropped,
  // so only the folder with just GTA5.exe remains, labelled "Legacy".
  EXPECT_EQ(slot(v, "gta5_legacy")["alternatives"],
            Json::parse(fmt::format(R"([{{"edition":"Legacy","path":{}}}])", Json(legacy.string()).dump())));
  EXPECT_EQ(slot(v, "gtaiv")["alternatives"], Json::array());

  // An alternative of the legacy slot holding both executables is "Enhanced".
  s.paths.erase("gta5_legacy");
  ASSERT_TRUE(orbel::save_settings(s));
  // With no folder chosen, the folder holding both executables is the second alternative, labelled
  // "Enhanced".
  EXPECT_EQ(slot(view(), "gta5_legacy")["alternatives"][1],
            Json::parse(fmt::format(R"({{"edition":"Enhanced","path":{}}})", Json(both.string()).dump())));
}

TEST_F(SettingsCommands, FtpServersTellWhetherAPasswordIsStoredAndNeverShowIt) {
  orbel::Settings s;
  s.ftp_servers = {orbel::FtpServer{.id = "one", .host = "127.0.0.1", .port = 21}, orbel::FtpServer{.id = "two"},
                   orbel::FtpServer{.id = "three"}};
  ASSERT_TRUE(orbel::save_settings(s));
  // Passwords live in the credential store under "secret-ftp-" followed by the server id, never in
  // the settings file.
  ASSERT_TRUE(orbel::open_credential_entry("secret-ftp-one")->set("hunter2"));
  ASSERT_TRUE(orbel::open_credential_entry("secret-ftp-two")->set(""));
  const Json v = view();
  ASSERT_EQ(v["ftp_servers"].size(), 3u);
  EXPECT_EQ(v["ftp_servers"][0]["has_password"], true);
  EXPECT_EQ(v["ftp_servers"][0]["port"], 21);
  EXPECT_EQ(v["ftp_servers"][1]["has_password"], false) << "an empty secret is no password";
  // A server with no credential entry at all also reports has_password false.
  EXPECT_EQ(v["ftp_servers"][2]["has_password"], false);
  // The stored password's text appears nowhere in the serialised view.
  EXPECT_EQ(v.dump().find("hunter2"), std::string::npos);
}
