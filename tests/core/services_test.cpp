/*
 * Checks the core services one at a time: how command errors become JSON, how OS errors become
 * user-facing errors, where the data folder lives and its fallback, how secrets are read from the
 * credential store, which event names are accepted, and how the API base URL comes from the
 * environment. The tests do not depend on each other. Some set process environment variables or
 * process-wide test hooks (a failing known folder, an in-memory credential store), and the
 * known-folder hook is turned back off within its test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "orbel/core/app_state.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/core/error.hpp"
#include "orbel/core/secrets.hpp"
#include "orbel/platform/credentials.hpp"
#include "orbel/platform/known_folders.hpp"

using orbel::Json;
namespace fs = std::filesystem;

// The details key shows only when details has been assigned, even to JSON null: the first dump has
// no details, and after assigning Json(nullptr) it carries "details":null.
TEST(CommandErrorJson, DetailsOnlyWhenPresent) {
  auto plain = orbel::command_error(orbel::err::io, "x");
  EXPECT_EQ(orbel::command_error_json(plain).dump(), R"({"code":"io","message":"x"})");
  plain.details = Json(nullptr);
  EXPECT_EQ(orbel::command_error_json(plain).dump(), R"({"code":"io","message":"x","details":null})");
}

// Permission denied is the only case here that gets its own code and fixed message; other errors
// keep "io" and add the system text with the errno as "(os error N)", which is 16 for a busy
// device on Linux.
TEST(IoError, PermissionDeniedAndOthers) {
  auto denied = orbel::io_error(std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(denied.code, "access_denied");
  EXPECT_EQ(denied.message,
            "Windows refuse l'écriture dans ce dossier. Lance Orbel Launcher en administrateur ou choisis un dossier "
            "accessible.");
  auto busy = orbel::io_error(std::make_error_code(std::errc::device_or_resource_busy));
  EXPECT_EQ(busy.code, "io");
  EXPECT_EQ(busy.message, "Erreur de fichier : fichier ou périphérique occupé par un autre programme (os error 16)");
  // json_error puts a fixed prefix before the parser's text.
  EXPECT_EQ(orbel::json_error("bad").message, "Réponse illisible : bad");
}

TEST(DataDir, FromLocalAppDataElsePrivateTemporaryFolder) {
  // The process id makes the folder name unique, so test runs in parallel do not share a data
  // folder.
  const fs::path root = fs::temp_directory_path() / ("orbel-data-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", root.c_str(), 1);
  // With XDG_DATA_HOME set, the LocalAppData folder resolves under it, and data_dir adds "Orbel
  // Launcher".
  EXPECT_EQ(orbel::data_dir(), root / "Orbel Launcher");
  // data_subdir creates the folder as well as naming it.
  EXPECT_TRUE(fs::is_directory(orbel::data_subdir("cache")));

  // While the known-folder lookup is forced to fail, data_dir takes the fallback. The hook is
  // cleared right after, so later calls and tests see the real folder again.
  orbel::platform::fail_known_folder_for_tests(orbel::platform::KnownFolder::LocalAppData, true);
  const fs::path fallback = orbel::data_dir();
  orbel::platform::fail_known_folder_for_tests(orbel::platform::KnownFolder::LocalAppData, false);
  EXPECT_EQ(fallback, orbel::platform::user_temp_dir() / "Orbel Launcher");
  // The fallback lies in a per-user temporary folder, not directly in the shared /tmp.
  EXPECT_NE(fallback.parent_path(), fs::path("/tmp"));
  fs::remove_all(root);
}

TEST(Secrets, EmptyAndMissingReadAsNone) {
  // Replaces the process-wide credential store with one held in memory, so the test writes to no
  // store on the machine.
  orbel::platform::set_credential_store(orbel::platform::make_memory_credential_store());
  // read_secret("ftp-1") reads the entry named "secret-ftp-1": the prefix is added by the lookup.
  auto entry = orbel::open_credential_entry("secret-ftp-1");
  ASSERT_TRUE(entry);
  EXPECT_EQ(orbel::read_secret("ftp-1"), std::nullopt);
  // A stored empty string reads the same as no entry at all.
  ASSERT_TRUE(entry->set(""));
  EXPECT_EQ(orbel::read_secret("ftp-1"), std::nullopt);
  ASSERT_TRUE(entry->set("pw"));
  EXPECT_EQ(orbel::read_secret("ftp-1"), "pw");
}

TEST(Events, NamesAreChecked) {
  struct Log : orbel::EventSink {
    std::vector<std::pair<std::string, std::string>> seen;
    void deliver(std::string_view n, const std::string& p) override { seen.emplace_back(n, p); }
  } log;
  // Only the event sink is set; emit_event needs neither state nor runtime.
  orbel::App app{nullptr, nullptr, &log, nullptr};
  EXPECT_TRUE(orbel::emit_event(app, "orbel://progress", Json{{"code", "abcd"}, {"done", 1}}));
  // A name with a space, or an empty name, is refused with false and never reaches the sink, which
  // is why only one delivery is logged.
  EXPECT_FALSE(orbel::emit_event(app, "orbel://bad name", Json(nullptr)));
  EXPECT_FALSE(orbel::emit_event(app, "", Json(nullptr)));
  ASSERT_EQ(log.seen.size(), 1u);
  // The payload reaches the sink as compact JSON text.
  EXPECT_EQ(log.seen[0].second, R"({"code":"abcd","done":1})");
}

TEST(ApiBase, FromEnvironment) {
  const std::string built_in = std::string(orbel::site_origin()) + "/api/launcher/v1/";
  struct Case {
    const char* value;  // null: unset
    std::string base;
  };
  // A missing trailing slash is added and an existing one kept. The value is not trimmed, so the
  // spaces stay and the slash goes after them. An empty value gives "/". A value that is not valid
  // UTF-8 falls back to the built-in base.
  const Case cases[] = {
      {nullptr, built_in},
      {"http://127.0.0.1:9/api", "http://127.0.0.1:9/api/"},
      {"http://127.0.0.1:9/v1/", "http://127.0.0.1:9/v1/"},
      {" http://127.0.0.1:9/v1 ", " http://127.0.0.1:9/v1 /"},
      {"", "/"},
      {"http://127.0.0.1:9/\xFF/", built_in},
  };
  for (const auto& c : cases) {
    // Sets the variable for this case, or removes it when the case's value is null.
    c.value ? ::setenv("ORBLN_API_BASE", c.value, 1) : ::unsetenv("ORBLN_API_BASE");
    EXPECT_EQ(orbel::api_base_from_env(), c.base) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("ORBLN_API_BASE");
}
