// app_info, cancel_install and the start at sign-in, through the real
// dispatcher; autostart is checked in the emulated registry's own file.

#include <atomic>
#include <cstdlib>
#include <memory>

#include "data_folder.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/platform/registry.hpp"

using orbel::Json;
namespace p = orbel::platform;

namespace {

// Drives the shell commands through a real Dispatcher built over a fresh AppState and Runtime.
// Each result arrives through a callback, which call() collects into an expected Json. This key
// path is the per-user Run key that the autostart commands read and write under one fixed value
// name. The emulated registry stores that value in a .reg file in the data folder, so the tests
// check both the registry API and the file's text.
constexpr const char* kRun = R"(Software\Microsoft\Windows\CurrentVersion\Run)";

class ShellCommands : public DataFolderTest {
 protected:
  // Unsets ORBLN_WINDOWS_ROOT and ORBLN_API_BASE after the data folder is set up, so values left
  // by another test cannot reach this one.
  void SetUp() override {
    DataFolderTest::SetUp();
    ::unsetenv("ORBLN_WINDOWS_ROOT");
    ::unsetenv("ORBLN_API_BASE");
  }

  // Expects the dispatcher to run the callback before invoke returns; otherwise the test fails and
  // an empty Json error comes back. A failed Outcome passes its error Json through. A success must
  // hold the Json alternative, or std::get throws.
  std::expected<Json, Json> call(std::string_view name, Json args = Json::object()) {
    std::optional<orbel::Outcome> got;
    dispatcher_.invoke(name, std::move(args), [&](orbel::Outcome o) { got = std::move(o); });
    EXPECT_TRUE(got.has_value()) << name;
    if (!got) return std::unexpected(Json());
    if (!*got) return std::unexpected(got->error());
    return std::get<Json>(**got);
  }

  // The process registry: the .reg file under the data folder's "windows".
  fs::path reg_file() const { return data_ / "windows" / "registry.reg"; }

  // Declared in this order because members are built in declaration order: state_ and runtime_
  // must exist before app_ takes their addresses, and app_ before dispatcher_ is built on it.
  orbel::AppState state_;
  orbel::Runtime runtime_;
  orbel::App app_{&state_, &runtime_, nullptr, nullptr};
  orbel::Dispatcher dispatcher_{app_};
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
    // Setting the base on the state is enough, because app_info reads it again on every call.
    state_.api.base = c.api_base;
    auto info = call("app_info");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->dump(), Json({{"api_base", c.api_base},
                                  {"data_dir", data_.string()},
                                  {"os", "linux"},
                                  {"site", c.site},
                                  {"version", "0.8.3"}})
                                .dump());
  }
  EXPECT_FALSE(std::string(orbel::site_origin()).ends_with("/"));
  EXPECT_EQ(std::string(orbel::site_origin()).find("/api/"), std::string::npos);
}

// Cancel codes are matched exactly, case included. An unknown code is answered with null like a
// hit and adds no entry. Cancelling twice leaves the flag set, and a flag under another code is
// never touched.
TEST_F(ShellCommands, CancelInstallSetsOnlyTheFlagOfThatCode) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto other = std::make_shared<std::atomic<bool>>(false);
  state_.cancels.value["neon-city"] = flag;
  state_.cancels.value["other-one"] = other;

  EXPECT_EQ(call("cancel_install", {{"code", "NEON-CITY"}}), Json(nullptr));
  EXPECT_FALSE(flag->load()) << "codes match exactly";
  EXPECT_EQ(call("cancel_install", {{"code", "no-such-install"}}), Json(nullptr));
  EXPECT_EQ(state_.cancels.value.size(), 2u) << "nothing is added for an unknown code";
  EXPECT_EQ(call("cancel_install", {{"code", "neon-city"}}), Json(nullptr));
  EXPECT_EQ(call("cancel_install", {{"code", "neon-city"}}), Json(nullptr));
  EXPECT_TRUE(flag->load());
  EXPECT_FALSE(other->load());
}

// Turning autostart off with no value present succeeds, and turning it on twice leaves a single
// value. The stored text is the quoted path of the running executable followed by --autostart,
// kept as UTF-16 with its two-byte terminator counted in the data.
TEST_F(ShellCommands, AutostartOnAndOffInTheRegistry) {
  EXPECT_EQ(call("autostart_get"), Json(false));
  EXPECT_EQ(call("autostart_set", {{"on", false}}), Json(false)) << "nothing to delete is no error";

  ASSERT_EQ(call("autostart_set", {{"on", true}}), Json(true));
  ASSERT_EQ(call("autostart_set", {{"on", true}}), Json(true));
  EXPECT_EQ(call("autostart_get"), Json(true));
  // /proc/self/exe resolves to this test binary, which is the path the command is expected to
  // register.
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  auto value = p::registry().value(p::Hive::CurrentUser, kRun, "Orbel Launcher");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, p::reg_type::String);
  EXPECT_EQ(value->text(), "\"" + exe + "\" --autostart");
  EXPECT_TRUE(value->data.ends_with(std::string(2, '\0'))) << "UTF-16 with its NUL counted";
  EXPECT_EQ(p::registry().value_names(p::Hive::CurrentUser, kRun).value(), std::vector<std::string>{"Orbel Launcher"});
  const std::string file = read(reg_file());
  EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]"), std::string::npos)
      << file;
  EXPECT_NE(file.find("\"Orbel Launcher\"="), std::string::npos) << file;

  EXPECT_EQ(call("autostart_set", {{"on", false}}), Json(false));
  EXPECT_EQ(call("autostart_get"), Json(false));
  // Turning autostart off removes the value from the .reg file itself, not just from what the
  // registry API returns.
  EXPECT_EQ(read(reg_file()).find("Orbel Launcher"), std::string::npos);
}

// Any text-typed value under that exact name counts as on, whatever it points to. Number and
// binary values count as off, and a value under a longer name is ignored.
TEST_F(ShellCommands, AutostartCountsAnyTextValueWhoeverWroteIt) {
  struct Case {
    const char* name;
    p::RegValue value;
    bool on;
  };
  const std::vector<Case> cases = {
      {"another copy in another folder", p::RegValue::string("\"D:\\Other\\orbel.exe\" --autostart"), true},
      {"expandable text", p::RegValue::expand_string("%LOCALAPPDATA%\\x.exe"), true},
      {"multi-text", p::RegValue::multi_string({"a", "b"}), true},
      {"a number", p::RegValue::dword(1), false},
      {"binary", p::RegValue::binary("\x01\x02"), false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(p::registry().set_value(p::Hive::CurrentUser, kRun, "Orbel Launcher", c.value));
    EXPECT_EQ(call("autostart_get"), Json(c.on)) << c.name;
  }
  ASSERT_TRUE(p::registry().set_value(p::Hive::CurrentUser, kRun, "Orbel Launcher 2", p::RegValue::string("x")));
  ASSERT_TRUE(p::registry().delete_value(p::Hive::CurrentUser, kRun, "Orbel Launcher"));
  EXPECT_EQ(call("autostart_get"), Json(false)) << "only the value of that exact name counts";
}

// With a read-only registry file, the set fails with the autostart code and the system's message,
// and the file keeps exactly the bytes it had. set_registry replaces the process registry for this
// test.
TEST_F(ShellCommands, AutostartRefusedByTheRegistryIsAnErrorAndChangesNothing) {
  const fs::path file = root_ / "ro.reg";
  write(file, "Windows Registry Editor Version 5.00\r\n");
  p::set_registry(p::make_reg_file_registry(file, {.read_only = true}));
  auto r = call("autostart_set", {{"on", true}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()["code"], "autostart");
  EXPECT_EQ(r.error()["message"], "Permission denied (os error 13)");
  EXPECT_EQ(read(file), "Windows Registry Editor Version 5.00\r\n");
  EXPECT_EQ(call("autostart_get"), Json(false));
}
