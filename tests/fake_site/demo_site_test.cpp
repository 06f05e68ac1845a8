// The demonstration site keeps what it is sent: each write, made through the
// real dispatcher as the page makes it, shows in the next read.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalogue.hpp"
#include "install_options.hpp"
#include "orbel/base/files.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/core/settings.hpp"
#include "test_app_site.hpp"

namespace fs = std::filesystem;
using orbel::Json;
using orbel::fake::FakeSite;
using orbel::testing::code_of;
using orbel::testing::value;

namespace {

// Each test gets its own FakeSite filled from the demo catalogue and an app connected to it and
// logged in, so writes made in one test never show in another.
class DemoSite : public ::testing::Test {
 protected:
  // The order matters: the site must hold the demo data before the app connects, and the login
  // must succeed before any api_ call. ASSERT_TRUE stops the test here if it fails.
  void SetUp() override {
    orbel::fake::install_demo_site(site, orbel::fake::demo_catalogue_dir());
    connect(app, site);
    ASSERT_TRUE(app.call("auth_login", Json{{"email", "nadia@kavrin.example"}, {"password", "pw"}}));
  }

  // Reads through the same api_get call the page uses and returns only the answer's "data". On
  // failure it records the path and the answer, then returns a null Json, so later checks fail
  // rather than crash. The query defaults to null and is sent as such.
  Json get(const std::string& path, Json query = nullptr) {
    const auto r = app.call("api_get", Json{{"path", path}, {"query", std::move(query)}});
    EXPECT_TRUE(r) << path << ": " << value(r);
    return r ? (*r)["data"] : Json();
  }
  // Returns the raw result rather than its data, so a test can either assert success or read the
  // refusal's code with code_of. The body defaults to an empty object, which is what a follow or
  // delete without fields sends.
  orbel::testing::CallResult send(const std::string& method, const std::string& path, Json body = Json::object()) {
    return app.call("api_send", Json{{"method", method}, {"path", path}, {"body", std::move(body)}});
  }

  // Declared before app, so the site is built first and outlives the app, which is destroyed
  // first.
  FakeSite site;
  orbel::testing::TestApp app{"orbel-demo-site"};
};

TEST_F(DemoSite, ARatingAndACommentShowInTheNextRead) {
  const Json before = get("projects/garage-nord/reviews");
  // A "mine" of 0 means the logged-in member has not rated this project yet.
  EXPECT_EQ(before["mine"], 0);
  EXPECT_EQ(before["count"], 2);

  ASSERT_TRUE(send("POST", "projects/garage-nord/reviews", {{"note", 2}, {"text", "Les places se chevauchent."}}));
  Json after = get("projects/garage-nord/reviews");
  EXPECT_EQ(after["mine"], 2);
  EXPECT_EQ(after["count"], 3);
  // The test expects the average rounded to one decimal: 11 / 3 is 3.666…, read back as 3.7.
  EXPECT_EQ(after["average"], 3.7);  // (5 + 4 + 2) / 3
  EXPECT_EQ(after["distribution"]["2"], 1);
  ASSERT_FALSE(after["comments"].empty());
  EXPECT_EQ(after["comments"][0]["text"], "Les places se chevauchent.");
  EXPECT_EQ(after["comments"][0]["mine"], true);
  // The project's own card counts the new rating too, so both reads share one store.
  EXPECT_EQ(get("projects/garage-nord")["rating"]["count"], 3);

  // A comment alone keeps the rating; removing the rating keeps the comments.
  ASSERT_TRUE(send("POST", "projects/garage-nord/reviews", {{"note", 0}, {"text", "Corrigé en 1.1.0 !"}}));
  // A note of 0 with text adds only a comment, so the earlier rating of 2 stays.
  EXPECT_EQ(get("projects/garage-nord/reviews")["mine"], 2);
  // Sending no body uses send's empty-object default.
  ASSERT_TRUE(send("DELETE", "projects/garage-nord/reviews"));
  after = get("projects/garage-nord/reviews");
  EXPECT_EQ(after["mine"], 0);
  // Removing the rating drops the count back to 2. Both comments posted above stay among the four
  // listed.
  EXPECT_EQ(after["count"], 2);
  EXPECT_EQ(after["comments"].size(), 4u);

  // A note of 9 with empty text is refused as "validation" rather than stored.
  EXPECT_EQ(code_of(send("POST", "projects/garage-nord/reviews", {{"note", 9}, {"text", ""}})), "validation");
}

TEST_F(DemoSite, FollowingACreatorFillsTheHomeFeedUntilStopped) {
  EXPECT_TRUE(get("home")["feed"].empty());
  // The name travels in the path's query string, with an empty-object body.
  const Json on = value(send("POST", "users/follow?name=Brume"));
  EXPECT_EQ(on["following"], true);
  // 4 followers after following, and 3 after stopping (below), so the demo data starts with 3.
  EXPECT_EQ(on["counts"]["followers"], 4);
  const Json brume = get("users", {{"name", "Brume"}});
  EXPECT_EQ(brume["following"], true);
  EXPECT_EQ(brume["stats"]["followers"], 4);

  bool garage_in_feed = false;
  const Json feed = get("home")["feed"];
  // The |= keeps the flag true once any feed item is the creator's project.
  for (const auto& item : feed) garage_in_feed |= item["project"]["code"] == "garage-nord";
  EXPECT_TRUE(garage_in_feed);
  EXPECT_EQ(get("projects/garage-nord")["following_creator"], true);

  // Twice is still one follower.
  EXPECT_EQ(value(send("POST", "users/follow?name=Brume"))["counts"]["followers"], 4);
  const Json off = value(send("DELETE", "users/follow?name=Brume"));
  EXPECT_EQ(off["following"], false);
  EXPECT_EQ(off["counts"]["followers"], 3);
  EXPECT_TRUE(get("home")["feed"].empty());
  // Following one's own name is refused as "validation", and an unknown name as "not_found".
  EXPECT_EQ(code_of(send("POST", "users/follow?name=nadia")), "validation");
  EXPECT_EQ(code_of(send("POST", "users/follow?name=personne")), "not_found");
}

TEST_F(DemoSite, ANotificationReadStaysRead) {
  Json box = get("me/notifications", {{"limit", "30"}});
  // The demo data holds exactly one unread notification for the logged-in member.
  ASSERT_EQ(box["unread"], 1);
  const Json first = box["items"][0];
  // The link is built on the fake site's origin, so it points back at the same site.
  EXPECT_EQ(first["url"], site.origin() + "/projet?v=garage-nord");
  EXPECT_EQ(first["read"], false);

  // An id that matches none of this member's notifications is refused as "not_found". The real id
  // read above is then marked.
  EXPECT_EQ(code_of(send("POST", "me/notifications/read", {{"id", 1}})), "not_found");
  ASSERT_TRUE(send("POST", "me/notifications/read", {{"id", first["id"]}}));
  box = get("me/notifications", {{"limit", "30"}});
  EXPECT_EQ(box["unread"], 0);
  EXPECT_EQ(box["items"][0]["read"], true);
}

TEST_F(DemoSite, APackKeepsItsProjectsInTheOrderGiven) {
  // A title of spaces only counts as empty and is refused.
  EXPECT_EQ(code_of(send("POST", "packs", {{"titre", "  "}, {"description", ""}, {"public", 1}})), "validation");
  // The leading and trailing spaces of this title are trimmed, as the check on the title shows.
  const Json made = value(send("POST", "packs",
                               {{"titre", " Mes indispensables "},
                                {"description", "Pour mon serveur."},
                                {"public", 0},
                                {"projects", Json::array({"garage-nord"})}}));
  // The site gives the pack's code; every later path is built from it.
  const std::string code = made["pack"]["code"];
  EXPECT_EQ(made["pack"]["title"], "Mes indispensables");
  EXPECT_EQ(made["pack"]["mine"], true);
  const std::string path = "packs/" + code;

  ASSERT_TRUE(send("POST", path + "/items", {{"code", "autodownloader"}, {"add", 1}}));
  // Adding a project that is already in the pack is refused as "validation".
  EXPECT_EQ(code_of(send("POST", path + "/items", {{"code", "autodownloader"}, {"add", 1}})), "validation");
  // An order that loses or repeats a project is refused and changes nothing.
  EXPECT_EQ(code_of(send("POST", path + "/order", {{"codes", Json::array({"autodownloader", "autodownloader"})}})),
            "validation");
  // The order must name each of the pack's two projects exactly once. This one reverses the order
  // they were added in.
  ASSERT_TRUE(send("POST", path + "/order", {{"codes", Json::array({"autodownloader", "garage-nord"})}}));

  const Json pack = get(path);
  ASSERT_EQ(pack["projects"].size(), 2u);
  EXPECT_EQ(pack["projects"][0]["code"], "autodownloader");
  EXPECT_EQ(pack["projects"][1]["code"], "garage-nord");
  // total_size is the sum of the latest-version sizes of the projects in the pack.
  EXPECT_EQ(pack["total_size"], pack["projects"][0]["latest"]["size"].get<std::uint64_t>() +
                                    pack["projects"][1]["latest"]["size"].get<std::uint64_t>());
  EXPECT_EQ(get("me/packs").size(), 1u);
  // While "public" is 0, the pack shows only in me/packs, not in the public list.
  for (const auto& card : get("packs")) EXPECT_NE(card["code"], code) << "a private pack is not listed";

  // PUT rewrites the title, description and visibility together. Setting "public" to 1 makes the
  // pack appear in the list.
  ASSERT_TRUE(send("PUT", path, {{"titre", "Publique"}, {"description", ""}, {"public", 1}}));
  bool listed = false;
  for (const auto& card : get("packs")) listed |= card["code"] == code;
  EXPECT_TRUE(listed);

  // Another member's pack is read-only.
  EXPECT_EQ(code_of(send("POST", "packs/NORDPACK/items", {{"code", "autodownloader"}, {"add", 1}})), "forbidden");
  // After the delete, the raw api_call is used so that the expected failure is not recorded by
  // get's EXPECT.
  ASSERT_TRUE(send("DELETE", path));
  EXPECT_EQ(code_of(app.call("api_get", Json{{"path", path}})), "not_found");
}

// A project made in the studio, with a version uploaded as the page sends
// it, waits for moderation; once approved its archive installs from the
// catalogue like any other.
TEST_F(DemoSite, AnUploadedVersionInstallsOnceTheProjectIsApproved) {
  // The studio takes the page's French field names. The code is made from the title, so "Parking
  // souterrain" becomes "parking-souterrain".
  const Json made = value(send("POST", "studio/projects",
                               {{"titre", "Parking souterrain"},
                                {"resume", "Un parking pour ton serveur."},
                                {"plateforme", "fivem_resource"},
                                {"description", "Trois niveaux, un ascenseur et des places louées."},
                                {"bientot", "0"},
                                {"intent", "draft"}}));
  const std::string code = made["project"]["code"];
  EXPECT_EQ(code, "parking-souterrain");
  EXPECT_EQ(made["project"]["status"], "brouillon");

  // The demo catalogue's garage-nord archive is uploaded again as this project's version.
  const fs::path archive = orbel::fake::demo_catalogue_dir() / "archives" / "garage-nord-1.0.0.zip";
  // The form fields and the file list are sent as the page posts them. Each file names its form
  // field and a local path.
  const Json uploaded = value(
      app.call("api_upload",
               Json{{"id", "u1"},
                    {"path", "studio/projects/" + code + "/versions"},
                    {"fields", {{"new_version", "1.0"}, {"new_changelog", "Première version."}, {"canal", "stable"}}},
                    {"files", Json::array({Json{{"field", "new_file"}, {"path", archive.string()}}})}}));
  ASSERT_EQ(uploaded["project"]["versions"].size(), 1u) << uploaded;
  // The stored size matches the uploaded file byte for byte.
  EXPECT_EQ(uploaded["project"]["versions"][0]["size"], fs::file_size(archive));

  // A lambda, so the catalogue search can be run again after moderation.
  const auto listed = [&] {
    bool found = false;
    for (const auto& card : get("projects", {{"q", "parking"}})) found |= card["code"] == code;
    return found;
  };
  EXPECT_FALSE(listed()) << "a draft stays out of the catalogue";
  // Submitting puts the project into the moderation queue checked below.
  ASSERT_TRUE(send("POST", "studio/projects/" + code + "/status", {{"to", "submit"}}));
  Json queue = get("moderation", {{"tab", "queue"}});
  bool queued = false;
  for (const auto& row : queue["projects"]) queued |= row["code"] == code;
  EXPECT_TRUE(queued);
  // A rejection needs a note, so an empty one is refused. The approval below accepts it.
  EXPECT_EQ(code_of(send("POST", "moderation/" + code, {{"do", "reject"}, {"note", ""}})), "validation");
  ASSERT_TRUE(send("POST", "moderation/" + code, {{"do", "approve"}, {"note", ""}}));
  EXPECT_TRUE(listed());

  const Json project = get("projects/" + code);
  EXPECT_EQ(project["latest"]["version"], "1.0");
  // The checksum shown is the SHA-256 of the uploaded archive's bytes.
  EXPECT_EQ(project["latest"]["sha256"], orbel::sha256_hex(orbel::read_file(archive).value_or("")));

  // The install needs a server folder holding a server.cfg, registered in the saved settings,
  // before install_project is called.
  const fs::path server = app.root() / "server";
  orbel::testing::write_bytes(server / "server.cfg", "ensure mapmanager\n");
  orbel::Settings settings = orbel::load_settings();
  settings.paths["fivem_server"] = server.string();
  ASSERT_TRUE(orbel::save_settings(settings));
  const auto installed = app.call("install_project", Json{{"options", orbel::testing::install_options(code)}});
  ASSERT_TRUE(installed) << value(installed);
  EXPECT_EQ((*installed)["version"], "1.0");
  // The resource folder and ensure line are named garage-nord, as in the uploaded archive, not
  // after the new project's code.
  EXPECT_TRUE(fs::exists(server / "resources" / "[orbel]" / "garage-nord" / "fxmanifest.lua"));
  EXPECT_NE(orbel::read_file(server / "server.cfg").value_or("").find("ensure garage-nord"), std::string::npos);
}

// The card mode is written in the site's words and read in the page's.
TEST_F(DemoSite, LogoModeIsWrittenInFrenchAndReadInEnglish) {
  const Json made = value(send("POST", "studio/projects",
                               {{"titre", "Feux de camp"},
                                {"plateforme", "fivem_resource"},
                                {"description", "Des feux de camp pour les soirées sur la plage."},
                                {"intent", "draft"}}));
  const std::string path = "studio/projects/" + made["project"]["code"].get<std::string>();
  // A new project starts with the "title" mode.
  EXPECT_EQ(get(path)["logo_mode"], "title");
  // The site's value "aucun" is stored and read back as "none".
  const Json saved = value(send("POST", path + "/media", {{"logo_mode", "aucun"}}));
  EXPECT_EQ(saved["project"]["logo_mode"], "none");
  EXPECT_EQ(get(path)["logo_mode"], "none");
  // The page's English word is refused on write.
  EXPECT_EQ(code_of(send("POST", path + "/media", {{"logo_mode", "none"}})), "validation");
  // Someone else's project is not ours to change.
  EXPECT_EQ(code_of(send("POST", "studio/projects/garage-nord/media", {{"logo_mode", "aucun"}})), "forbidden");
}

TEST_F(DemoSite, AReportReachesTheModeratorsUntilClosed) {
  ASSERT_TRUE(send("POST", "projects/autodownloader/report", {{"reason", "broken"}, {"details", "Ne démarre pas."}}));
  // Only reports whose "project" is an object naming autodownloader are kept, so reports about
  // other projects do not count.
  const auto open_reports = [&] {
    Json out = Json::array();
    const Json all = get("moderation", {{"tab", "reports"}})["reports"];
    for (const auto& r : all) {
      if (r["project"].is_object() && r["project"]["code"] == "autodownloader") out.push_back(r);
    }
    return out;
  };
  const Json reports = open_reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["reason"], "broken");
  EXPECT_EQ(reports[0]["reporter"], "nadia");
  // The id is written into the path as its JSON text. Marking the report resolved takes it out of
  // the reports tab.
  ASSERT_TRUE(
      send("POST", "moderation/reports/" + reports[0]["id"].dump(), {{"status", "resolved"}, {"kind", "project"}}));
  EXPECT_TRUE(open_reports().empty());
}

// A mod of one's own is taken over with the attestation the page sends for
// its author: exactly true.
TEST_F(DemoSite, TakingOverOnesOwnModNeedsATrueAttestation) {
  const std::string url = "https://www.gta5-mods.com/scripts/garage-sud";
  // The preview finds that the mod's author is the logged-in member.
  const Json preview = value(send("POST", "studio/transfer", {{"url", url}}));
  EXPECT_EQ(preview["author_is_you"], true);
  // false, the string "1", the number 1 and an absent field are all refused. Only the boolean true
  // passes.
  for (const Json& attest : {Json(false), Json("1"), Json(1), Json(nullptr)}) {
    Json body{{"url", url}};
    // A null stands for leaving the field out of the body.
    if (!attest.is_null()) body["attest"] = attest;
    EXPECT_EQ(code_of(send("POST", "studio/transfer/create", body)), "validation") << attest.dump();
  }
  const Json made = value(send("POST", "studio/transfer/create", {{"url", url}, {"attest", true}}));
  // A taken-over mod becomes a draft ("brouillon"), like a project made in the studio.
  EXPECT_EQ(get("studio/projects/" + made["project"]["code"].get<std::string>())["status"], "brouillon");
}

}  // namespace
