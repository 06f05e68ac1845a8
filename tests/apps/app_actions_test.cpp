// app_launch, app_action and the uninstall command line, through the real
// dispatcher, with fake-game copies standing in for the programs.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "apps_machine.hpp"
#include "orbel/library/programs/uninstall.hpp"
#include "orbel/platform/processes.hpp"

namespace {

namespace fs = std::filesystem;
using orbel::Json;
using orbel::platform::RecordingOpener;
using orbel::testing::app_id_of;
using orbel::testing::AppsMachine;
using orbel::testing::code_of;
using orbel::testing::message_of;
using orbel::testing::Root;
using orbel::testing::sz;

const std::string kGame = R"(C:\Games\Neon City\Neon.exe)";
const std::string kUninstaller = R"(C:\Prog\X\unins000.exe)";

// A machine whose fake programs record each start in one file.
class AppActions : public ::testing::Test {
 protected:
  // Each fake program started from this machine appends one JSON line to starts.jsonl, through the
  // environment variable set here.
  AppActions() {
    record_ = pc.app.root() / "starts.jsonl";
    pc.machine.set_env("ORBLN_FAKE_GAME_RECORD", record_.string());
  }

  // A program "Neon City" whose uninstall command is `uninstall`.
  std::string add_game(std::string_view uninstall) {
    // The fake exe is created before the registry entry, and its DisplayIcon points at kGame, so
    // kGame is the executable the list picks.
    pc.exe(kGame);
    pc.entry(Root::User, "Neon",
             {{"DisplayName", sz("Neon City")}, {"DisplayIcon", sz(kGame)}, {"UninstallString", sz(uninstall)}});
    // The id is derived from the executable path, which is why deleting that file later makes the
    // id unknown.
    return app_id_of(kGame);
  }

  // Waits until `count` starts were recorded (a started program writes its
  // line as soon as it runs).
  std::vector<nlohmann::json> records(std::size_t count) {
    // Polls every 10 ms, up to 1000 times (about ten seconds). It returns whatever was recorded
    // even when fewer than count lines arrived, so callers must check the size.
    auto lines = orbel::test::fake_game_records(record_);
    for (int i = 0; i < 1000 && lines.size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lines = orbel::test::fake_game_records(record_);
    }
    return lines;
  }

  AppsMachine pc;
  fs::path record_;
};

// The one refusal message expected for every uninstall command that is turned down.
const std::string kUnusual =
    "Commande de désinstallation inhabituelle : utilise « Ajouter ou supprimer des programmes » de Windows.";

TEST_F(AppActions, LaunchStartsTheProgramInItsFolder) {
  const std::string id = add_game("");
  auto r = pc.call("app_launch", {{"id", id}});
  ASSERT_TRUE(r) << r.error().dump();
  // A successful launch answers null and does not wait for the program to end.
  EXPECT_EQ(*r, Json(nullptr));
  auto starts = records(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["exe"], pc.machine.native(kGame).string());
  // The program starts in its own folder with no arguments.
  EXPECT_EQ(starts[0]["cwd"], pc.machine.native(R"(C:\Games\Neon City)").string());
  EXPECT_EQ(starts[0]["args"], nlohmann::json::array());
}

TEST_F(AppActions, LaunchNamesTheProgramWhenItCannotStart) {
  // The file exists but cannot run. The error code is "launch", and the message names the program
  // by its DisplayName and includes the OS error.
  pc.machine.write(R"(C:\Apps\X\x.exe)", "MZ not a program");  // not executable
  pc.entry(Root::User, "X", {{"DisplayName", sz("X")}, {"DisplayIcon", sz(R"(C:\Apps\X\x.exe)")}});
  auto r = pc.call("app_launch", {{"id", app_id_of(R"(C:\Apps\X\x.exe)")}});
  EXPECT_EQ(code_of(r), "launch");
  EXPECT_EQ(message_of(r), "Impossible de lancer X : accès refusé (os error 13)");
}

TEST_F(AppActions, AProgramGoneSinceTheListIsNotFound) {
  const std::string id = add_game(R"("C:\Prog\X\unins000.exe")");
  auto listed = pc.call("apps_list", {{"gameDirs", Json::array()}});
  ASSERT_TRUE(listed);
  ASSERT_EQ((*listed)["apps"].size(), 1u);
  // The listing above succeeded, so the id was valid until its executable was removed.
  fs::remove(pc.machine.native(kGame));
  for (const auto& [name, args] : {std::pair<std::string, Json>{"app_launch", {{"id", id}}},
                                   {"app_action", {{"id", id}, {"what", "folder"}}},
                                   {"app_action", {{"id", id}, {"what", "uninstall"}}}}) {
    SCOPED_TRACE(name + " " + args.dump());
    auto r = pc.call(name, args);
    EXPECT_EQ(code_of(r), "not_found");
    EXPECT_EQ(message_of(r), "Application introuvable.");
  }
  // None of the three commands reached the opener after the executable was gone.
  EXPECT_TRUE(pc.app.opener->calls().empty());
}

TEST_F(AppActions, FolderRevealsTheExecutable) {
  const std::string id = add_game("");
  auto r = pc.call("app_action", {{"id", id}, {"what", "folder"}});
  ASSERT_TRUE(r) << r.error().dump();
  // The reveal receives the path as the registry gives it, not the machine's native path.
  EXPECT_EQ(pc.app.opener->calls(), (std::vector<RecordingOpener::Call>{{RecordingOpener::Kind::Reveal, kGame}}));

  // Once the opener fails, its message comes back unchanged under code "open".
  pc.app.opener->fail_with("Aucun gestionnaire de fichiers ne répond.");
  r = pc.call("app_action", {{"id", id}, {"what", "folder"}});
  EXPECT_EQ(code_of(r), "open");
  EXPECT_EQ(message_of(r), "Aucun gestionnaire de fichiers ne répond.");
}

TEST_F(AppActions, OtherActionsAreUnavailableOnceTheProgramIsFound) {
  const std::string id = add_game("");
  // "Folder" with a capital letter is unsupported, so action names are matched case-sensitively.
  // An unknown or truncated id fails earlier, with not_found.
  const struct {
    std::string id, what, code, message;
  } cases[] = {
      {id, "open", "unsupported", "Action indisponible."},
      {id, "Folder", "unsupported", "Action indisponible."},
      {id, "uninstall", "unsupported", "Action indisponible."},  // no uninstall command
      {"app:0000000000000000", "open", "not_found", "Application introuvable."},
      {id.substr(0, 10), "folder", "not_found", "Application introuvable."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " " + c.what);
    auto r = pc.call("app_action", {{"id", c.id}, {"what", c.what}});
    EXPECT_EQ(code_of(r), c.code);
    EXPECT_EQ(message_of(r), c.message);
  }
  EXPECT_TRUE(pc.app.opener->calls().empty());
}

TEST_F(AppActions, UninstallStartsTheUninstallerAndAnswersBeforeItEnds) {
  pc.exe(kUninstaller);
  const std::string id = add_game(R"("C:\Prog\X\unins000.exe" /S)");
  // Keeps the fake uninstaller alive for a minute, so an answer that arrives means the call did
  // not wait for the uninstaller to exit.
  pc.machine.set_env("ORBLN_FAKE_GAME_SECONDS", "60");
  auto r = pc.call("app_action", {{"id", id}, {"what", "uninstall"}});
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ(*r, Json(nullptr));
  auto starts = records(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["exe"], pc.machine.native(kUninstaller).string());
  EXPECT_EQ(starts[0]["args"], nlohmann::json::array({"/S"}));

  // Still running: the answer did not wait for it. Ours to stop.
  int pid = 0;
  // The uninstaller is found by its executable path and killed, so it does not outlive the test.
  for (const auto& p : orbel::platform::processes().list()) {
    if (p.exe == pc.machine.native(kUninstaller)) pid = p.pid;
  }
  ASSERT_NE(pid, 0);
  ::kill(pid, SIGKILL);
}

TEST_F(AppActions, MsiExecIsFoundInSystem32) {
  pc.exe(R"(C:\Windows\System32\msiexec.exe)");
  // A bare MsiExec.exe with no folder resolves to the System32 copy, and its argument arrives as
  // one literal word.
  const std::string id = add_game("MsiExec.exe /X{6F3A2C1B-0D4E-4F5A-9B8C-7D6E5F4A3B2C}");
  auto r = pc.call("app_action", {{"id", id}, {"what", "uninstall"}});
  ASSERT_TRUE(r) << r.error().dump();
  auto starts = records(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["exe"], pc.machine.native(R"(C:\Windows\System32\msiexec.exe)").string());
  EXPECT_EQ(starts[0]["args"], nlohmann::json::array({"/X{6F3A2C1B-0D4E-4F5A-9B8C-7D6E5F4A3B2C}"}));
}

TEST_F(AppActions, UninstallMissingProgramIsALaunchError) {
  const std::string id = add_game(R"("C:\Prog\Gone\unins000.exe" /S)");
  auto r = pc.call("app_action", {{"id", id}, {"what", "uninstall"}});
  EXPECT_EQ(code_of(r), "launch");
  EXPECT_EQ(
      message_of(r),
      "Impossible de lancer la désinstallation : le programme de désinstallation « C:\\Prog\\Gone\\unins000.exe » "
      "est introuvable.");
}

TEST_F(AppActions, CommandsThatCouldChainOthersAreRefusedAndNothingStarts) {
  pc.exe(kUninstaller);
  const std::string quoted = R"("C:\Prog\X\unins000.exe")";
  // Refused whenever &, |, <, >, ^, a line feed or a carriage return appears, even inside quotes.
  // Commands that are empty or only blank are refused too, including U+3000 and U+00A0.
  const std::vector<std::string> refused = {
      quoted + " /S & calc.exe",
      quoted + " /S | more",
      quoted + " < in.txt",
      quoted + " > out.txt",
      quoted + " ^ /S",
      quoted + " /S\ncalc",
      quoted + "\r/S",
      R"("C:\Prog\A&B\unins000.exe")",
      R"("C:\Prog\X\unins000.exe" "/LOG=a|b")",
      "   ",
      "\t\u3000\u00a0",
      "",
  };
  for (const auto& command : refused) {
    SCOPED_TRACE(Json(command).dump());
    auto ran = orbel::run_uninstall_string(command);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().code, "unsupported");
    EXPECT_EQ(ran.error().message, kUnusual);
  }
  // The same through the command, as the page meets it.
  const std::string id = add_game(quoted + " /S & del C:\\*");
  auto r = pc.call("app_action", {{"id", id}, {"what", "uninstall"}});
  EXPECT_EQ(code_of(r), "unsupported");
  EXPECT_EQ(message_of(r), kUnusual);

  // One start that is allowed, last: it is the only one recorded.
  ASSERT_TRUE(orbel::run_uninstall_string(quoted + " /ALLOWED"));
  auto starts = records(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  starts = orbel::test::fake_game_records(record_);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["args"], nlohmann::json::array({"/ALLOWED"}));
}

TEST_F(AppActions, ShellSyntaxArrivesAsLiteralArguments) {
  pc.exe(kUninstaller);
  // Each of ';', $(...), backticks and %PATH% must reach the uninstaller as a plain
  // space-separated argument and run nothing.
  const std::string id = add_game(R"("C:\Prog\X\unins000.exe" /S ; touch PWNED $(touch PWNED2) `touch PWNED3` %PATH%)");
  auto r = pc.call("app_action", {{"id", id}, {"what", "uninstall"}});
  ASSERT_TRUE(r) << r.error().dump();
  auto starts = records(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["args"],
            nlohmann::json::array({"/S", ";", "touch", "PWNED", "$(touch", "PWNED2)", "`touch", "PWNED3`", "%PATH%"}));
  const fs::path cwd = starts[0]["cwd"].get<std::string>();
  // No shell ran the touch commands, so the program's working folder holds none of the named
  // files.
  for (const char* name : {"PWNED", "PWNED2", "PWNED3"}) EXPECT_FALSE(fs::exists(cwd / name)) << name;
}

}  // namespace
