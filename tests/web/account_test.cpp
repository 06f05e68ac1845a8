// Signing in by password and by device code, signing out, and the session's
// status, with the token in the credential store and the user in the settings.

#include <gtest/gtest.h>

#include "orbel/platform/opener.hpp"
#include "orbel/web/account.hpp"
#include "web_fixture.hpp"

using orbel::Json;
using orbel::testing::Reply;

namespace {

// Fixture over WebTest that fixes the computer name the device label is built from and installs a
// recording opener, so tests can check which addresses a sign-in tried to open without launching a
// browser.
class Account : public orbel::testing::WebTest {
 protected:
  // COMPUTERNAME is set before any call, so every request body in this fixture carries the label
  // "Orbel Launcher — DESK".
  void SetUp() override {
    WebTest::SetUp();
    ::setenv("COMPUTERNAME", "DESK", 1);
    // A fresh recording opener per test, installed globally, so calls() holds only what the
    // current test opened.
    opener = orbel::platform::make_recording_opener();
    orbel::platform::set_opener(opener);
  }
  // COMPUTERNAME is unset, not restored, before the base fixture tears down, so the fixed name
  // does not reach later tests.
  void TearDown() override {
    ::unsetenv("COMPUTERNAME");
    WebTest::TearDown();
  }
  // Reads the user back through load_settings rather than app state, so assertions check what was
  // persisted.
  static std::optional<Json> stored_user() { return orbel::load_settings().user; }
  // Writes a user straight into the settings; the ASSERT_TRUE inside this void helper ends only
  // the helper on failure, not the calling test.
  static void set_user(const Json& user) {
    auto s = orbel::load_settings();
    s.user = user;
    ASSERT_TRUE(orbel::save_settings(s));
  }

  // Returns the recorded targets in call order and flags any recorded call that was not a URL
  // open; a failed open is still recorded, as OnlyWebAddressesAreOpened counts it.
  std::vector<std::string> opened() const {
    std::vector<std::string> urls;
    for (const auto& c : opener->calls()) {
      EXPECT_EQ(c.kind, orbel::platform::RecordingOpener::Kind::Url);
      urls.push_back(c.target);
    }
    return urls;
  }

  std::shared_ptr<orbel::platform::RecordingOpener> opener;
};

// Shared user payload; compared as Json values, so key order in a reply does not matter.
const Json kUser = Json{{"id", 4}, {"name", "Ana"}};

// The email is trimmed of Unicode white space at both ends (space, no-break space, ideographic
// space, newline), the password is sent untouched with its spaces, and the device label is added
// to the body.
TEST_F(Account, LoginStoresTokenAndUser) {
  site.on("POST", "auth/login", Reply::ok(Json{{"token", "T1"}, {"user", kUser}}));
  auto out = app.call("auth_login", Json{{"email", " \u00A0a@b.c\u3000\n"}, {"password", " p w "}});
  EXPECT_EQ(value(out), kUser);
  EXPECT_EQ(site.last()->json(),
            (Json{{"device", "Orbel Launcher — DESK"}, {"email", "a@b.c"}, {"password", " p w "}}));
  // The raw body is checked too: keys come out sorted, and the dash and other non-ASCII text are
  // written as raw UTF-8, not as escapes.
  EXPECT_EQ(site.last()->body, R"({"device":"Orbel Launcher — DESK","email":"a@b.c","password":" p w "})");
  // The token lands in the credential store and the user in the settings.
  EXPECT_EQ(orbel::load_token(), "T1");
  EXPECT_EQ(stored_user(), kUser);

  // A reply without a user signs in with a null user.
  site.on("POST", "auth/login", Reply::ok(Json{{"token", "T2"}}));
  // A reply with no user returns Json null, and the stored user is removed rather than saved as
  // null, so stored_user() is nullopt.
  EXPECT_EQ(value(app.call("auth_login", Json{{"email", "a@b.c"}, {"password", "pw"}})), Json(nullptr));
  EXPECT_EQ(orbel::load_token(), "T2");
  EXPECT_EQ(stored_user(), std::nullopt);
}

// Every failing reply must leave the earlier token and user exactly as they were.
TEST_F(Account, LoginFailuresChangeNothing) {
  set_token("old");
  set_user(kUser);
  struct Case {
    Reply reply;
    Json error;
  };
  // No token, a non-string token, or data that is not an object gives "Jeton manquant."; a string
  // token holding CR, LF, tab or DEL gives "Jeton invalide."; site errors pass their own code and
  // message through unchanged.
  const Case cases[] = {
      {Reply::ok(Json{{"user", {{"id", 9}}}}), Json{{"code", "bad_response"}, {"message", "Jeton manquant."}}},
      {Reply::ok(Json{{"token", 5}}), Json{{"code", "bad_response"}, {"message", "Jeton manquant."}}},
      {Reply::ok("T"), Json{{"code", "bad_response"}, {"message", "Jeton manquant."}}},
      // A token goes out as one header value: any control character in it
      // is refused on receipt.
      {Reply::ok(Json{{"token", "tok\r\nCookie: a=b"}}),
       Json{{"code", "bad_response"}, {"message", "Jeton invalide."}}},
      {Reply::ok(Json{{"token", "tok\n"}}), Json{{"code", "bad_response"}, {"message", "Jeton invalide."}}},
      {Reply::ok(Json{{"token", "t\tk"}}), Json{{"code", "bad_response"}, {"message", "Jeton invalide."}}},
      {Reply::ok(Json{{"token", "tok\x7F"}}), Json{{"code", "bad_response"}, {"message", "Jeton invalide."}}},
      {Reply::error(401, "invalid_credentials", "Mauvais mot de passe."),
       Json{{"code", "invalid_credentials"}, {"message", "Mauvais mot de passe."}}},
      {Reply::error(429, "too_many_attempts", "Trop d'essais."),
       Json{{"code", "too_many_attempts"}, {"message", "Trop d'essais."}}},
  };
  // The same route is rebound each round; because no case may touch the store, "old" and the user
  // must hold through all nine.
  for (const auto& c : cases) {
    site.on("POST", "auth/login", c.reply);
    EXPECT_EQ(rejection(app.call("auth_login", Json{{"email", "a@b.c"}, {"password", "x"}})), c.error);
    EXPECT_EQ(orbel::load_token(), "old");
    EXPECT_EQ(stored_user(), kUser);
  }
}

// Walks the device-code flow in order: nothing pending, start, restart, pending poll, approval
// without token, approval with token, then a spent code.
TEST_F(Account, DeviceCodeStateMachine) {
  const Json expired = Json{{"code", "expired_token"}, {"message", "Aucune connexion en cours."}};
  const Json pending = Json{{"status", "pending"}};

  // No code yet: fails without asking the site.
  EXPECT_EQ(rejection(app.call("auth_device_poll")), expired);
  // A count of 0 shows the poll is refused locally when no device code is held.
  EXPECT_EQ(site.count(), 0u);

  // on_sequence answers the two starts in turn: a full reply, then one with only a code and a
  // numeric user_code.
  site.on_sequence("POST", "auth/device",
                   {Reply::ok(Json{{"device_code", "D1"},
                                   {"user_code", "AB-12"},
                                   {"verify_url", site.origin() + "/v?c=1"},
                                   {"expires_in", 600},
                                   {"interval", 2}}),
                    Reply::ok(Json{{"device_code", "D2"}, {"user_code", 77}})});
  // Start returns only the four display fields and never the device_code, which stays in the app
  // for later polls.
  EXPECT_EQ(
      value(app.call("auth_device_start")),
      (Json{{"expires_in", 600}, {"interval", 2}, {"user_code", "AB-12"}, {"verify_url", site.origin() + "/v?c=1"}}));
  // The start body carries nothing but the device label.
  EXPECT_EQ(site.last()->json(), (Json{{"device", "Orbel Launcher — DESK"}}));
  // The verify_url is an http address on the fake site's origin, so it is opened exactly once.
  EXPECT_EQ(opened(), (std::vector<std::string>{site.origin() + "/v?c=1"}));
  // A second start replaces the code; no verify_url opens nothing.
  EXPECT_EQ(value(app.call("auth_device_start")),
            (Json{{"expires_in", nullptr}, {"interval", nullptr}, {"user_code", 77}, {"verify_url", nullptr}}));
  // The second start returns missing fields as null and user_code as it came (the number 77); with
  // no verify_url it adds no opener call, so the count stays 1.
  EXPECT_EQ(opened().size(), 1u);

  // Three polls answered in order: pending, approved without token, approved with token.
  site.on_sequence("POST", "auth/device/poll",
                   {Reply::error(400, "authorization_pending", "En attente."),
                    Reply::ok(Json{{"user", kUser}}),  // approved but no token: the code stays
                    Reply::ok(Json{{"token", "DT"}, {"user", kUser}})});
  // authorization_pending is not an error to the caller: it becomes {"status":"pending"} and the
  // code is kept.
  EXPECT_EQ(value(app.call("auth_device_poll")), pending);
  // D2 from the second start is polled, showing the restart replaced D1.
  EXPECT_EQ(site.last()->json(), (Json{{"device_code", "D2"}}));
  // An approval without a token fails like a login without one, but the code is kept so the next
  // poll goes out again; the window is not raised.
  EXPECT_EQ(rejection(app.call("auth_device_poll")), (Json{{"code", "bad_response"}, {"message", "Jeton manquant."}}));
  EXPECT_EQ(app.window.raised(), 0);
  // With a token, the poll stores token and user, reports approved with the user, and raises the
  // window once.
  EXPECT_EQ(value(app.call("auth_device_poll")), (Json{{"status", "approved"}, {"user", kUser}}));
  EXPECT_EQ(site.last()->json(), (Json{{"device_code", "D2"}}));
  EXPECT_EQ(orbel::load_token(), "DT");
  EXPECT_EQ(stored_user(), kUser);
  EXPECT_EQ(app.window.raised(), 1);
  // Approved: the code is spent.
  const auto polls = site.requests_to("POST", "auth/device/poll").size();
  // After approval the code is cleared, so this poll fails locally and the request count to the
  // poll route does not move.
  EXPECT_EQ(rejection(app.call("auth_device_poll")), expired);
  EXPECT_EQ(site.requests_to("POST", "auth/device/poll").size(), polls);
}

// Any poll error other than authorization_pending ends the flow, as does cancel; a failed start
// keeps the code already pending.
TEST_F(Account, DeviceCodeEndsOnOtherErrorsAndOnCancel) {
  const Json expired = Json{{"code", "expired_token"}, {"message", "Aucune connexion en cours."}};
  site.on("POST", "auth/device", Reply::ok(Json{{"device_code", "D1"}}));
  site.on("POST", "auth/device/poll", Reply::error(400, "access_declined", "Refusé sur le site."));

  ASSERT_TRUE(app.call("auth_device_start"));
  // access_declined is passed through once; the code is dropped with it, so the following poll
  // says expired.
  EXPECT_EQ(rejection(app.call("auth_device_poll")),
            (Json{{"code", "access_declined"}, {"message", "Refusé sur le site."}}));
  EXPECT_EQ(rejection(app.call("auth_device_poll")), expired);

  ASSERT_TRUE(app.call("auth_device_start"));
  // Cancel returns null whether or not something is pending, so a second cancel is harmless.
  EXPECT_EQ(value(app.call("auth_device_cancel")), Json(nullptr));
  EXPECT_EQ(value(app.call("auth_device_cancel")), Json(nullptr));
  const auto before = site.count();
  EXPECT_EQ(rejection(app.call("auth_device_poll")), expired);
  // The unchanged count shows the expired answer after cancel is given without a request.
  EXPECT_EQ(site.count(), before);

  // A start answered without a code keeps whatever was pending.
  ASSERT_TRUE(app.call("auth_device_start"));
  // A non-string device_code is rejected with "Code manquant.", and D1 from the start just before
  // stays pending, as the next poll's body shows.
  site.on("POST", "auth/device", Reply::ok(Json{{"device_code", 12}}));
  EXPECT_EQ(rejection(app.call("auth_device_start")), (Json{{"code", "bad_response"}, {"message", "Code manquant."}}));
  site.on("POST", "auth/device/poll", Reply::error(400, "authorization_pending", "En attente."));
  EXPECT_EQ(value(app.call("auth_device_poll")), (Json{{"status", "pending"}}));
  EXPECT_EQ(site.last()->json(), (Json{{"device_code", "D1"}}));
}

TEST_F(Account, OnlyWebAddressesAreOpened) {
  for (const char* url :
       {"javascript:alert(1)", "file:///etc/passwd", "zediverarevov://login", "/relative", "ms-settings:", "http://"}) {
    site.on("POST", "auth/device", Reply::ok(Json{{"device_code", "D"}, {"verify_url", url}}));
    auto out = value(app.call("auth_device_start"));
    // The page still receives the address unchanged; only the opener is held back.
    EXPECT_EQ(out["verify_url"], Json(url));
  }
  site.on("POST", "auth/device", Reply::ok(Json{{"device_code", "D"}, {"verify_url", "HTTPS://Site.example/device"}}));
  ASSERT_TRUE(app.call("auth_device_start"));
  // opened() holds only this one address, so none of the six before reached the opener.
  EXPECT_EQ(opened(), (std::vector<std::string>{"https://site.example/device"}));

  // No browser to open it: the sign-in goes on, the page shows the code.
  opener->fail_with("no browser");
  // With the opener failing, the open is still attempted and recorded (count 2), yet start
  // succeeds and returns the user code for the page to show.
  site.on("POST", "auth/device",
          Reply::ok(Json{{"device_code", "D9"}, {"user_code", "X"}, {"verify_url", "http://h/"}}));
  EXPECT_EQ(value(app.call("auth_device_start"))["user_code"], Json("X"));
  EXPECT_EQ(opened().size(), 2u);
  site.on("POST", "auth/device/poll", Reply::error(400, "authorization_pending", "En attente."));
  // The poll result is ignored; the body shows that D9 was kept despite the failed open.
  app.call("auth_device_poll");
  EXPECT_EQ(site.last()->json(), (Json{{"device_code", "D9"}}));
}

// Sign-out always clears token and user, whether there is a token and whether the site answers.
TEST_F(Account, Logout) {
  // Without a token nothing is sent, and the user is cleared.
  set_user(kUser);
  // With no token no request goes out, but the stored user is still removed.
  EXPECT_EQ(value(app.call("auth_logout")), Json(nullptr));
  EXPECT_EQ(site.count(), 0u);
  EXPECT_EQ(stored_user(), std::nullopt);

  set_token("T");
  set_user(kUser);
  site.on("POST", "auth/logout", Reply::ok());
  EXPECT_EQ(value(app.call("auth_logout")), Json(nullptr));
  // With a token, logout posts an empty JSON object with the bearer header, then deletes the
  // token.
  EXPECT_EQ(site.last()->header("authorization"), "Bearer T");
  EXPECT_EQ(site.last()->body, "{}");
  EXPECT_FALSE(orbel::load_token());
  EXPECT_EQ(stored_user(), std::nullopt);

  // The site cannot be reached: signed out all the same.
  set_token("T");
  set_user(kUser);
  // Nothing listens on loopback port 1, so the request fails; that failure is swallowed and the
  // local sign-out still happens.
  app.state.api.base = "http://127.0.0.1:1/api/launcher/v1/";
  EXPECT_EQ(value(app.call("auth_logout")), Json(nullptr));
  EXPECT_FALSE(orbel::load_token());
  EXPECT_EQ(stored_user(), std::nullopt);
}

// auth_status decides from the stored token: with none it answers logged_in false without a
// request; with one it fetches "me".
TEST_F(Account, Status) {
  EXPECT_EQ(value(app.call("auth_status")), (Json{{"logged_in", false}}));
  EXPECT_EQ(site.count(), 0u);

  set_token("T");
  set_user(Json{{"name", "old"}});
  site.on("GET", "me", Reply::ok(kUser));
  // A successful "me" refreshes the stored user, replacing {"name":"old"}.
  EXPECT_EQ(value(app.call("auth_status")), (Json{{"logged_in", true}, {"online", true}, {"user", kUser}}));
  EXPECT_EQ(stored_user(), kUser);

  // Unreachable: still signed in, shown from the settings.
  site.on("GET", "me", Reply::error(500, "oops", "Panne."));
  // A 500 and a refused connection both count as offline: still signed in, with the user taken
  // from the settings.
  EXPECT_EQ(value(app.call("auth_status")), (Json{{"logged_in", true}, {"online", false}, {"user", kUser}}));
  auto saved_base = app.state.api.base;
  app.state.api.base = "http://127.0.0.1:1/api/launcher/v1/";
  EXPECT_EQ(value(app.call("auth_status")), (Json{{"logged_in", true}, {"online", false}, {"user", kUser}}));
  // Restores the base so the next "me" reaches the fake site again.
  app.state.api.base = saved_base;

  // The site refuses the token: expired, the token goes, the user stays.
  site.on("GET", "me", Reply::error(401, "unauthorized", "Session expirée."));
  // A 401 reports expired once and deletes the token but keeps the user; the next status has no
  // token, so it no longer says expired.
  EXPECT_EQ(value(app.call("auth_status")), (Json{{"expired", true}, {"logged_in", false}}));
  EXPECT_FALSE(orbel::load_token());
  EXPECT_EQ(stored_user(), kUser);
  EXPECT_EQ(value(app.call("auth_status")), (Json{{"logged_in", false}}));
}

TEST(UnicodeTrim, EndsOnly) {
  // Only white space at the two ends goes (tab, em space, space, no-break space, medium
  // mathematical space); the inner space of "a b" stays.
  EXPECT_EQ(orbel::trim_unicode_space("\t\u2003 a b \u00A0\u205F"), "a b");
  EXPECT_EQ(orbel::trim_unicode_space("\u200Ba\u200B"), "\u200Ba\u200B");  // zero-width space is not white space
  // Nothing but white space trims to an empty string.
  EXPECT_EQ(orbel::trim_unicode_space("   "), "");
  // A byte that is not valid UTF-8 stays in place and does not stop the trailing space from being
  // trimmed.
  EXPECT_EQ(orbel::trim_unicode_space("a\xFF "), "a\xFF");
}

}  // namespace
