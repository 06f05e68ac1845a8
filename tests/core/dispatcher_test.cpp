/*
 * Tests the command dispatcher. It covers the fixed command table, how each command's arguments
 * are read and what text a bad argument gets, and how a bound handler's answer, error or exception
 * comes back. It also covers the thread role each command runs under, and debug checks on blocking
 * work in UI commands. Each test builds a Harness whose Dispatcher has nothing bound, and binds
 * only what it checks. A rejection comes back as a plain JSON string; errors from handlers, and
 * the unsupported answer for unbound commands, are objects with code and message.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "call_and_wait.hpp"
#include "orbel/base/files.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/base/threads.hpp"
#include "orbel/core/dispatcher.hpp"

using orbel::Json;

namespace {

struct Harness {
  orbel::AppState state;
  orbel::Runtime runtime;
  // state and runtime are declared first, so they exist when app takes their addresses.
  orbel::App app{&state, &runtime, nullptr, nullptr};
  // Bind::Nothing leaves every command unbound, so an accepted call with no handler answers
  // unsupported.
  orbel::Dispatcher dispatcher{app, orbel::Dispatcher::Bind::Nothing};

  // Invokes and waits for the call to settle.
  orbel::Outcome call(std::string_view name, orbel::Payload payload) {
    // call_and_wait returns only once the outcome is delivered, so task and blocking commands have
    // finished before any check.
    return orbel::testing::call_and_wait(dispatcher, name, std::move(payload));
  }
};

}  // namespace

TEST(CommandTable, FiftyFourUniqueCommandsWithTheirThreads) {
  const auto& table = orbel::command_table();
  // The counts pin the table: adding, removing or moving a command to another thread changes them.
  // 54 is 20 UI commands plus 34 task commands, 22 of which are also blocking.
  EXPECT_EQ(table.size(), 54u);
  std::set<std::string_view> names;
  int ui = 0, task = 0, blocking = 0;
  for (const auto& c : table) {
    names.insert(c.name);
    ui += c.runs == orbel::RunsOn::Ui;
    task += c.runs == orbel::RunsOn::Task;
    blocking += c.runs == orbel::RunsOn::TaskBlocking;
  }
  EXPECT_EQ(names.size(), 54u);
  EXPECT_EQ(ui, 20);
  EXPECT_EQ(task + blocking, 34);
  EXPECT_EQ(blocking, 22);
}

TEST(Dispatcher, ArgumentReadingAndRejectionTexts) {
  Harness h;
  struct Case {
    const char* command;
    orbel::Payload payload;
    const char* rejection;  // nullptr: the arguments are accepted
  };
  // Names are matched exactly, so App_Info is unknown. For a required text, a null value and a
  // missing key give different reasons, and an array payload counts as having no keys. A list
  // item's type error names the list's key, and a raw payload where a value is needed names the
  // bytes payload. Among the accepted cases, optional keys may be null or absent, extra keys are
  // ignored, and a command without arguments accepts anything.
  const Case cases[] = {
      {"App_Info", Json::object(), "Command App_Info not found"},
      {"open_folder", Json{{"path", nullptr}},
       "invalid args `path` for command `open_folder`: invalid type: null, expected a string"},
      {"open_folder", Json::object(),
       "invalid args `path` for command `open_folder`: command open_folder missing required key path"},
      {"cancel_install", Json::array(),
       "invalid args `code` for command `cancel_install`: command cancel_install missing required key code"},
      {"autostart_set", Json{{"on", "yes"}},
       "invalid args `on` for command `autostart_set`: invalid type: string \"yes\", expected a boolean"},
      {"apps_list", Json{{"game_dirs", Json::array()}},
       "invalid args `gameDirs` for command `apps_list`: command apps_list missing required key gameDirs"},
      {"apps_list", Json{{"gameDirs", Json::array({"a", 5})}},
       "invalid args `gameDirs` for command `apps_list`: invalid type: integer `5`, expected a string"},
      {"fortnite_image", Json{{"file", "x"}, {"max", -1}},
       "invalid args `max` for command `fortnite_image`: invalid value: integer `-1`, expected u32"},
      {"fortnite_image", Json{{"file", "x"}, {"max", 4294967296ull}},
       "invalid args `max` for command `fortnite_image`: invalid value: integer `4294967296`, expected u32"},
      {"fortnite_image", Json{{"file", "x"}, {"max", 1.5}},
       "invalid args `max` for command `fortnite_image`: invalid type: floating point `1.5`, expected u32"},
      {"api_get", Json{{"path", "me"}, {"query", Json{{"a", 1}}}},
       "invalid args `query` for command `api_get`: invalid type: integer `1`, expected a string"},
      {"api_get", Json{{"path", "me"}, {"query", "a=1"}},
       "invalid args `query` for command `api_get`: invalid type: string \"a=1\", expected a map"},
      {"open_url", orbel::RawPayload{"bytes"},
       "invalid args `url` for command `open_url`: command open_url expected a value for key url but the IPC call "
       "used a bytes payload"},
      {"install_project", Json{{"options", 3}},
       "invalid args `options` for command `install_project`: invalid type: integer `3`, expected struct "
       "InstallOptions"},
      // Accepted.
      {"set_path", Json{{"key", "rdr2"}, {"path", nullptr}}, nullptr},
      {"set_path", Json{{"key", "rdr2"}}, nullptr},
      {"api_send", Json{{"method", "POST"}, {"path", "x"}}, nullptr},
      {"settings_set", Json{{"patch", nullptr}}, nullptr},
      {"fortnite_image", Json{{"file", "x"}, {"max", 4294967295ull}}, nullptr},
      {"fortnite_image", Json{{"file", "x"}, {"max", 0}}, nullptr},
      {"auth_status", Json{{"extra", 1}}, nullptr},
      {"auth_status", orbel::RawPayload{"x"}, nullptr},
  };
  for (const auto& c : cases) {
    auto out = h.call(c.command, c.payload);
    ASSERT_FALSE(out.has_value()) << c.command;  // nothing is bound: accepted calls answer unsupported
    if (c.rejection != nullptr) {
      EXPECT_EQ(out.error(), Json(c.rejection)) << c.command;
    } else {
      // An accepted argument set reaches the missing handler, whose answer is an object, not a
      // string.
      ASSERT_TRUE(out.error().is_object()) << c.command << ": " << out.error().dump();
      EXPECT_EQ(out.error()["code"], "unsupported") << c.command;
    }
  }
}

// A rejection repeats what it was given, but never more than a readable
// part of it: a page sending 120 KB gets a short message back.
TEST(Dispatcher, EchoedArgumentsAreCutShort) {
  Harness h;
  // A structured argument's own reader quoting all it was given.
  h.dispatcher.set_kind_reader(orbel::ArgKind::InstallOptions, [](const Json& v) -> std::expected<Json, std::string> {
    return std::unexpected(orbel::invalid_type_text(v["code"], "a project code"));
  });
  const std::string huge(120'000, 'a');
  // Quoted values are cut after 64 characters and marked with an ellipsis. The cut counts
  // characters, so 64 é's (128 bytes) stay whole. A reader's text is cut after its first 192 bytes
  // instead.
  const std::string cut = std::string(64, 'a') + "…";
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "é";
  std::string accents_cut;
  for (int i = 0; i < 64; ++i) accents_cut += "é";
  accents_cut += "…";
  struct Case {
    const char* name;
    std::string command;
    Json payload;
    std::string rejection;
  } cases[] = {
      {"unknown command", huge, Json::object(), "Command " + cut + " not found"},
      {"wrong type", "autostart_set", Json{{"on", huge}},
       "invalid args `on` for command `autostart_set`: invalid type: string \"" + cut + "\", expected a boolean"},
      {"cut between characters, not inside one", "autostart_set", Json{{"on", accents}},
       "invalid args `on` for command `autostart_set`: invalid type: string \"" + accents_cut +
           "\", expected a boolean"},
      {"a list item", "apps_list", Json{{"gameDirs", Json::array({huge, 5})}},
       "invalid args `gameDirs` for command `apps_list`: invalid type: integer `5`, expected a string"},
      {"short enough stays whole", "autostart_set", Json{{"on", std::string(64, 'a')}},
       "invalid args `on` for command `autostart_set`: invalid type: string \"" + std::string(64, 'a') +
           "\", expected a boolean"},
      {"a reader's own text", "install_project", Json{{"options", {{"code", huge}}}},
       "invalid args `options` for command `install_project`: " + ("invalid type: string \"" + huge).substr(0, 192) +
           "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = h.call(c.command, c.payload);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), Json(c.rejection));
  }
}

TEST(Dispatcher, BoundHandlersGetTheirArgumentsAndAnswer) {
  Harness h;
  // opt_text gives nullopt for a null path, and the ignored key is simply never read.
  h.dispatcher.bind("set_path", [](orbel::App&, const orbel::Args& a) -> orbel::CommandResult {
    return Json{{"key", a.text("key")}, {"path", a.opt_text("path").value_or("<none>")}};
  });
  h.dispatcher.bind("verify_project", [](orbel::App&, const orbel::Args& a) -> orbel::CommandResult {
    if (a.text("code") == "fail") throw std::runtime_error("disk \"gone\"");
    // command_error builds the code and message object that the caller receives unchanged.
    return std::unexpected(orbel::command_error(orbel::err::not_installed, "Projet non installé."));
  });
  h.dispatcher.bind("app_icon", [](orbel::App&, const orbel::Args&) -> orbel::CommandResult {
    // Binary answers come back as Bytes, with every byte kept, the NUL included.
    return orbel::Bytes{std::string("\x89PNG\0\1", 6)};
  });

  auto ok = h.call("set_path", Json{{"key", "k"}, {"path", nullptr}, {"ignored", 1}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::get<Json>(*ok), (Json{{"key", "k"}, {"path", "<none>"}}));

  auto err = h.call("verify_project", Json{{"code", "abcd"}});
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().dump(), R"({"code":"not_installed","message":"Projet non installé."})");

  auto panic = h.call("verify_project", Json{{"code", "fail"}});
  ASSERT_FALSE(panic);
  EXPECT_EQ(panic.error()["code"], "internal");
  // A thrown exception becomes an internal error whose message ends with the exception text, with
  // its quotes escaped.
  EXPECT_TRUE(panic.error()["message"].get<std::string>().ends_with(R"(panicked with message "disk \"gone\"")"))
      << panic.error().dump();

  auto bytes = h.call("app_icon", Json{{"id", "x"}});
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::get<orbel::Bytes>(*bytes).data, std::string("\x89PNG\0\1", 6));
}

TEST(Dispatcher, UiCommandsSettleBeforeInvokeReturns) {
  Harness h;
  h.dispatcher.bind("app_info", [](orbel::App&, const orbel::Args&) -> orbel::CommandResult { return Json(1); });
  bool settled = false;
  // invoke returns whether the command exists. For a UI command, the callback has run before
  // invoke returns.
  EXPECT_TRUE(h.dispatcher.invoke("app_info", Json::object(), [&](orbel::Outcome) { settled = true; }));
  EXPECT_TRUE(settled);
  EXPECT_FALSE(h.dispatcher.invoke("nope", Json::object(), [](orbel::Outcome) {}));
}

TEST(Dispatcher, StructuredKindsUseTheirReaders) {
  Harness h;
  // A structured kind goes through the reader set for it, and the reader's error text follows the
  // argument prefix unchanged.
  h.dispatcher.set_kind_reader(orbel::ArgKind::InstallOptions, [](const Json& v) -> std::expected<Json, std::string> {
    if (!v.is_object() || !v.contains("code")) return std::unexpected("missing field `code`");
    return v;
  });
  auto out = h.call("install_project", Json{{"options", Json::object()}});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), Json("invalid args `options` for command `install_project`: missing field `code`"));
}

// A handler that throws answers `internal` with the blocking pool's text,
// whatever thread it runs on; the call is still settled once.
TEST(Dispatcher, AThrowingHandlerAnswersInternalOnEveryThread) {
  Harness h;
  const std::pair<const char*, Json> commands[] = {
      {"app_info", Json::object()},                // UI
      {"check_updates", Json::object()},           // task
      {"verify_project", Json{{"code", "abcd"}}},  // task + blocking
  };
  // Each command is bound first to a handler throwing a standard exception, then to one throwing a
  // non-exception value. That value has no text to quote, so the message just ends with
  // "panicked". Every message starts with "task ", even for the UI command.
  for (const auto& [name, args] : commands) {
    h.dispatcher.bind(name, [](orbel::App&, const orbel::Args&) -> orbel::CommandResult {
      throw std::runtime_error("disk \"gone\"");
    });
    auto out = h.call(name, args);
    ASSERT_FALSE(out) << name;
    EXPECT_EQ(out.error()["code"], "internal") << name;
    const std::string message = out.error()["message"].get<std::string>();
    EXPECT_TRUE(message.starts_with("task ") && message.ends_with(R"( panicked with message "disk \"gone\"")"))
        << name << ": " << message;

    h.dispatcher.bind(name, [](orbel::App&, const orbel::Args&) -> orbel::CommandResult { throw 7; });
    out = h.call(name, args);
    ASSERT_FALSE(out) << name;
    EXPECT_TRUE(out.error()["message"].get<std::string>().ends_with(" panicked")) << name << out.error().dump();
  }
}

TEST(Dispatcher, EachCommandRunsInTheRoleOfItsThread) {
  Harness h;
  std::mutex mu;
  std::map<std::string, orbel::ThreadRole> seen;
  // One command for each kind of thread: UI, task, and task plus blocking.
  for (const char* name : {"app_info", "check_updates", "fortnite_image_reapply"}) {
    // name is captured as its own string because the loop variable ends with each pass while the
    // bound handler lives on. mu guards seen, since task commands write to it from other threads.
    h.dispatcher.bind(name, [&, name = std::string(name)](orbel::App&, const orbel::Args&) -> orbel::CommandResult {
      std::lock_guard g(mu);
      seen[name] = orbel::current_thread_role();
      return Json(nullptr);
    });
    ASSERT_TRUE(h.call(name, Json::object())) << name;
  }
  EXPECT_EQ(seen["app_info"], orbel::ThreadRole::Ui);
  EXPECT_EQ(seen["check_updates"], orbel::ThreadRole::Task);
  EXPECT_EQ(seen["fortnite_image_reapply"], orbel::ThreadRole::Blocking);
  // The caller's thread gets its own role back once the UI command is done.
  EXPECT_EQ(orbel::current_thread_role(), orbel::ThreadRole::Other);
}

#ifndef NDEBUG
namespace {
std::vector<std::string> g_violations;
void record_violation(std::string_view what) { g_violations.emplace_back(what); }
}  // namespace

// File, registry and credential work in a UI command needs an allowance that
// says why; off the UI thread it needs none.
TEST(Dispatcher, BlockingWorkOnTheUiThreadNeedsAnAllowance) {
  Harness h;
  orbel::set_blocking_violation_handler(&record_violation);
  g_violations.clear();
  const auto file = std::filesystem::temp_directory_path() / "orbel-blocking-check";
  // The same file read is done from a UI command and from a task command. Only the UI one is
  // reported, under the name open_fd.
  for (const char* name : {"app_info", "check_updates"}) {
    h.dispatcher.bind(name, [&](orbel::App&, const orbel::Args&) -> orbel::CommandResult {
      (void)orbel::read_file(file);
      return Json(nullptr);
    });
    ASSERT_TRUE(h.call(name, Json::object()));
  }
  EXPECT_EQ(g_violations, std::vector<std::string>{"open_fd"});

  h.dispatcher.bind("app_info", [&](orbel::App&, const orbel::Args&) -> orbel::CommandResult {
    // The allowance covers the read for the rest of this handler, so no new report is made.
    orbel::ScopedAllowBlocking allow("a test of the allowance");
    (void)orbel::read_file(file);
    return Json(nullptr);
  });
  ASSERT_TRUE(h.call("app_info", Json::object()));
  // Still one: the allowed read added nothing.
  EXPECT_EQ(g_violations.size(), 1u);
  // The handler is cleared so later tests get the aborting behaviour.
  orbel::set_blocking_violation_handler(nullptr);
}
#endif
