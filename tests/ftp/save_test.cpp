// ftp_save and ftp_delete: what reaches "settings.json", what reaches the
// credential store, and what the settings view shows.

#include <cstdlib>

#include "orbel/core/secrets.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/install/ftp_client.hpp"
#include "orbel/install/ftp_deploy.hpp"
#include "orbel/install/ftp_servers.hpp"
#include "orbel/install/server_cfg.hpp"
#include "sandbox.hpp"

// libsecret leaks a few bytes inside GIO; GLib has no frame pointers, so the
// suppression needs full unwinding to see the caller.
extern "C" const char* __lsan_default_suppressions() { return "leak:secret_password_searchv_sync\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

using ftp_test::Json;
using orbel::testing::read_bytes;
using orbel::testing::write_bytes;
namespace p = orbel::platform;

class FtpSave : public ftp_test::Sandbox {
 protected:
  // Reloads the settings from disk and converts them back to JSON, so the keys are checked as
  // written; an unknown id gives a null Json, which then fails every expected comparison.
  Json stored(const std::string& id) {
    const Json all = orbel::settings_to_json(orbel::load_settings());
    for (const auto& s : all["ftp_servers"]) {
      if (s["id"] == id) return s;
    }
    return Json();
  }
  // An empty optional means no password is stored under "ftp-" + id.
  std::optional<std::string> secret(const std::string& id) { return orbel::read_secret("ftp-" + id); }
  std::string settings_text() { return read_bytes(app.data() / "settings.json"); }
};

TEST_F(FtpSave, FieldsAreStoredAsTheUserMeantThem) {
  struct Case {
    const char* what;
    Json server;
    Json expect;  // the stored keys that matter
  };
  // One character over the 60-character limit.
  const std::string name61(61, 'n');
  // Each case saves a new server without an id. In "characters, not bytes", 59 n plus two é make
  // 61 characters but 63 bytes, and cutting to 60 characters keeps one whole é.
  const std::vector<Case> cases = {
      {"blanks around the host; no name gives the host; defaults",
       {{"host", "  ftp.example.net \t"}},
       {{"name", "ftp.example.net"},
        {"host", "ftp.example.net"},
        {"port", 21},
        {"user", ""},
        {"remote_dir", "/resources"},
        {"server_cfg", ""},
        {"secure", false}}},
      {"an IPv6 address keeps its brackets", {{"host", "[2001:db8::7]"}}, {{"host", "[2001:db8::7]"}}},
      {"port 0 gives 1", {{"host", "h"}, {"port", 0}}, {{"port", 1}}},
      {"a port above 65535 gives 65535", {{"host", "h"}, {"port", 70000}}, {{"port", 65535}}},
      {"a fraction gives 21", {{"host", "h"}, {"port", 2121.5}}, {{"port", 21}}},
      {"a text gives 21", {{"host", "h"}, {"port", "2121"}}, {{"port", 21}}},
      {"a negative port gives 21", {{"host", "h"}, {"port", -5}}, {{"port", 21}}},
      {"an empty folder stays empty", {{"host", "h"}, {"remote_dir", ""}}, {{"remote_dir", ""}}},
      {"a folder is trimmed", {{"host", "h"}, {"remote_dir", " /srv/res/ "}}, {{"remote_dir", "/srv/res/"}}},
      {"a name is cut to 60 characters", {{"host", "h"}, {"name", name61}}, {{"name", std::string(60, 'n')}}},
      {"characters, not bytes",
       {{"host", "h"}, {"name", std::string(59, 'n') + "éé"}},
       {{"name", std::string(59, 'n') + "é"}}},
      {"everything given",
       {{"host", "h"},
        {"name", " Srv "},
        {"user", " bob "},
        {"server_cfg", " /server.cfg "},
        {"secure", true},
        {"port", 990}},
       {{"name", "Srv"}, {"user", "bob"}, {"server_cfg", "/server.cfg"}, {"secure", true}, {"port", 990}}},
      {"secure must be a boolean", {{"host", "h"}, {"secure", "yes"}}, {{"secure", false}}},
  };
  // All cases share one application, so entries pile up; only the keys listed in expect are
  // compared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = saved_id(c.server);
    const Json got = stored(id);
    for (const auto& [key, value] : c.expect.items()) EXPECT_EQ(got[key], value) << key;
  }
}

TEST_F(FtpSave, BadHostIsRefusedAndNothingChanges) {
  // Each refused call below reuses this id and carries a password, so a refusal must leave both
  // settings.json byte for byte and the credential store untouched.
  const std::string id = saved_id({{"host", "keep.example.net"}});
  const std::string before = settings_text();
  // Covers a number instead of text, blanks only, a scheme, a path, a port suffix and spaces.
  for (const Json& host : {Json(""), Json("   "), Json("ftp://example.net"), Json("example.net/dir"), Json(42),
                           Json("pas un hôte valide!!"), Json("a b"), Json("ftp.example.net:2121")}) {
    SCOPED_TRACE(host.dump());
    auto r = app.call("ftp_save", Json{{"server", {{"id", id}, {"host", host}, {"password", "x"}}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error()["code"], "bad_request");
    // Only the start of the message is fixed; the example that follows is not checked.
    EXPECT_TRUE(r.error()["message"].get<std::string>().starts_with("Adresse du serveur invalide (ex. "));
  }
  EXPECT_EQ(settings_text(), before);
  EXPECT_FALSE(secret(id));
  // Not an object at all: no host either.
  EXPECT_EQ(code_of(app.call("ftp_save", Json{{"server", "ftp.example.net"}})), "bad_request");
}

// What a user may type as the server's address: only what can be looked up
// or connected to is saved.
TEST(FtpHost, NamesAndAddressesThatCanBeReached) {
  struct Case {
    const char* host;
    bool valid;
  };
  // Each case is checked alone, with no application involved.
  const Case cases[] = {
      {"ftp.example.net", true},
      {"FTP.Example.NET", true},
      {"localhost", true},
      {"h", true},
      {"srv-01.host.example", true},
      {"ftp.example.net.", true},  // the root's dot
      {"ftp.hébergeur.fr", true},  // an international name
      {"192.0.2.7", true},
      {"2001:db8::7", true},
      {"[2001:db8::7]", true},
      {"::1", true},
      {"pas un hôte valide!!", false},
      {"a b", false},
      {"ftp.example.net:2121", false},  // the port has its own field
      {"ftp://example.net", false},
      {"example.net/dir", false},
      {"under_score.example", false},
      {"-dash.example", false},
      {"dash-.example", false},
      {"double..dot", false},
      {".example", false},
      {"1.2.3", false},  // digits only: an address, and a broken one
      {"256.1.1.1", false},
      {"host.123", false},
      {"[192.0.2.7]", false},
      {"[2001:db8::7", false},
      {"2001:db8:::7", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(orbel::valid_ftp_host(c.host), c.valid) << c.host;
  // 63 characters is the longest label accepted; one more is refused.
  EXPECT_TRUE(orbel::valid_ftp_host(std::string(63, 'a') + ".example"));
  EXPECT_FALSE(orbel::valid_ftp_host(std::string(64, 'a') + ".example")) << "a label of 64 characters";
  // The length of 3 keeps the NUL inside the string; a plain char pointer would stop at it.
  EXPECT_FALSE(orbel::valid_ftp_host(std::string("a\0b", 3))) << "a NUL inside";
}

TEST_F(FtpSave, NewIdsAreMillisecondStampsAndNeverCollide) {
  // Taken before any save, so every new id, read as milliseconds since the epoch, must be at least
  // this value.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  std::set<std::string> ids;
  // Five saves in a tight loop can fall within one millisecond, yet each must get its own id; an
  // empty id counts as a new entry.
  for (int i = 0; i < 5; ++i) ids.insert(saved_id({{"host", "h" + std::to_string(i)}, {"id", ""}}));
  EXPECT_EQ(ids.size(), 5u) << "servers added within one millisecond keep their own entries";
  for (const auto& id : ids) {
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
    EXPECT_GE(std::stoll(id), before);
  }
  EXPECT_EQ(orbel::load_settings().ftp_servers.size(), 5u);
}

TEST_F(FtpSave, EditingReplacesTheEntryAndMovesItToTheEnd) {
  const std::string a = saved_id({{"host", "a"}, {"id", "first"}});
  saved_id({{"host", "b"}, {"id", "second"}});
  // Saving under an existing id returns that same id, and the entry is taken out and appended, so
  // the order becomes "second" then "first".
  EXPECT_EQ(saved_id({{"host", "a2"}, {"id", a}}), a);
  const auto servers = orbel::load_settings().ftp_servers;
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].id, "second");
  EXPECT_EQ(servers[1].id, "first");
  EXPECT_EQ(servers[1].host, "a2");
}

TEST_F(FtpSave, PasswordGoesToTheCredentialStoreOnly) {
  // Holds the UTF-8 bytes of é and blanks at both ends; the store must return it byte for byte.
  const std::string password = "  s3cr\xC3\xA9t w0rd  ";  // blanks count, nothing is trimmed
  const std::string id = saved_id({{"host", "h"}, {"password", password}});
  EXPECT_EQ(secret(id), password);
  // Neither the password's text nor a "password" key may appear in settings.json.
  EXPECT_EQ(settings_text().find("s3cr"), std::string::npos);
  EXPECT_EQ(settings_text().find("password"), std::string::npos);

  // An edit without a password, or with an empty one, keeps the stored one.
  saved_id({{"host", "h"}, {"id", id}});
  saved_id({{"host", "h"}, {"id", id}, {"password", ""}});
  // A non-string password is ignored just like a missing or empty one.
  saved_id({{"host", "h"}, {"id", id}, {"password", 5}});
  EXPECT_EQ(secret(id), password);
  saved_id({{"host", "h"}, {"id", id}, {"password", "new"}});
  EXPECT_EQ(secret(id), "new");

  // The view tells there is one, and never what it is.
  auto view = app.call("settings_get", Json::object());
  ASSERT_TRUE(view);
  ASSERT_EQ((*view)["ftp_servers"].size(), 1u);
  EXPECT_EQ((*view)["ftp_servers"][0]["has_password"], true);
  // Looks for a JSON string ending in new, which is how the password would appear if it were
  // exposed.
  EXPECT_EQ(view->dump().find("new\""), std::string::npos);
}

TEST_F(FtpSave, DeleteRemovesTheEntryAndItsPassword) {
  const std::string id = saved_id({{"host", "h"}, {"password", "pw"}});
  const std::string other = saved_id({{"host", "o"}, {"id", "other"}, {"password", "keep"}});
  auto r = app.call("ftp_delete", Json{{"id", id}});
  ASSERT_TRUE(r);
  // A successful delete answers with null.
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(stored(id), Json());
  EXPECT_FALSE(secret(id));
  // Deleting one entry leaves the other entry's secret in place.
  EXPECT_EQ(secret(other), "keep");
  // An unknown id is no error.
  EXPECT_TRUE(app.call("ftp_delete", Json{{"id", "nobody"}}));
  // The unknown id removed nothing, so only "other" remains.
  EXPECT_EQ(orbel::load_settings().ftp_servers.size(), 1u);
}

// A store that cannot be written: the password has nowhere to go.
class BrokenStore : public p::CredentialStore {
 public:
  // Reads report that nothing is stored and removals succeed; only writes fail, with the text
  // "locked".
  std::expected<std::optional<std::string>, p::CredentialError> read(std::string_view, std::string_view) override {
    return std::optional<std::string>();
  }
  std::expected<void, p::CredentialError> write(std::string_view, std::string_view, std::string_view) override {
    return std::unexpected(p::CredentialError{"locked"});
  }
  std::expected<void, p::CredentialError> remove(std::string_view, std::string_view) override { return {}; }
};

TEST_F(FtpSave, UnwritableCredentialStoreChangesNothing) {
  saved_id({{"host", "h"}, {"id", "one"}});
  const std::string before = settings_text();
  // The calls that follow use this broken store.
  p::set_credential_store(std::make_shared<BrokenStore>());
  auto r = app.call("ftp_save", Json{{"server", {{"host", "other"}, {"id", "two"}, {"password", "pw"}}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()["code"], "vault");
  // The store's own error text comes after the fixed prefix.
  EXPECT_EQ(r.error()["message"], "Coffre Windows indisponible : locked");
  // The failed write also keeps the new entry out of settings.json.
  EXPECT_EQ(settings_text(), before);
  // Without a password the store is not needed.
  EXPECT_TRUE(app.call("ftp_save", Json{{"server", {{"host", "other"}, {"id", "two"}}}}));
}

TEST_F(FtpSave, FindGivesTheServerAndItsPassword) {
  saved_id({{"host", "a"}, {"id", "with"}, {"password", "pw"}});
  saved_id({{"host", "b"}, {"id", "without"}});
  // A stored secret comes back with the server; a server without one gets an empty password, not
  // an error.
  auto with = orbel::find_ftp_server("with");
  ASSERT_TRUE(with);
  EXPECT_EQ(with->server.host, "a");
  EXPECT_EQ(with->password, "pw");
  auto without = orbel::find_ftp_server("without");
  ASSERT_TRUE(without);
  EXPECT_EQ(without->password, "");
  // Ids are compared case by case: "With" does not match "with".
  auto none = orbel::find_ftp_server("With");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, "not_found");
  EXPECT_EQ(none.error().message, "Serveur FTP inconnu.");
}

// Under scripts/test-env the desktop keyring is there: the password must land
// in it, under the entry the settings view looks at.
TEST_F(FtpSave, PasswordReachesTheRealKeyring) {
  if (std::getenv("ORBEL_TEST_KEYRING") == nullptr) GTEST_SKIP() << "no keyring outside scripts/test-env";
  p::set_credential_store(p::make_secret_service_credential_store());
  // The process id keeps entries from separate runs apart in the shared keyring.
  const std::string id = "keyring-" + std::to_string(::getpid());
  saved_id({{"host", "h"}, {"id", id}, {"password", "from the keyring"}});
  // The raw entry is read under the service name and account "secret-ftp-" + id, which ties the
  // helper's "ftp-" key to the name the settings view uses.
  auto raw = p::credential_store().read("Orbel Launcher", "secret-ftp-" + id);
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, std::optional<std::string>("from the keyring"));
  EXPECT_EQ(settings_text().find("from the keyring"), std::string::npos);
  ASSERT_TRUE(app.call("ftp_delete", Json{{"id", id}}));
  raw = p::credential_store().read("Orbel Launcher", "secret-ftp-" + id);
  ASSERT_TRUE(raw);
  // After the delete the read still succeeds but holds no value.
  EXPECT_FALSE(raw->has_value());
}

TEST(FtpPaths, RemoteBaseFolder) {
  // Trailing slashes collapse, a missing leading slash is added, an empty or root folder gives
  // "/[orbel]", and "[orbel]" always ends the path.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/resources", "/resources/[orbel]"},
      {"/resources/", "/resources/[orbel]"},
      {"resources", "/resources/[orbel]"},
      {"/resources///", "/resources/[orbel]"},
      {"", "/[orbel]"},
      {"/", "/[orbel]"},
      {"a/b", "/a/b/[orbel]"},
  };
  for (const auto& [dir, base] : cases) EXPECT_EQ(orbel::ftp_remote_base(dir), base) << dir;
}

TEST(FtpPaths, EnsureLinesAreAddedOnlyWhenMissing) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> resources;
    std::string expect;
    std::vector<std::string> added;
  };
  // A match is exactly "ensure <name>" with one space and the same letter case; blanks and a
  // carriage return around the line are ignored, and commented lines do not match. Missing lines
  // are appended after a "\r\n" separator, each ending in "\r\n", so "start mymod\n" becomes
  // "start mymod\n\r\nensure mymod\r\n". A name listed twice gets one line, and the original bytes
  // are kept unchanged.
  const std::vector<Case> cases = {
      {"blanks around and a carriage return still count",
       "ensure other\n   ensure mymod \t\r\nx",
       {"mymod"},
       "ensure other\n   ensure mymod \t\r\nx",
       {}},
      {"start does not count", "start mymod\n", {"mymod"}, "start mymod\n\r\nensure mymod\r\n", {"ensure mymod"}},
      {"two blanks do not count", "ensure  mymod", {"mymod"}, "ensure  mymod\r\nensure mymod\r\n", {"ensure mymod"}},
      {"letter case counts", "ensure MyMod", {"mymod"}, "ensure MyMod\r\nensure mymod\r\n", {"ensure mymod"}},
      {"a commented line does not count",
       "# ensure mymod",
       {"mymod"},
       "# ensure mymod\r\nensure mymod\r\n",
       {"ensure mymod"}},
      {"nothing at all", "", {"a", "b"}, "\r\nensure a\r\nensure b\r\n", {"ensure a", "ensure b"}},
      {"a name listed twice gets one line", "", {"a", "a"}, "\r\nensure a\r\n", {"ensure a"}},
      {"bytes that are not UTF-8 stay as they are",
       "# caf\xE9\nensure a\n",
       {"a", "b"},
       "# caf\xE9\nensure a\n\r\nensure b\r\n",
       {"ensure b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // added lists only the lines that were appended, in order, without line endings.
    auto got = orbel::add_ensure_lines(c.content, c.resources);
    EXPECT_EQ(got.content, c.expect);
    EXPECT_EQ(got.added, c.added);
  }
}

}  // namespace
