// The demonstration site keeps what it is sent: each write, made through the
// real dispatcher as the page makes it, shows in the next read.

#include <gtest/gtest.h>

#include <string>

#include "catalogue.hpp"
#include "test_app_site.hpp"

using orbel::Json;
using orbel::fake::FakeSite;
using orbel::testing::code_of;
using orbel::testing::value;

namespace {

class DemoSite : public ::testing::Test {
 protected:
  void SetUp() override {
    orbel::fake::install_demo_site(site, orbel::fake::demo_catalogue_dir());
    connect(app, site);
    ASSERT_TRUE(app.call("auth_login", Json{{"email", "nadia@kavrin.example"}, {"password", "pw"}}));
  }

  Json get(const std::string& path, Json query = nullptr) {
    const auto r = app.call("api_get", Json{{"path", path}, {"query", std::move(query)}});
    EXPECT_TRUE(r) << path << ": " << value(r);
    return r ? (*r)["data"] : Json();
  }
  orbel::testing::CallResult send(const std::string& method, const std::string& path, Json body = Json::object()) {
    return app.call("api_send", Json{{"method", method}, {"path", path}, {"body", std::move(body)}});
  }

  FakeSite site;
  orbel::testing::TestApp app{"orbel-demo-site"};
};

TEST_F(DemoSite, ARatingAndACommentShowInTheNextRead) {
  const Json before = get("projects/garage-nord/reviews");
  EXPECT_EQ(before["mine"], 0);
  EXPECT_EQ(before["count"], 2);

  ASSERT_TRUE(send("POST", "projects/garage-nord/reviews", {{"note", 2}, {"text", "Les places se chevauchent."}}));
  Json after = get("projects/garage-nord/reviews");
  EXPECT_EQ(after["mine"], 2);
  EXPECT_EQ(after["count"], 3);
  EXPECT_EQ(after["average"], 3.7);  // (5 + 4 + 2) / 3
  EXPECT_EQ(after["distribution"]["2"], 1);
  ASSERT_FALSE(after["comments"].empty());
  EXPECT_EQ(after["comments"][0]["text"], "Les places se chevauchent.");
  EXPECT_EQ(after["comments"][0]["mine"], true);
  EXPECT_EQ(get("projects/garage-nord")["rating"]["count"], 3);

  // A comment alone keeps the rating; removing the rating keeps the comments.
  ASSERT_TRUE(send("POST", "projects/garage-nord/reviews", {{"note", 0}, {"text", "Corrigé en 1.1.0 !"}}));
  EXPECT_EQ(get("projects/garage-nord/reviews")["mine"], 2);
  ASSERT_TRUE(send("DELETE", "projects/garage-nord/reviews"));
  after = get("projects/garage-nord/reviews");
  EXPECT_EQ(after["mine"], 0);
  EXPECT_EQ(after["count"], 2);
  EXPECT_EQ(after["comments"].size(), 4u);

  EXPECT_EQ(code_of(send("POST", "projects/garage-nord/reviews", {{"note", 9}, {"text", ""}})), "validation");
}

TEST_F(DemoSite, FollowingACreatorFillsTheHomeFeedUntilStopped) {
  EXPECT_TRUE(get("home")["feed"].empty());
  const Json on = value(send("POST", "users/follow?name=Brume"));
  EXPECT_EQ(on["following"], true);
  EXPECT_EQ(on["counts"]["followers"], 4);
  const Json brume = get("users", {{"name", "Brume"}});
  EXPECT_EQ(brume["following"], true);
  EXPECT_EQ(brume["stats"]["followers"], 4);

  bool garage_in_feed = false;
  const Json feed = get("home")["feed"];
  for (const auto& item : feed) garage_in_feed |= item["project"]["code"] == "garage-nord";
  EXPECT_TRUE(garage_in_feed);
  EXPECT_EQ(get("projects/garage-nord")["following_creator"], true);

  // Twice is still one follower.
  EXPECT_EQ(value(send("POST", "users/follow?name=Brume"))["counts"]["followers"], 4);
  const Json off = value(send("DELETE", "users/follow?name=Brume"));
  EXPECT_EQ(off["following"], false);
  EXPECT_EQ(off["counts"]["followers"], 3);
  EXPECT_TRUE(get("home")["feed"].empty());
  EXPECT_EQ(code_of(send("POST", "users/follow?name=nadia")), "validation");
  EXPECT_EQ(code_of(send("POST", "users/follow?name=personne")), "not_found");
}

TEST_F(DemoSite, ANotificationReadStaysRead) {
  Json box = get("me/notifications", {{"limit", "30"}});
  ASSERT_EQ(box["unread"], 1);
  const Json first = box["items"][0];
  EXPECT_EQ(first["url"], site.origin() + "/projet?v=garage-nord");
  EXPECT_EQ(first["read"], false);

  EXPECT_EQ(code_of(send("POST", "me/notifications/read", {{"id", 1}})), "not_found");
  ASSERT_TRUE(send("POST", "me/notifications/read", {{"id", first["id"]}}));
  box = get("me/notifications", {{"limit", "30"}});
  EXPECT_EQ(box["unread"], 0);
  EXPECT_EQ(box["items"][0]["read"], true);
}

TEST_F(DemoSite, APackKeepsItsProjectsInTheOrderGiven) {
  EXPECT_EQ(code_of(send("POST", "packs", {{"titre", "  "}, {"description", ""}, {"public", 1}})), "validation");
  const Json made = value(send("POST", "packs",
                               {{"titre", " Mes indispensables "},
                                {"description", "Pour mon serveur."},
                                {"public", 0},
                                {"projects", Json::array({"garage-nord"})}}));
  const std::string code = made["pack"]["code"];
  EXPECT_EQ(made["pack"]["title"], "Mes indispensables");
  EXPECT_EQ(made["pack"]["mine"], true);
  const std::string path = "packs/" + code;

  ASSERT_TRUE(send("POST", path + "/items", {{"code", "autodownloader"}, {"add", 1}}));
  EXPECT_EQ(code_of(send("POST", path + "/items", {{"code", "autodownloader"}, {"add", 1}})), "validation");
  // An order that loses or repeats a project is refused and changes nothing.
  EXPECT_EQ(code_of(send("POST", path + "/order", {{"codes", Json::array({"autodownloader", "autodownloader"})}})),
            "validation");
  ASSERT_TRUE(send("POST", path + "/order", {{"codes", Json::array({"autodownloader", "garage-nord"})}}));

  const Json pack = get(path);
  ASSERT_EQ(pack["projects"].size(), 2u);
  EXPECT_EQ(pack["projects"][0]["code"], "autodownloader");
  EXPECT_EQ(pack["projects"][1]["code"], "garage-nord");
  EXPECT_EQ(pack["total_size"], pack["projects"][0]["latest"]["size"].get<std::uint64_t>() +
                                    pack["projects"][1]["latest"]["size"].get<std::uint64_t>());
  EXPECT_EQ(get("me/packs").size(), 1u);
  for (const auto& card : get("packs")) EXPECT_NE(card["code"], code) << "a private pack is not listed";

  ASSERT_TRUE(send("PUT", path, {{"titre", "Publique"}, {"description", ""}, {"public", 1}}));
  bool listed = false;
  for (const auto& card : get("packs")) listed |= card["code"] == code;
  EXPECT_TRUE(listed);

  // Another member's pack is read-only.
  EXPECT_EQ(code_of(send("POST", "packs/NORDPACK/items", {{"code", "autodownloader"}, {"add", 1}})), "forbidden");
  ASSERT_TRUE(send("DELETE", path));
  EXPECT_EQ(code_of(app.call("api_get", Json{{"path", path}})), "not_found");
}

}  // namespace
