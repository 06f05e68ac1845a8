// What the page may read and write through the proxy commands.

#include <gtest/gtest.h>

#include "web_fixture.hpp"

using orbel::Json;
using orbel::testing::Reply;

namespace {

// Every test runs with the language set to fr, which the route cases check as lang=fr on each
// request and which gives the French rejection messages.
class Routes : public orbel::testing::WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    set_lang("fr");
  }
};

// The rejection every refused route must produce, for either command.
const Json kRefused = Json{{"code", "bad_request"}, {"message", "Route non autorisée."}};

TEST_F(Routes, ReadAndWriteRouteTable) {
  struct Case {
    const char* command;  // "get" or "send"
    const char* path;
    const char* reaches;  // the site path it reaches; nullptr: refused
  };
  // From the cases: leading and trailing slashes are dropped, names are case-sensitive and must
  // match whole segments, a bare prefix such as app or me/library is not a route by itself, and
  // the query, and for get also the fragment, are left out of the path that is judged.
  const Case cases[] = {
      {"get", "/projects/", "/api/launcher/v1/projects"},
      {"get", "me", "/api/launcher/v1/me"},
      {"get", "me/library", "/api/launcher/v1/me/library"},
      {"get", "studio/projects/abc/stats", "/api/launcher/v1/studio/projects/abc/stats"},
      {"get", "app/latest", "/api/launcher/v1/app/latest"},
      {"get", "projects/abc#x", "/api/launcher/v1/projects/abc"},
      {"get", "users/follow?name=%C3%A9", "/api/launcher/v1/users/follow"},
      {"get", "Projects", nullptr},
      {"get", "projectsx", nullptr},
      {"get", "app", nullptr},
      {"get", "", nullptr},
      {"get", "/", nullptr},
      // Only a path segment "download" closes a route, in any case.
      {"get", "projects/autodownloader/reviews", "/api/launcher/v1/projects/autodownloader/reviews"},
      {"get", "packs/download42", "/api/launcher/v1/packs/download42"},
      {"get", "app/latest/downloads", "/api/launcher/v1/app/latest/downloads"},
      {"get", "projects/abc/reviews?from=download", "/api/launcher/v1/projects/abc/reviews"},
      {"get", "projects/abc/download", nullptr},
      {"get", "projects/x/DOWNLOAD", nullptr},
      {"get", "projects/x/Download/", nullptr},
      {"get", "projects/x/versions/3/download", nullptr},
      {"get", "projects/x/download?v=3", nullptr},
      {"get", "projects/x//download", nullptr},
      {"get", "projects/../me", nullptr},
      // Escaped dots, backslashes and controls would be read by the address
      // parser as a way out of the listed folder.
      {"get", "studio/a\\b", nullptr},
      {"get", "studio/%2e%2e/auth/logout", nullptr},
      {"get", "projects/%2E%2e/me/purchases", nullptr},
      {"get", "studio/.\t./auth/logout", nullptr},
      {"get", "studio/x%2Fy", nullptr},

      {"send", "projects", "/api/launcher/v1/projects"},
      {"send", "projects/abc/play", "/api/launcher/v1/projects/abc/play"},
      {"send", "projects/abc/buy", "/api/launcher/v1/projects/abc/buy"},
      {"send", "projects/a/b/reviews", "/api/launcher/v1/projects/a/b/reviews"},
      {"send", "projects/abc", nullptr},
      {"send", "projects/abc/edit", nullptr},
      {"send", "me/library/abc1", "/api/launcher/v1/me/library/abc1"},
      {"send", "me/notifications/read", "/api/launcher/v1/me/notifications/read"},
      {"send", "/me/notifications/read/", "/api/launcher/v1/me/notifications/read"},
      {"send", "me", nullptr},
      {"send", "me/library", nullptr},
      {"send", "me/notifications", nullptr},
      {"send", "me/notifications/read/x", nullptr},
      {"send", "me/profile", nullptr},
      {"send", "users/follow?name=x", "/api/launcher/v1/users/follow"},
      {"send", "users/followers", "/api/launcher/v1/users/followers"},
      {"send", "users/report?name=x%20y", "/api/launcher/v1/users/report"},
      {"send", "users", nullptr},
      {"send", "users/x", nullptr},
      {"send", "users/report", nullptr},
      {"send", "users/block", nullptr},
      // Endings and prefixes are judged on the path before "?"; the query
      // goes along.
      {"send", "projects/abc?/buy", nullptr},
      {"send", "projects/abc?x=/play", nullptr},
      {"send", "projects/abc/buy?from=home", "/api/launcher/v1/projects/abc/buy"},
      {"send", "me/notifications/read?all=1", "/api/launcher/v1/me/notifications/read"},
      {"send", "me/notifications?/read", nullptr},
      {"send", "me/library/?code=abc1", nullptr},
      {"send", "me/library/abc1?x=1", "/api/launcher/v1/me/library/abc1"},
      {"send", "users/x?/follow", nullptr},
      {"send", "users/block?users/follow", nullptr},
      {"send", "packs", "/api/launcher/v1/packs"},
      {"send", "packs/k1/items", "/api/launcher/v1/packs/k1/items"},
      {"send", "studio/projects/abc/versions/7/yank", "/api/launcher/v1/studio/projects/abc/versions/7/yank"},
      {"send", "moderation/reports/3", "/api/launcher/v1/moderation/reports/3"},
      {"send", "studio/x#y", nullptr},
      {"send", "packs\\x", nullptr},
      {"send", "studio/../me", nullptr},
      {"send", "studio/%2e%2e/auth/logout", nullptr},
      {"send", "studio/.%2E/me/library/abc1", nullptr},
      {"send", "me/library/%2e%2e/%2e%2e/auth/logout", nullptr},
      {"send", "packs/a\\..\\..\\auth\\logout", nullptr},
      {"send", "moderation/x/.\n./../me", nullptr},
      {"send", "projects/x/%2e%2e/y/play", nullptr},
  };
  for (const auto& c : cases) {
    site.clear_requests();
    const bool get = std::string_view(c.command) == "get";
    // Refused cases register their reply on a path no case reaches, so only the count check below
    // proves that nothing was sent.
    site.on(get ? "GET" : "POST", c.reaches ? c.reaches : "/never", Reply::ok(Json{{"ok_for", c.path}}));
    // Every send case uses post, so this table tests routes, not methods.
    auto out = get ? app.call("api_get", Json{{"path", c.path}})
                   : app.call("api_send", Json{{"method", "post"}, {"path", c.path}});
    if (c.reaches == nullptr) {
      // clear_requests ran at the top of the loop, so a count above zero here means this very path
      // reached the site.
      EXPECT_EQ(rejection(out), kRefused) << c.command << " " << c.path;
      EXPECT_EQ(site.count(), 0u) << c.command << " " << c.path;
      continue;
    }
    ASSERT_TRUE(out) << c.command << " " << c.path << ": " << out.error();
    ASSERT_EQ(site.count(), 1u) << c.path;
    EXPECT_EQ(site.last()->path, c.reaches) << c.command << " " << c.path;
    // Each route that passes gets lang=fr added to its query, whatever query it already had.
    EXPECT_EQ(site.last()->query_value("lang"), "fr") << c.path;
  }
}

TEST_F(Routes, ApiGetQueryAndAnswer) {
  site.on("GET", "projects", Reply::ok(Json::array({1, 2}), Json{{"total", 2}}));
  // The empty sort value is dropped, the others keep their order with the space form-encoded as +,
  // and lang comes last: page=2&q=a+b&lang=fr.
  auto out = app.call("api_get", Json{{"path", "projects"}, {"query", {{"sort", ""}, {"page", "2"}, {"q", "a b"}}}});
  // api_get answers with both parts of the reply, the data and the meta.
  EXPECT_EQ(value(out), (Json{{"data", {1, 2}}, {"meta", {{"total", 2}}}}));
  EXPECT_EQ(site.last()->query, "page=2&q=a+b&lang=fr");

  site.on("GET", "types", Reply::ok(Json::array()));
  // A null query sends only the language, and a reply without meta gives meta null.
  EXPECT_EQ(value(app.call("api_get", Json{{"path", "types"}, {"query", nullptr}})),
            (Json{{"data", Json::array()}, {"meta", nullptr}}));
  EXPECT_EQ(site.last()->query, "lang=fr");

  const auto before = site.count();
  // Query values must be strings; an integer fails argument checking with this message and nothing
  // is sent, as the unchanged count shows.
  EXPECT_EQ(rejection(app.call("api_get", Json{{"path", "projects"}, {"query", {{"page", 2}}}})),
            Json("invalid args `query` for command `api_get`: invalid type: integer `2`, expected a string"));
  EXPECT_EQ(site.count(), before);

  // Errors of the request pass through unchanged.
  site.on("GET", "home", Reply::error(503, "maintenance", "Site en maintenance."));
  EXPECT_EQ(rejection(app.call("api_get", Json{{"path", "home"}})),
            (Json{{"code", "maintenance"}, {"message", "Site en maintenance."}}));
}

TEST_F(Routes, ApiSendMethodsAndBodies) {
  site.on("POST", "packs", Reply::ok(Json{{"id", 7}}, Json{{"dropped", true}}));
  site.on("PUT", "packs", Reply::ok(1));
  site.on("DELETE", "packs", Reply::ok(2));
  site.on("PATCH", "packs", Reply::ok(3));
  // Methods are matched regardless of case: post, Put, delete and PATCH below all pass.
  const Json method_refused = Json{{"code", "bad_request"}, {"message", "Méthode non autorisée."}};

  // api_send returns only the reply's data, so the meta sent with this POST does not appear; a
  // null body goes out as {} with a JSON content type.
  EXPECT_EQ(value(app.call("api_send", Json{{"method", "post"}, {"path", "packs"}, {"body", nullptr}})),
            (Json{{"id", 7}}));
  EXPECT_EQ(site.last()->body, "{}");
  EXPECT_EQ(site.last()->header("content-type"), "application/json");
  EXPECT_EQ(value(app.call("api_send", Json{{"method", "Put"}, {"path", "packs"}, {"body", Json::array()}})), Json(1));
  EXPECT_EQ(site.last()->body, "[]");
  // With no body given at all, DELETE also sends {}.
  EXPECT_EQ(value(app.call("api_send", Json{{"method", "delete"}, {"path", "packs"}})), Json(2));
  EXPECT_EQ(site.last()->body, "{}");
  EXPECT_EQ(value(app.call("api_send", Json{{"method", "PATCH"}, {"path", "packs"}, {"body", {{"b", 1}, {"a", "x"}}}})),
            Json(3));
  // Keys go out sorted and without spaces, so the b, a of the call is sent as a before b.
  EXPECT_EQ(site.last()->body, R"({"a":"x","b":1})");

  const auto before = site.count();
  // A trailing space, a non-ASCII letter and an empty method are all refused, as are GET and HEAD.
  for (const char* method : {"GET", "HEAD", "POST ", "pöst", ""}) {
    EXPECT_EQ(rejection(app.call("api_send", Json{{"method", method}, {"path", "packs"}})), method_refused) << method;
  }
  // The method is judged first, even on a refused route.
  EXPECT_EQ(rejection(app.call("api_send", Json{{"method", "GET"}, {"path", "me"}})), method_refused);
  // None of the refused methods sent anything.
  EXPECT_EQ(site.count(), before);
}

TEST_F(Routes, LibrarySet) {
  // library_set turns add into PUT or DELETE on me/library/<code> and returns only the data,
  // dropping the meta of the DELETE reply.
  site.on("PUT", "me/library/abc1", Reply::ok(Json{{"added", true}}));
  site.on("DELETE", "me/library/abc1", Reply::ok(Json{{"added", false}}, Json{{"x", 1}}));
  EXPECT_EQ(value(app.call("library_set", Json{{"code", "abc1"}, {"add", true}})), (Json{{"added", true}}));
  EXPECT_EQ(site.last()->method, "PUT");
  EXPECT_EQ(site.last()->body, "{}");
  EXPECT_EQ(value(app.call("library_set", Json{{"code", "abc1"}, {"add", false}})), (Json{{"added", false}}));
  EXPECT_EQ(site.last()->method, "DELETE");

  const auto before = site.count();
  // Codes are checked before any request: a three-character code, a space inside or in front, a
  // path with .. and an escape are each refused with the same message.
  for (const char* code : {"abc", "ab c1", "abc1/../../auth/logout", " abc1", "abcd%2e"}) {
    EXPECT_EQ(rejection(app.call("library_set", Json{{"code", code}, {"add", true}})),
              (Json{{"code", "bad_request"}, {"message", "Code projet invalide."}}))
        << code;
  }
  EXPECT_EQ(site.count(), before);
}

}  // namespace
