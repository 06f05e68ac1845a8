// Store games started from the launcher and watched among the running
// processes, with fake-game standing in for the games.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "launch_machine.hpp"
#include "orbel/base/json.hpp"
#include "orbel/library/stores/store_playtime.hpp"
#include "orbel/library/windows_path.hpp"
#include "orbel/platform/processes.hpp"
#include "planted_fifo.hpp"

namespace fs = std::filesystem;
using orbel::Json;
using orbel::platform::Hive;
using orbel::platform::RecordingOpener;
using orbel::testing::code_of;
using orbel::testing::LaunchMachine;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Install folder shared by the Neon tests; the working-directory check compares against its native
// form.
constexpr const char* kNeon = R"(C:\GOG Games\Neon)";

// Folds the call's success value and its error into one Json, so a test compares a success (null)
// and a failure ({code, message}) with one EXPECT_EQ.
Json launch(LaunchMachine& m, std::string_view id) {
  const auto r = m.app.call("launch_store_game", Json{{"id", id}});
  return r ? *r : r.error();
}

// Reads back the play-time file the app keeps in its data folder and parses it.
Json playtime_file(LaunchMachine& m) {
  return Json::parse(orbel::testing::read_bytes(m.app.data() / "store_playtime.json"));
}

// Starts a fake-game copy itself, as a store launcher would; it runs `run` seconds.
std::unique_ptr<orbel::platform::Child> start_fake(LaunchMachine& m, std::string_view exe, double run) {
  // The length is set on the machine before the spawn so that this child picks it up; a game
  // launched earlier keeps the length it started with.
  m.pc.set_env("ORBLN_FAKE_GAME_SECONDS", std::to_string(run));
  orbel::platform::SpawnOptions options;
  options.program = m.pc.native(exe);
  auto child = orbel::platform::processes().start(options);
  // EXPECT rather than ASSERT, because gtest's ASSERT can only be used in a function returning
  // void; on failure the helper returns nullptr and callers check it.
  EXPECT_TRUE(child);
  return child ? std::move(*child) : nullptr;
}

}  // namespace

TEST(StoreLaunch, AnExecutableGameIsWatchedUntilItEnds) {
  LaunchMachine m("store-launch-exe");
  m.gog_game("1207", "Neon", kNeon);
  // The launched fake-game runs 1.5 s, which sets the expected session length below.
  m.pc.set_env("ORBLN_FAKE_GAME_SECONDS", "1.5");

  EXPECT_EQ(launch(m, "gog:1207"), Json(nullptr));
  EXPECT_EQ(m.app.events.payloads("orbel://store-game"),
            std::vector<Json>{Json({{"id", "gog:1207"}, {"running", true}})});
  EXPECT_EQ(m.store_running_ids(), std::vector<std::string>{"gog:1207"});
  // While the first launch is still marked running, a second one is refused; the single start
  // checked below shows it spawned nothing.
  EXPECT_EQ(code_of(m.app.call("launch_store_game", Json{{"id", "gog:1207"}})), "already_running");

  // The end event comes from the watcher thread, so the test polls for it rather than reading it
  // at once.
  ASSERT_TRUE(LaunchMachine::wait_until([&] { return !m.ends().empty(); }, seconds(8)));
  const auto starts = m.starts();
  ASSERT_EQ(starts.size(), 1u) << "the second launch started nothing";
  // The game is started in its install folder with no arguments.
  EXPECT_EQ(starts[0]["cwd"], m.pc.native(kNeon).string());
  EXPECT_EQ(starts[0]["args"], nlohmann::json::array());

  // About 1.5 s of game and 0.9 s of misses, less the 0.6 s grace.
  const Json end = m.ends().at(0);
  EXPECT_EQ(end["id"], "gog:1207");
  // Worked: 1.5 + 0.9 − 0.6 = 1.8 s, so bounds of 1 to 3 leave room for slow polls on a loaded
  // machine.
  const auto session = end["seconds"].get<std::uint64_t>();
  EXPECT_GE(session, 1u);
  EXPECT_LE(session, 3u);
  // The file was written before the event went out; the mark is gone.
  const Json file = playtime_file(m);
  EXPECT_EQ(file["gog:1207"]["seconds"], session);
  // The last-played field must hold a real clock reading, not zero.
  EXPECT_GT(file["gog:1207"]["last"].get<std::int64_t>(), 1700000000);
  EXPECT_TRUE(m.store_running_ids().empty());
  // The library's own reader agrees with the raw file.
  EXPECT_EQ(orbel::load_store_playtime().at("gog:1207").seconds, session);
}

TEST(StoreLaunch, AUrlGameCountsFromWhenItsProcessShowsUp) {
  LaunchMachine m("store-launch-url");
  // The give-up limit is raised to 5 s so the watcher is still looking when the process first
  // appears 3 s after the launch.
  auto timings = orbel::testing::short_timings();
  timings.give_up = milliseconds(5000);
  orbel::set_store_watch_timings_for_tests(timings);
  // The Steam path is stored in lower case with forward slashes, while the manifest is written
  // under the usual spelling, so the lookup has to match both.
  m.pc.set_string(Hive::CurrentUser, R"(Software\Valve\Steam)", "SteamPath", "c:/program files (x86)/steam");
  const std::string steam = R"(C:\Program Files (x86)\Steam)";
  m.pc.write(steam + R"(\steamapps\appmanifest_271590.acf)",
             R"("AppState" { "appid" "271590" "name" "Grand Theft Auto V" "installdir" "GTAV" "StateFlags" "4" })");
  const std::string exe = steam + R"(\steamapps\common\GTAV\bin\GTA5.exe)";
  // A fake-game copy sits at the game's path, but the launch itself only opens a URL; nothing runs
  // it until start_fake below.
  m.fake_exe(exe);

  EXPECT_EQ(launch(m, "steam:271590"), Json(nullptr));
  EXPECT_EQ(m.app.opener->calls(),
            (std::vector<RecordingOpener::Call>{{RecordingOpener::Kind::Url, "steam://rungameid/271590"}}));
  // The store launcher starts the game three seconds later; it runs one.
  std::this_thread::sleep_for(seconds(3));
  // The test plays the store launcher and starts the game itself, for 3 s.
  auto game = start_fake(m, exe, 3.0);
  ASSERT_TRUE(LaunchMachine::wait_until([&] { return !m.ends().empty(); }, seconds(12)));
  // About 3 s of game and 0.9 s of misses, less the grace: 3, give or take a
  // late first sighting or slow polls on a loaded machine; counted from the
  // launch it would be 6 or more.
  const auto session = m.ends().at(0)["seconds"].get<int>();
  EXPECT_GE(session, 2);
  EXPECT_LE(session, 5);
  // Reaps the child so it does not outlive the test.
  if (game) game->wait();
}

TEST(StoreLaunch, AGameThatNeverStartsCountsNothing) {
  LaunchMachine m("store-launch-never");
  m.pc.set_string(Hive::CurrentUser, R"(Software\Valve\Steam)", "SteamPath", "c:/program files (x86)/steam");
  const std::string steam = R"(C:\Program Files (x86)\Steam)";
  m.pc.write(steam + R"(\steamapps\appmanifest_400.acf)",
             R"("AppState" { "appid" "400" "name" "Portal" "installdir" "Portal" "StateFlags" "4" })");
  // The install folder exists, but no process ever runs from it, so the watcher can only give up.
  m.pc.make_dir(steam + R"(\steamapps\common\Portal)");

  const auto launched = std::chrono::steady_clock::now();
  EXPECT_EQ(launch(m, "steam:400"), Json(nullptr));
  ASSERT_TRUE(LaunchMachine::wait_until([&] { return !m.ends().empty(); }, seconds(8)));
  // The end must not come before the watcher's 2 s limit has passed.
  EXPECT_GE(std::chrono::steady_clock::now() - launched, milliseconds(2000)) << "waited for the limit";
  // A game that never showed up ends with running false and zero seconds.
  EXPECT_EQ(m.ends().at(0), Json({{"id", "steam:400"}, {"running", false}, {"seconds", 0}}));
  // Nothing was counted, so no play-time file is written at all.
  EXPECT_FALSE(fs::exists(m.app.data() / "store_playtime.json"));
  EXPECT_TRUE(m.store_running_ids().empty());
}

TEST(StoreLaunch, WhichProcessesAreTheGames) {
  LaunchMachine m("store-launch-match");
  const std::string exe = R"(C:\Games\Game\bin\game.exe)";
  const std::string sibling = R"(C:\Games\Game2\game.exe)";
  m.fake_exe(exe);
  m.fake_exe(sibling);
  // A process in a sibling folder whose name only extends the game folder's name runs for 20 s
  // throughout.
  auto sibling_process = start_fake(m, sibling, 20);
  ASSERT_TRUE(sibling_process);
  struct Case {
    const char* folder;
    bool running;
  };
  // Matching is by whole folder: Game does not match a process in Game2, while the parent C:\Games
  // does.
  const Case before[] = {{R"(C:\Games\Game)", false}, {R"(C:\Games\Game2)", true}, {R"(C:\Games)", true}};
  for (const auto& c : before) {
    // Polled, because a new process can take a moment to show up among the running ones.
    EXPECT_TRUE(LaunchMachine::wait_until(
        [&] { return orbel::store_game_running(orbel::normalize_dir(c.folder)) == c.running; }, seconds(2)))
        << c.folder;
  }
  auto game = start_fake(m, exe, 20);
  ASSERT_TRUE(game);
  // Once the game runs, its folder matches whatever the case or trailing separator after
  // normalize_dir, and so does its own bin subfolder.
  for (const char* folder : {R"(C:\Games\Game)", "c:/GAMES/game/", R"(C:\Games\Game\bin)"}) {
    EXPECT_TRUE(
        LaunchMachine::wait_until([&] { return orbel::store_game_running(orbel::normalize_dir(folder)); }, seconds(2)))
        << folder;
  }
  // Gam is only a string prefix of Game, not a folder holding the process.
  EXPECT_FALSE(orbel::store_game_running(orbel::normalize_dir(R"(C:\Games\Gam)")));
  // Both children would run 20 s, so they are killed and reaped here.
  for (auto* child : {game.get(), sibling_process.get()}) {
    ::kill(child->pid(), SIGKILL);
    child->wait();
  }
}

TEST(StoreLaunch, AnotherProgramInTheFolderKeepsTheSessionOpen) {
  LaunchMachine m("store-launch-helper");
  m.gog_game("1207", "Neon", kNeon);
  // A second program under the game folder stands in for a crash reporter.
  m.fake_exe(std::string(kNeon) + R"(\CrashReporter\reporter.exe)");
  m.pc.set_env("ORBLN_FAKE_GAME_SECONDS", "0.5");
  EXPECT_EQ(launch(m, "gog:1207"), Json(nullptr));
  // The reporter outlives the 0.5 s game; while it runs, the session stays open.
  auto reporter = start_fake(m, std::string(kNeon) + R"(\CrashReporter\reporter.exe)", 2.5);
  ASSERT_TRUE(LaunchMachine::wait_until([&] { return !m.ends().empty(); }, seconds(8)));
  // The reporter's 2.5 s, not the game's 0.5 s.
  EXPECT_GE(m.ends().at(0)["seconds"].get<int>(), 2);
  if (reporter) reporter->wait();
}

TEST(StoreLaunch, FoldersThatAreNotWatched) {
  struct Case {
    const char* what;
    const char* folder;
    const char* exe;
  };
  // Each case is a folder the watcher does not watch: a whole drive, and a folder that is absent
  // while the executable lies elsewhere.
  const Case cases[] = {
      {"a drive root", R"(D:\)", R"(D:\neon.exe)"},
      {"a missing folder", R"(C:\Gone)", R"(C:\Elsewhere\neon.exe)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LaunchMachine m("store-launch-unwatched");
    m.pc.add_drive('D');
    const std::string key = std::string(orbel::testing::kGogGames) + R"(\1207)";
    m.pc.set_string(Hive::LocalMachine, key, "gameName", "Neon");
    m.pc.set_string(Hive::LocalMachine, key, "path", c.folder);
    m.pc.set_string(Hive::LocalMachine, key, "exe", c.exe);
    // The executable exists in both cases, so the launch itself succeeds.
    m.fake_exe(c.exe);
    EXPECT_EQ(launch(m, "gog:1207"), Json(nullptr));
    // The game is still started once, but no running event and no running mark follow.
    EXPECT_TRUE(LaunchMachine::wait_until([&] { return m.starts().size() == 1; }, seconds(5))) << "launched";
    EXPECT_TRUE(m.app.events.payloads("orbel://store-game").empty());
    EXPECT_TRUE(m.store_running_ids().empty());
  }
}

TEST(StoreLaunch, TwoSessionsEndingTogetherAreBothKept) {
  LaunchMachine m("store-launch-two");
  m.gog_game("1", "One", R"(C:\GOG Games\One)");
  m.gog_game("2", "Two", R"(C:\GOG Games\Two)");
  // A file that does not read is kept aside, not lost.
  orbel::testing::write_bytes(m.app.data() / "store_playtime.json", "{\"steam:10\": {\"seconds\": \"many\"}}");
  m.pc.set_env("ORBLN_FAKE_GAME_SECONDS", "1.2");
  EXPECT_EQ(launch(m, "gog:1"), Json(nullptr));
  EXPECT_EQ(launch(m, "gog:2"), Json(nullptr));
  ASSERT_TRUE(LaunchMachine::wait_until([&] { return m.ends().size() == 2; }, seconds(8)));
  const Json file = playtime_file(m);
  // Only the two new sessions are in the file; the unreadable content was not merged in.
  EXPECT_EQ(file.size(), 2u);
  for (const auto& end : m.ends()) EXPECT_EQ(file[end["id"].get<std::string>()]["seconds"], end["seconds"]);
  // The unreadable file is moved aside byte for byte, not lost.
  EXPECT_EQ(orbel::testing::read_bytes(m.app.data() / "store_playtime.json.invalid"),
            "{\"steam:10\": {\"seconds\": \"many\"}}");
}

TEST(StoreLaunch, TwoLaunchesAtOnceStartOneGame) {
  LaunchMachine m("store-launch-race");
  m.gog_game("1207", "Neon", kNeon);
  m.pc.set_env("ORBLN_FAKE_GAME_SECONDS", "0.5");
  std::string codes[2];
  // Both launches run at the same time on two threads against the same app.
  std::thread other([&] { codes[1] = code_of(m.app.call("launch_store_game", Json{{"id", "gog:1207"}})); });
  codes[0] = code_of(m.app.call("launch_store_game", Json{{"id", "gog:1207"}}));
  other.join();
  // Sorting makes the check independent of which thread won; the empty code, a success, sorts
  // first.
  std::sort(std::begin(codes), std::end(codes));
  EXPECT_EQ(codes[0], "");
  EXPECT_EQ(codes[1], "already_running");
  ASSERT_TRUE(LaunchMachine::wait_until([&] { return !m.ends().empty(); }, seconds(8)));
  // Only the winning launch spawned a process.
  EXPECT_EQ(m.starts().size(), 1u);
}

TEST(StoreLaunch, UnknownGamesAndFailedStarts) {
  LaunchMachine m("store-launch-errors");
  // An id with no installed game gives not_found with the user-facing French message.
  EXPECT_EQ(launch(m, "gog:1"), Json({{"code", "not_found"}, {"message", "Ce jeu n'est plus installé."}}));
  m.gog_game("1207", "Neon", kNeon);
  // Removing every execute bit makes the spawn fail with EACCES, which is errno 13 and appears in
  // the message.
  fs::permissions(m.pc.native(std::string(kNeon) + R"(\game.exe)"),
                  fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::remove);
  const Json failed = launch(m, "gog:1207");
  EXPECT_EQ(failed,
            Json({{"code", "launch"}, {"message", "Impossible de lancer le jeu : accès refusé (os error 13)"}}));
  // A failed start must not leave the game marked as running, or later launches would be refused.
  EXPECT_TRUE(m.store_running_ids().empty()) << "a failed start leaves no mark";

  // A URL the opener cannot open.
  m.pc.set_string(Hive::LocalMachine, std::string(orbel::testing::kGogGames) + R"(\1207)", "exe", R"(C:\Nowhere.exe)");
  // Makes the recording opener fail with this text, which the error message passes on.
  m.app.opener->fail_with("no handler");
  EXPECT_EQ(launch(m, "gog:1207"),
            Json({{"code", "launch"}, {"message", "Impossible d'ouvrir le launcher : no handler"}}));
  EXPECT_TRUE(m.store_running_ids().empty());
}

// A FIFO in place of "store_playtime.json" is never waited on: it reads as
// no play time, and a session's save keeps it aside.
TEST(StoreLaunch, AFifoInPlaceOfThePlayTimeFileIsNeverWaitedOn) {
  LaunchMachine m("store-launch-fifo");
  // Plants a FIFO where the play-time file belongs; opening it for reading would block if nothing
  // writes to it.
  const orbel::testing::PlantedFifo fifo(orbel::store_playtime_path());
  // answers_without_waiting fails if the call blocks on the FIFO; reading gives an empty play-time
  // map.
  const auto read = orbel::testing::answers_without_waiting([] { return orbel::load_store_playtime(); }, {&fifo});
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->empty());
  ASSERT_TRUE(orbel::testing::answers_without_waiting(
      [] {
        // Saving over the FIFO also must not block.
        orbel::add_store_playtime("gog:1207", 42);
        return true;
      },
      {&fifo}));
  // The new file holds just the added session.
  EXPECT_EQ(playtime_file(m)["gog:1207"]["seconds"], 42);
  // The FIFO is kept aside under the .invalid name rather than deleted.
  EXPECT_TRUE(fs::is_fifo(m.app.data() / "store_playtime.json.invalid"));
}
