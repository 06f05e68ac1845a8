#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "orbel/platform/credentials.hpp"

namespace p = orbel::platform;

// libsecret's item search (used here only to look at labels) leaks a few
// bytes inside GIO. GLib has no frame pointers: full unwinding lets the
// suppression see the caller.
extern "C" const char* __lsan_default_suppressions() { return "leak:secret_password_searchv_sync\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

constexpr const char* kService = "Orbel Launcher";

// Under scripts/test-env a keyring runs and these tests must reach it; a bare
// ctest run has none and skips them.
bool keyring_or_skip() {
  if (std::getenv("ORBEL_TEST_KEYRING") != nullptr) return true;
  return false;
}

std::string unique_user(const char* what) { return std::string(what) + "-" + std::to_string(::getpid()); }

// The labels of the keyring items with these attributes, read with libsecret
// directly rather than through the code under test.
std::vector<std::string> labels_of(const std::string& service, const std::string& user) {
  // Matches items by their attributes alone, whatever their schema name.
  static const SecretSchema any = {"any",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  std::vector<std::string> out;
  GError* error = nullptr;
  GList* items = secret_password_search_sync(&any, SECRET_SEARCH_ALL, nullptr, &error, "service", service.c_str(),
                                             "user", user.c_str(), nullptr);
  if (error != nullptr) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return out;
  }
  for (GList* l = items; l != nullptr; l = l->next) {
    gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(l->data));
    out.emplace_back(label != nullptr ? label : "");
    g_free(label);
  }
  g_list_free_full(items, g_object_unref);
  return out;
}

}  // namespace

TEST(SecretService, StoreReadReplaceDelete) {
  if (!keyring_or_skip()) GTEST_SKIP() << "no keyring: run through scripts/test-env";
  auto store = p::make_secret_service_credential_store();
  const std::string user = unique_user("api-token");

  auto missing = store->read(kService, user);
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_EQ(*missing, std::nullopt);

  ASSERT_TRUE(store->write(kService, user, "first"));
  ASSERT_TRUE(store->write(kService, user, "sécret ✓ second"));
  EXPECT_EQ(**store->read(kService, user), "sécret ✓ second");
  // One item, labelled "{user}.{service}", whatever the number of writes.
  EXPECT_EQ(labels_of(kService, user), std::vector<std::string>{user + ".Orbel Launcher"});

  // Another service, or another user name, is another entry.
  EXPECT_EQ(*store->read("Other", user), std::nullopt);
  EXPECT_EQ(*store->read(kService, user + "x"), std::nullopt);

  // A second store object sees what the first one stored: it lives in the keyring.
  EXPECT_EQ(**p::make_secret_service_credential_store()->read(kService, user), "sécret ✓ second");

  ASSERT_TRUE(store->remove(kService, user));
  EXPECT_EQ(*store->read(kService, user), std::nullopt);
  EXPECT_TRUE(store->remove(kService, user)) << "removing a missing entry succeeds";
  EXPECT_TRUE(labels_of(kService, user).empty());
}

TEST(SecretService, IsTheProcessDefault) {
  if (!keyring_or_skip()) GTEST_SKIP() << "no keyring: run through scripts/test-env";
  const std::string user = unique_user("secret-ftp-1");
  ASSERT_TRUE(p::credential_store().write(kService, user, "pw"));
  EXPECT_EQ(**p::make_secret_service_credential_store()->read(kService, user), "pw");

  // A test store replaces it; references taken earlier stay usable.
  p::CredentialStore& before = p::credential_store();
  p::set_credential_store(p::make_memory_credential_store());
  EXPECT_EQ(*p::credential_store().read(kService, user), std::nullopt);
  EXPECT_EQ(**before.read(kService, user), "pw");
  ASSERT_TRUE(before.remove(kService, user));
}

TEST(SecretService, RefusesTextsD_BusCannotCarry) {
  if (!keyring_or_skip()) GTEST_SKIP() << "no keyring: run through scripts/test-env";
  auto store = p::make_secret_service_credential_store();
  const std::string user = unique_user("bad");
  EXPECT_FALSE(store->write(kService, user, std::string("a\0b", 3)));
  EXPECT_FALSE(store->write(kService, user, "\xff\xfe"));
  EXPECT_FALSE(store->read(kService, std::string("u\0v", 3)));
  EXPECT_EQ(*store->read(kService, user), std::nullopt);
}

TEST(SecretServiceDeathTest, ClearErrorWhenNoServiceAnswers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a fresh process whose session bus does not exist, every operation fails
  // with the same clear message, and nothing is stored anywhere else.
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orbel-no-bus", 1);
        auto store = p::make_secret_service_credential_store();
        auto r = store->read(kService, "api-token");
        auto w = store->write(kService, "api-token", "x");
        auto d = store->remove(kService, "api-token");
        const char* want = "Aucun trousseau de clés (Secret Service) ne répond";
        bool ok = !r && !w && !d && r.error().message.starts_with(want) && w.error().message.starts_with(want) &&
                  d.error().message.starts_with(want);
        std::fprintf(stderr, "%s\n", r ? "read succeeded" : r.error().message.c_str());
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "Aucun trousseau");
}
