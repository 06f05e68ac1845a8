// One request to the web API as it leaves (address, language, token, body)
// and how its answer or its failure becomes data or a CommandError.

#include <gtest/gtest.h>

#include "hostile_site.hpp"
#include "web_fixture.hpp"

using orbel::Json;
using orbel::testing::closed_port;
using orbel::testing::FakeSite;
using orbel::testing::Reply;

namespace {

// Plain fixture: the WebTest's app, site, token and language helpers are all these tests need.
class Api : public orbel::testing::WebTest {};

TEST_F(Api, RequestAsSent) {
  set_lang("fr");
  set_token("tok-1");
  // The reply gives both data and meta; dump() prints keys sorted, so data's b,a comes back as
  // a,b.
  site.on("POST", "studio/x", Reply::ok(Json{{"b", 1}, {"a", 2}}, Json{{"page", 1}}));

  Json body = Json::object();
  body["z"] = 1;
  body["a"] = Json{{"y", 2}, {"x", "é"}};
  // The leading "//" is dropped so the path joins the base once; extra parameters follow the
  // path's own "?name=a" form-encoded: space as "+", "é" as %C3%A9, "&" as %26, an empty value as
  // "empty=", with lang last.
  auto reply = orbel::api_request("POST", app.state.api, "//studio/x?name=a", {{"b c", "é&"}, {"empty", ""}}, body);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->data.dump(), R"({"a":2,"b":1})");
  EXPECT_EQ(reply->meta.dump(), R"({"page":1})");

  const auto sent = site.last();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "POST");
  EXPECT_EQ(sent->target, "/api/launcher/v1/studio/x?name=a&b+c=%C3%A9%26&empty=&lang=fr");
  EXPECT_EQ(sent->header("accept"), "application/json");
  EXPECT_EQ(sent->header("authorization"), "Bearer tok-1");
  EXPECT_EQ(sent->header("content-type"), "application/json");
  EXPECT_EQ(sent->header("user-agent"), "ZedivErarevov/0.8.3 (linux)");
  // The body is serialized with sorted keys at every level and "é" as raw UTF-8.
  EXPECT_EQ(sent->body, R"({"a":{"x":"é","y":2},"z":1})");
}

TEST_F(Api, WithoutBodyTokenOrLanguage) {
  set_token("");  // an empty stored token counts as none
  site.on("GET", "me", Reply::ok());
  auto reply = orbel::api_get_json(app.state.api, "/me");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->data.is_null());
  EXPECT_TRUE(reply->meta.is_null());
  const auto sent = site.last();
  EXPECT_EQ(sent->method, "GET");
  // lang= is sent even with no language set, with an empty value.
  EXPECT_EQ(sent->target, "/api/launcher/v1/me?lang=");
  // No token means no authorization header, and no body means no content-type.
  EXPECT_FALSE(sent->header("authorization"));
  EXPECT_FALSE(sent->header("content-type"));
  EXPECT_TRUE(sent->body.empty());

  // A stored token that would break the header line is never sent.
  for (const char* bad : {"tok\r\nCookie: a=b", "tok\n", "t\x01k", "tok\x7F"}) {
    // Each bad token is left out of the headers; the request still succeeds, and the CR LF does
    // not produce a Cookie header.
    set_token(bad);
    ASSERT_TRUE(orbel::api_get_json(app.state.api, "me"));
    EXPECT_FALSE(site.last()->header("authorization")) << bad;
    EXPECT_FALSE(site.last()->header("cookie")) << bad;
  }

  // The language and the token are read again for every request.
  set_lang("de");
  // Language and token are read at each request, not held in the client, so both changes show on
  // the next call.
  set_token("t2");
  site.on("DELETE", "me", Reply::ok());
  // nullopt as the body sends a request with no body.
  ASSERT_TRUE(orbel::api_call("DELETE", app.state.api, "me", std::nullopt));
  EXPECT_EQ(site.last()->target, "/api/launcher/v1/me?lang=de");
  EXPECT_EQ(site.last()->header("authorization"), "Bearer t2");
}

TEST_F(Api, AnswersBecomeDataOrErrors) {
  struct Case {
    const char* name;
    Reply reply;
    const char* code;     // nullptr: success
    const char* message;  // or the data on success
    // Only a 401 read as an expired session removes the token.
    bool token_kept;
  };
  // Valid JSON whose white space takes it past the bound once decoded (the
  // site sends it gzip-encoded).
  std::string oversized = R"({"ok":true,"data":1})";
  // kMaxAnswerBody spaces after the 20-byte object puts the decoded body just over the bound, so
  // it is refused although it is valid JSON.
  oversized.append(orbel::kMaxAnswerBody, ' ');
  // "ok" as the boolean true is success at any status, missing data giving null; any other ok or
  // top-level shape is api_error; a body that is not JSON is bad_response naming the status; error
  // code and message each fall back separately when not strings; a 401 with JSON becomes
  // unauthorized and drops the token unless its code is invalid_credentials; any byte after the
  // value is refused.
  const Case cases[] = {
      {"ok true without data", Reply::json(Json{{"ok", true}}), nullptr, "null", true},
      {"ok true at 500", Reply::json(Json{{"ok", true}, {"data", 1}}, 500), nullptr, "1", true},
      {"ok true at 401", Reply::json(Json{{"ok", true}, {"data", "x"}}, 401), nullptr, "\"x\"", true},
      {"ok as a string", Reply::json(Json{{"ok", "true"}, {"data", 1}}), "api_error", "Erreur de l'API.", true},
      {"not an object", Reply::json(Json::array({1})), "api_error", "Erreur de l'API.", true},
      {"html page", Reply::text(200, "<html>oops</html>"), "bad_response",
       "Le site a répondu de façon inattendue (HTTP 200).", true},
      {"502 empty", Reply::text(502, ""), "bad_response", "Le site a répondu de façon inattendue (HTTP 502).", true},
      {"site error", Reply::error(409, "already_owned", "Déjà dans ta bibliothèque."), "already_owned",
       "Déjà dans ta bibliothèque.", true},
      {"code only", Reply::json(Json{{"ok", false}, {"error", {{"code", "forbidden"}}}}, 403), "forbidden",
       "Erreur de l'API.", true},
      {"message only, not strings kept apart",
       Reply::json(Json{{"ok", false}, {"error", {{"code", 5}, {"message", ""}}}}, 400), "api_error", "", true},
      {"401 wrong password", Reply::error(401, "invalid_credentials", "Mot de passe incorrect."), "invalid_credentials",
       "Mot de passe incorrect.", true},
      {"401 without error object", Reply::json(Json{{"ok", false}}, 401), "unauthorized",
       "Ta session a expiré : reconnecte-toi.", false},
      {"401 other code", Reply::error(401, "token_revoked", "Révoqué."), "unauthorized",
       "Ta session a expiré : reconnecte-toi.", false},
      {"401 not JSON", Reply::text(401, "denied"), "bad_response", "Le site a répondu de façon inattendue (HTTP 401).",
       true},
      {"NUL and text after the value",
       Reply::text(200, std::string("{\"ok\":true,\"data\":1}\0junk", 25), "application/json"), "bad_response",
       "Le site a répondu de façon inattendue (HTTP 200).", true},
      {"text after the value", Reply::text(200, R"({"ok":true,"data":1} {})", "application/json"), "bad_response",
       "Le site a répondu de façon inattendue (HTTP 200).", true},
      {"body above the bound once decoded", Reply::text(200, std::move(oversized), "application/json"), "bad_response",
       "Le site a répondu de façon inattendue (HTTP 200).", true},
  };
  for (const auto& c : cases) {
    // The token is set again each round because the 401 cases delete it.
    set_token("tok");
    site.on("GET", "status", c.reply);
    auto reply = orbel::api_get_json(app.state.api, "status");
    if (c.code == nullptr) {
      ASSERT_TRUE(reply) << c.name << ": " << reply.error().code;
      EXPECT_EQ(reply->data.dump(), c.message) << c.name;
    } else {
      ASSERT_FALSE(reply) << c.name;
      EXPECT_EQ(reply.error().code, c.code) << c.name;
      EXPECT_EQ(reply.error().message, c.message) << c.name;
      // None of these errors carries details.
      EXPECT_FALSE(reply.error().details) << c.name;
    }
    EXPECT_EQ(orbel::load_token().has_value(), c.token_kept) << c.name;
  }
}

TEST_F(Api, BodiesThatAreNotCleanUtf8AreStillRead) {
  site.on("GET", "status",
          Reply::text(200,
                      "{\"ok\":true,\"data\":\"a\xFF"
                      "b\"}",
                      "application/json"));
  auto reply = orbel::api_get_json(app.state.api, "status");
  ASSERT_TRUE(reply);
  // An invalid byte inside a string becomes U+FFFD (EF BF BD) instead of failing the parse.
  EXPECT_EQ(reply->data.get<std::string>(),
            "a\xEF\xBF\xBD"
            "b");
}

// A refused connection and a time-out both give the same offline error; a body cut mid-way is
// "network" with the cause appended; a base with no host is an invalid address.
TEST_F(Api, TransportFailures) {
  const Json offline = Json{{"code", "offline"},
                            {"message", "Impossible de joindre le site Kavrin Interactive. Vérifie ta connexion."}};
  const auto as_json = [](const orbel::CommandError& e) { return orbel::command_error_json(e); };

  // Copies of the client let a case change its base without touching app.state.api.
  orbel::ApiClient refused = app.state.api;
  // closed_port gives a loopback port nothing listens on, so the connection is refused.
  refused.base = "http://127.0.0.1:" + std::to_string(closed_port()) + "/api/launcher/v1/";
  auto r1 = orbel::api_get_json(refused, "me");
  ASSERT_FALSE(r1);
  EXPECT_EQ(as_json(r1.error()), offline);

  // No answer within the request's time-out (shortened here): offline too.
  site.on("GET", "me", Reply::ok().after(std::chrono::seconds(10)));
  auto options = orbel::default_http_options();
  options.timeout_cap = std::chrono::milliseconds(300);
  // Building a client can fail, hence the ASSERT before use.
  auto slow_client = orbel::make_api_client(site.api_base(), options);
  ASSERT_TRUE(slow_client);
  auto r2 = orbel::api_get_json(*slow_client, "me");
  ASSERT_FALSE(r2);
  EXPECT_EQ(as_json(r2.error()), offline);

  // The connection dropped in the middle of the body: another network failure.
  site.on("GET", "status", Reply::ok(std::string(5000, 'x')).dropped_after(10));
  auto r3 = orbel::api_get_json(app.state.api, "status");
  ASSERT_FALSE(r3);
  EXPECT_EQ(r3.error().code, "network");
  EXPECT_TRUE(r3.error().message.starts_with("Erreur réseau : ")) << r3.error().message;

  // ORBLN_API_BASE="" gives the base "/", which is no address.
  orbel::ApiClient empty = app.state.api;
  empty.base = "/";
  auto r4 = orbel::api_get_json(empty, "me");
  ASSERT_FALSE(r4);
  EXPECT_EQ(as_json(r4.error()), (Json{{"code", "network"}, {"message", "Erreur réseau : adresse invalide"}}));
}

// COMPUTERNAME comes first, then HOSTNAME, then "PC"; an empty COMPUTERNAME is used as it is,
// leaving the label ending in the dash and a space, while "\xFF", not valid UTF-8, is passed over
// for HOSTNAME.
TEST(DeviceName, FromTheComputersName) {
  struct Case {
    const char* computername;
    const char* hostname;
    const char* label;
  };
  const Case cases[] = {
      {"DESKTOP-1", "box", "Orbel Launcher — DESKTOP-1"},
      {nullptr, "box", "Orbel Launcher — box"},
      {"", "box", "Orbel Launcher — "},
      {"\xFF", "box", "Orbel Launcher — box"},
      {nullptr, nullptr, "Orbel Launcher — PC"},
  };
  for (const auto& c : cases) {
    // A null entry unsets the variable so the next fallback applies.
    c.computername ? ::setenv("COMPUTERNAME", c.computername, 1) : ::unsetenv("COMPUTERNAME");
    c.hostname ? ::setenv("HOSTNAME", c.hostname, 1) : ::unsetenv("HOSTNAME");
    EXPECT_EQ(orbel::device_name(), c.label);
  }
  ::unsetenv("COMPUTERNAME");
  ::unsetenv("HOSTNAME");
}

// Tokens go through a memory store first, then through a store whose every call fails.
TEST(TokenStore, SavedLoadedDeletedAndVaultErrors) {
  orbel::platform::set_credential_store(orbel::platform::make_memory_credential_store());
  EXPECT_FALSE(orbel::load_token());
  orbel::delete_token();  // nothing to delete is fine
  ASSERT_TRUE(orbel::save_token("abc"));
  EXPECT_EQ(orbel::load_token(), "abc");
  // Saving again replaces the earlier token.
  ASSERT_TRUE(orbel::save_token("def"));
  EXPECT_EQ(orbel::load_token(), "def");
  orbel::delete_token();
  EXPECT_FALSE(orbel::load_token());

  // Credential store whose read, write and remove all fail.
  class Broken final : public orbel::platform::CredentialStore {
   public:
    std::expected<std::optional<std::string>, orbel::platform::CredentialError> read(std::string_view,
                                                                                     std::string_view) override {
      return std::unexpected(orbel::platform::CredentialError{"no keyring"});
    }
    std::expected<void, orbel::platform::CredentialError> write(std::string_view, std::string_view,
                                                                std::string_view) override {
      return std::unexpected(orbel::platform::CredentialError{"locked"});
    }
    std::expected<void, orbel::platform::CredentialError> remove(std::string_view, std::string_view) override {
      return std::unexpected(orbel::platform::CredentialError{"locked"});
    }
  };
  orbel::platform::set_credential_store(std::make_shared<Broken>());
  // A read failure is seen as no token and a failed delete is ignored; only save reports, as
  // "vault" with the store's message after the French prefix.
  EXPECT_FALSE(orbel::load_token());
  orbel::delete_token();
  auto saved = orbel::save_token("x");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, "vault");
  EXPECT_EQ(saved.error().message, "Impossible d'enregistrer la session : locked");
  // Puts a working store back for the tests that follow in the same process.
  orbel::platform::set_credential_store(orbel::platform::make_memory_credential_store());
}

}  // namespace
