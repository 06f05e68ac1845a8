// app_info, cancel_install and the start at sign-in, through the real
// dispatcher; autostart is checked in the private home's autostart folder and
// in the emulated registry's own file.

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "orbel/core/dispatcher.hpp"
#include "orbel/platform/opener.hpp"
#include "orbel/platform/registry.hpp"
#include "test_app.hpp"

using orbel::Json;
namespace p = orbel::platform;
namespace fs = std::filesystem;
using orbel::testing::read_bytes;
using orbel::testing::write_bytes;

namespace {

constexpr const char* kRun = R"(Software\Microsoft\Windows\CurrentVersion\Run)";

class ShellCommands : public ::testing::Test {
 protected:
  // The variable is cleared so that api_base_from_env() gives the built-in default in the first
  // app_info case.
  void SetUp() override { ::unsetenv("ORBLN_API_BASE"); }

  // The process registry: the .reg file of the emulated machine.
  fs::path reg_file() const { return app.windows() / "registry.reg"; }
  // What the session starts: the entry in the private home's autostart folder.
  fs::path entry_file() const { return app.root() / "config" / "autostart" / "com.kavrin.zediverarevov.desktop"; }

  orbel::testing::TestApp app;
};

}  // namespace

TEST_F(ShellCommands, AppInfoFollowsTheApiBase) {
  struct Case {
    std::string api_base;
    std::string site;
  };
  const std::vector<Case> cases = {
      {orbel::api_base_from_env(), std::string(orbel::site_origin())},
      {"http://127.0.0.1:8080/v1/", "http://127.0.0.1:8080/v1/"},
      {"http://127.0.0.1:9/x/api/y/api/", "http://127.0.0.1:9/x"},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    app.state.api.base = c.api_base;
    auto info = app.call("app_info");
    ASSERT_TRUE(info);
    // The serialised texts are compared, so the key set and every value must match exactly.
    EXPECT_EQ(info->dump(), Json({{"api_base", c.api_base},
                                  {"data_dir", app.data().string()},
                                  {"os", "linux"},
                                  {"site", c.site},
                                  {"version", "0.8.3"}})
                                .dump());
  }
  // The built-in origin has no trailing slash and no "/api/" part in it.
  EXPECT_FALSE(std::string(orbel::site_origin()).ends_with("/"));
  EXPECT_EQ(std::string(orbel::site_origin()).find("/api/"), std::string::npos);
}

TEST_F(ShellCommands, CancelInstallSetsOnlyTheFlagOfThatCode) {
  // Shared atomic flags stand in for the ones an install would register under its code.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto other = std::make_shared<std::atomic<bool>>(false);
  app.state.cancels.value["neon-city"] = flag;
  app.state.cancels.value["other-one"] = other;

  // Codes are matched exactly, so the upper-case code finds nothing, yet the call still answers
  // null.
  EXPECT_EQ(app.call("cancel_install", {{"code", "NEON-CITY"}}), Json(nullptr));
  EXPECT_FALSE(flag->load()) << "codes match exactly";
  EXPECT_EQ(app.call("cancel_install", {{"code", "no-such-install"}}), Json(nullptr));
  // An unknown code inserts no map entry, so the size stays at the two registered codes.
  EXPECT_EQ(app.state.cancels.value.size(), 2u) << "nothing is added for an unknown code";
  EXPECT_EQ(app.call("cancel_install", {{"code", "neon-city"}}), Json(nullptr));
  // Cancelling twice is allowed and leaves the flag set.
  EXPECT_EQ(app.call("cancel_install", {{"code", "neon-city"}}), Json(nullptr));
  EXPECT_TRUE(flag->load());
  EXPECT_FALSE(other->load());
}

TEST_F(ShellCommands, AutostartOnOffOnWritesAndRemovesTheDesktopEntry) {
  EXPECT_EQ(app.call("autostart_get"), Json(false));
  // Switching off when no entry exists answers false and is not an error.
  EXPECT_EQ(app.call("autostart_set", {{"on", false}}), Json(false)) << "nothing to delete is no error";

  // The entry's Exec line is built from the test binary's own path as read from /proc.
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  // Two full on/off rounds show that an entry removed once can be written again.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(app.call("autostart_set", {{"on", true}}), Json(true));
    // A second switch-on rewrites the same entry rather than adding another file.
    ASSERT_EQ(app.call("autostart_set", {{"on", true}}), Json(true));
    EXPECT_EQ(app.call("autostart_get"), Json(true));
    EXPECT_EQ(read_bytes(entry_file()),
              "[Desktop Entry]\nType=Application\nName=Orbel Launcher\nExec=" + exe + " --autostart\nTerminal=false\n");
    // The autostart folder must hold exactly one file after two writes.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry_file().parent_path()), fs::directory_iterator()), 1)
        << "one entry, written over";

    // The registry value is kept beside it.
    auto value = p::registry().value(p::Hive::CurrentUser, kRun, "Orbel Launcher");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, p::reg_type::String);
    // The registry value quotes the executable path and adds the same flag as the desktop entry.
    EXPECT_EQ(value->text(), "\"" + exe + "\" --autostart");
    // The raw data ends with two zero bytes, the UTF-16 terminator, which shows that the
    // terminator is stored as part of the value.
    EXPECT_TRUE(value->data.ends_with(std::string(2, '\0'))) << "UTF-16 with its NUL counted";
    EXPECT_EQ(p::registry().value_names(p::Hive::CurrentUser, kRun).value(),
              std::vector<std::string>{"Orbel Launcher"});
    // The .reg file itself is read to confirm that the value reached disk under the expected key
    // section.
    const std::string file = read_bytes(reg_file());
    EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]"), std::string::npos)
        << file;
    EXPECT_NE(file.find("\"Orbel Launcher\"="), std::string::npos) << file;

    EXPECT_EQ(app.call("autostart_set", {{"on", false}}), Json(false));
    EXPECT_EQ(app.call("autostart_get"), Json(false));
    EXPECT_FALSE(fs::exists(entry_file()));
    // Switching off removes the value name from the .reg file as well as the entry file.
    EXPECT_EQ(read_bytes(reg_file()).find("Orbel Launcher"), std::string::npos);
  }
}

TEST_F(ShellCommands, AutostartIsOurEntryOnlyNotARegistryValueNorAnotherProgramsEntry) {
  // A registry value alone starts nothing with the session.
  ASSERT_TRUE(p::registry().set_value(p::Hive::CurrentUser, kRun, "Orbel Launcher",
                                      p::RegValue::string("\"D:\\Other\\orbel.exe\" --autostart")));
  // autostart_get looks only at the desktop entry, so a matching registry value on its own reads
  // as off.
  EXPECT_EQ(app.call("autostart_get"), Json(false));

  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"another copy of the launcher",
       "[Desktop Entry]\nType=Application\nExec=/opt/other/orbel-launcher --autostart\n"},
      {"something else under our name", "[Desktop Entry]\nType=Application\nExec=/usr/bin/xterm\n"},
  };
  for (const auto& c : cases) {
    // The foreign entry is written at exactly the path autostart_set uses.
    write_bytes(entry_file(), c.text);
    EXPECT_EQ(app.call("autostart_get"), Json(false)) << c.name;
    // Switching off leaves an entry it did not write untouched, byte for byte.
    EXPECT_EQ(app.call("autostart_set", {{"on", false}}), Json(false)) << c.name;
    EXPECT_EQ(read_bytes(entry_file()), c.text) << c.name << ": not ours to remove";
    // Switching on puts ours in its place.
    EXPECT_EQ(app.call("autostart_set", {{"on", true}}), Json(true)) << c.name;
    EXPECT_NE(read_bytes(entry_file()), c.text) << c.name;
    EXPECT_EQ(app.call("autostart_get"), Json(true)) << c.name;
  }
}

TEST_F(ShellCommands, AutostartRefusedIsAnErrorAndChangesNothing) {
  // The registry refuses.
  const fs::path file = app.root() / "ro.reg";
  write_bytes(file, "Windows Registry Editor Version 5.00\r\n");
  // This swaps the process-wide registry for one backed by a read-only file, so the set_value call
  // fails.
  p::set_registry(p::make_reg_file_registry(file, {.read_only = true}));
  auto r = app.call("autostart_set", {{"on", true}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()["code"], "autostart");
  // The refusal reaches the page as code "autostart" with the OS error text as its message.
  EXPECT_EQ(r.error()["message"], "accès refusé (os error 13)");
  EXPECT_EQ(read_bytes(file), "Windows Registry Editor Version 5.00\r\n");
  // The registry step fails before the entry is written, so no entry file appears.
  EXPECT_FALSE(fs::exists(entry_file()));
  EXPECT_EQ(app.call("autostart_get"), Json(false));

  // The entry cannot be written (a folder holds its name): the registry is
  // given back as it was.
  p::set_registry(p::make_reg_file_registry(reg_file()));
  struct Case {
    const char* name;
    std::optional<p::RegValue> before;
  };
  const std::vector<Case> cases = {
      {"no value before", std::nullopt},
      {"another copy's value before", p::RegValue::string("\"/opt/other/orbel\" --autostart")},
      {"a number before", p::RegValue::dword(1)},
  };
  // The Run key is created up front so that each case starts from an existing key.
  ASSERT_TRUE(p::registry().create_key(p::Hive::CurrentUser, kRun));
  // A directory at the entry's path makes writing the entry fail in every case below.
  fs::create_directories(entry_file());
  for (const auto& c : cases) {
    if (c.before) {
      ASSERT_TRUE(p::registry().set_value(p::Hive::CurrentUser, kRun, "Orbel Launcher", *c.before));
    } else {
      (void)p::registry().delete_value(p::Hive::CurrentUser, kRun, "Orbel Launcher");
    }
    // The .reg bytes are captured after the before-state is set, so the check below requires an
    // exact rollback, including the DWORD case.
    const std::string reg_before = read_bytes(reg_file());
    auto refused = app.call("autostart_set", {{"on", true}});
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error()["code"], "autostart") << c.name;
    EXPECT_EQ(refused.error()["message"], "c'est un dossier, pas un fichier (os error 21)") << c.name;
    EXPECT_EQ(read_bytes(reg_file()), reg_before) << c.name;
    EXPECT_TRUE(fs::is_empty(entry_file())) << c.name;
    // The failed write leaves no temporary or other file beside the blocking folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry_file().parent_path()), fs::directory_iterator()), 1)
        << c.name << ": nothing left beside it";
    EXPECT_EQ(app.call("autostart_get"), Json(false)) << c.name;
  }
}

namespace {

class OpenCommands : public ShellCommands {
 protected:
  // This copies the recording opener's calls, in the order they were made.
  std::vector<p::RecordingOpener::Call> calls() const { return app.opener->calls(); }
};

using Call = p::RecordingOpener::Call;
using Kind = p::RecordingOpener::Kind;

}  // namespace

TEST_F(OpenCommands, OpenUrlTakesOnlyWebAddresses) {
  for (const char* refused : {"HTTPS://example.org", "ftp://example.org", "mailto:a@example.org", "file:///etc/passwd",
                              "javascript:alert(1)", " https://example.org", "steam://run/10", ""}) {
    auto r = app.call("open_url", {{"url", refused}});
    ASSERT_FALSE(r) << refused;
    EXPECT_EQ(r.error(), Json({{"code", "bad_request"}, {"message", "Lien refusé."}})) << refused;
  }
  EXPECT_TRUE(calls().empty());

  EXPECT_EQ(app.call("open_url", {{"url", "https://example.org/p?q=1"}}), Json(nullptr));
  EXPECT_EQ(app.call("open_url", {{"url", "http://"}}), Json(nullptr));
  EXPECT_EQ(calls(), (std::vector<Call>{{Kind::Url, "https://example.org/p?q=1"}, {Kind::Url, "http://"}}));

  // Once the opener is made to fail, its text becomes the message under code "open".
  app.opener->fail_with("Aucun navigateur");
  auto r = app.call("open_url", {{"url", "https://example.org"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Json({{"code", "open"}, {"message", "Aucun navigateur"}}));
}

TEST_F(OpenCommands, OpenFolderOpensTheFolderOrTheOneHoldingIt) {
  const fs::path games = app.scratch("games");
  write_bytes(games / "readme.txt", "x");
  // The emulated Windows root maps "C:\\Games" to a folder named C under it.
  const fs::path drive_c = app.windows() / "C";
  fs::create_directories(drive_c / "Games");
  write_bytes(app.root() / "scratch" / "plain-file", "x");

  struct Case {
    const char* name;
    std::string path;
    std::string opened;  // empty: not_found
  };
  // A path that exists as a folder opens that folder. A file, or a missing last component, opens
  // the parent only when the parent is a folder. Anything deeper, or anything below a file, is
  // not_found.
  const std::vector<Case> cases = {
      {"a folder", games.string(), games.string()},
      {"a file opens its folder", (games / "readme.txt").string(), games.string()},
      {"a deleted folder opens its parent", (games / "gone").string(), games.string()},
      {"with a final slash too", (games / "gone").string() + "/", games.string()},
      {"a Windows path", "C:\\Games", (drive_c / "Games").string()},
      {"a drive that does not exist", "Q:\\Games\\x", ""},
      {"neither the path nor its parent", (games / "gone" / "deeper").string(), ""},
      {"a path below a file never opens the file", (app.root() / "scratch" / "plain-file" / "x").string(), ""},
      {"a NUL would leave the system only the folder before it", games.string() + std::string(1, '\0') + "x", ""},
  };
  for (const auto& c : cases) {
    // The recorded calls are cleared for each case, so every case checks only its own call.
    app.opener->clear();
    auto r = app.call("open_folder", {{"path", c.path}});
    if (c.opened.empty()) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), Json({{"code", "not_found"}, {"message", "Ce dossier n'existe plus."}})) << c.name;
      EXPECT_TRUE(calls().empty()) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error().dump();
      EXPECT_EQ(calls(), (std::vector<Call>{{Kind::Path, c.opened}})) << c.name;
    }
  }

  // The opener's failure text is passed through as the message, the same as for open_url.
  app.opener->fail_with("Pas de gestionnaire de fichiers");
  auto r = app.call("open_folder", {{"path", games.string()}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Json({{"code", "open"}, {"message", "Pas de gestionnaire de fichiers"}}));
}
