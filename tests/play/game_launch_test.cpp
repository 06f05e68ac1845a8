// launch_game, running_games and the session watcher, through the real
// dispatcher, with fake-game installed as an Orbel game and the test site as
// the web API.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <thread>

#include "orbel/base/files.hpp"
#include "orbel/install/installed.hpp"
#include "orbel/library/session/game_session.hpp"
#include "play_support.hpp"
#include "test_app_site.hpp"

namespace {

namespace fs = std::filesystem;
using orbel::Installed;
using orbel::Json;
using orbel::testing::code_of;
using orbel::testing::connect;
using orbel::testing::eventually;
using orbel::testing::FakeGameRuns;
using orbel::testing::FakeSite;
using orbel::testing::message_of;
using orbel::testing::read_bytes;
using orbel::testing::Reply;
using orbel::testing::TestApp;
using orbel::testing::value;

// The project code used for the records, the launch calls and the site's play route.
const std::string kCode = "neon-drift";
// The route where the play report is posted when a session ends; reports() reads the posts sent to
// it.
const std::string kPlayRoute = "projects/" + kCode + "/play";

// Builds a game-mode record that starts with 10 s of play, so tests can check that a session's
// seconds are added to that count.
Installed game_record(std::string code, std::string target_dir, std::string game_exe) {
  Installed r;
  r.code = std::move(code);
  r.title = "Neon Drift";
  r.version = "1.0.0";
  r.mode = "game";
  r.target_dir = std::move(target_dir);
  r.game_exe = std::move(game_exe);
  r.installed_at = "2026-03-01T10:00:00+01:00";
  r.play_seconds = 10;
  return r;
}

// Returns the first record with the code, or null. The pointer points into `list` and is valid
// only while that list lives and is unchanged.
const Installed* find_record(const std::vector<Installed>& list, std::string_view code) {
  for (const auto& r : list) {
    if (r.code == code) return &r;
  }
  return nullptr;
}

// Accepts a date, a time, an optional fraction and a numeric offset such as +01:00; a "Z" suffix
// does not match.
bool is_rfc3339(const std::string& text) {
  static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?[+-]\d{2}:\d{2})");
  return std::regex_match(text, form);
}

// fake-game installed as the game "Neon Drift" in a folder of its own.
class GameLaunch : public ::testing::Test {
 protected:
  // Connects the app to the site, makes the site answer each play report with success, and puts
  // the fake game at bin/Neon.exe in the game's folder.
  GameLaunch() {
    connect(app, site);
    site.on("POST", kPlayRoute, Reply::ok());
    orbel::test::install_fake_game(folder / "bin" / "Neon.exe");
  }

  // The end events sent so far ({code, running: false, seconds}).
  std::vector<Json> ends() const {
    // Keeps only the payloads whose running field is false, in the order they were sent.
    std::vector<Json> out;
    for (const auto& p : app.events.payloads("orbel://game")) {
      if (p["running"] == false) out.push_back(p);
    }
    return out;
  }
  // Waits for the watchers to have sent `count` end events in all.
  void wait_for_ends(std::size_t count) const {
    // On timeout, the message gives how many sessions did end.
    ASSERT_TRUE(eventually([&] { return ends().size() >= count; })) << ends().size() << " sessions ended";
  }
  std::vector<orbel::fake::Request> reports() const { return site.requests_to("POST", kPlayRoute); }

  // Declaration order matters: app comes before games and folder, whose initializers call it.
  FakeSite site;
  TestApp app;
  FakeGameRuns games{app.root() / "starts.jsonl"};
  const fs::path folder = app.scratch("games/Neon Drift");
};

TEST_F(GameLaunch, TheGameRunsInItsFolderAndItsSessionIsCounted) {
  ASSERT_TRUE(orbel::record_installed(game_record(kCode, folder.string(), "bin/Neon.exe")));
  games.run_for("1.5");

  // What the page would see at the end event, read as it arrives.
  auto at_end = std::make_shared<std::promise<std::pair<Json, std::vector<Installed>>>>();
  auto seen_at_end = at_end->get_future();
  // The callback runs as the end event is sent, so running_games and the installed list are read
  // at that moment. The promise is held by shared_ptr so the stored callback keeps it alive.
  app.events.on_event([this, at_end](const orbel::testing::Event& e) {
    if (e.name == "orbel://game" && e.payload["running"] == false) {
      at_end->set_value({value(app.call("running_games")), orbel::load_installed()});
    }
  });

  // launch_game returns null without waiting for the game, and the start event has already been
  // sent when it returns.
  auto r = app.call("launch_game", {{"code", kCode}});
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ(*r, Json(nullptr));
  EXPECT_EQ(app.events.payloads("orbel://game"), (std::vector<Json>{{{"code", kCode}, {"running", true}}}));
  EXPECT_EQ(value(app.call("running_games")), Json::array({kCode}));

  auto starts = games.starts(1);
  ASSERT_EQ(starts.size(), 1u);
  // The executable and the working folder are compared in canonical form. The working folder is
  // the executable's own folder, bin, not the game's root.
  EXPECT_EQ(starts[0]["exe"], fs::canonical(folder / "bin" / "Neon.exe").string());
  EXPECT_EQ(starts[0]["cwd"], fs::canonical(folder / "bin").string());
  EXPECT_EQ(starts[0]["args"], nlohmann::json::array());

  // Still running: a second start is refused and starts nothing.
  r = app.call("launch_game", {{"code", kCode}});
  EXPECT_EQ(code_of(r), "already_running");
  EXPECT_EQ(message_of(r), "Ce jeu est déjà lancé.");

  // Waits up to 15 s for the end event captured by the callback.
  ASSERT_EQ(seen_at_end.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  auto [running_then, installed_then] = seen_at_end.get();
  EXPECT_EQ(running_then, Json::array());
  // The session counts wall time from the start: a loaded machine may add a
  // second to the game's 1.5 s, never take one away.
  ASSERT_EQ(ends().size(), 1u);
  // Example: a 1.5 s run may report 1 or 2 s. The record then holds 10 + that value, and the site
  // gets the same duration.
  const std::uint64_t seconds = ends()[0]["seconds"].get<std::uint64_t>();
  EXPECT_GE(seconds, 1u);
  EXPECT_LE(seconds, 15u);
  const Installed* played = find_record(installed_then, kCode);
  ASSERT_NE(played, nullptr);
  EXPECT_EQ(played->play_seconds, 10u + seconds);
  EXPECT_TRUE(is_rfc3339(played->last_played)) << played->last_played;
  EXPECT_EQ(ends(), (std::vector<Json>{{{"code", kCode}, {"running", false}, {"seconds", seconds}}}));
  // Still one start: the refused second call started nothing.
  EXPECT_EQ(games.starts().size(), 1u);

  // The play report is posted on its own time, so the test waits for it before checking that
  // exactly one arrived with the session's duration.
  ASSERT_TRUE(eventually([&] { return !reports().empty(); }));
  EXPECT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].json(), (Json{{"duration", seconds}, {"source", "game"}}));

  // Over: it starts again.
  app.events.on_event(nullptr);
  // A zero-second run, so the second session ends quickly.
  games.run_for("0");
  r = app.call("launch_game", {{"code", kCode}});
  ASSERT_TRUE(r) << r.error().dump();
  wait_for_ends(2);
  EXPECT_EQ(games.starts().size(), 2u);
}

TEST_F(GameLaunch, RefusalsStartNothingAndMarkNothing) {
  const fs::path games_dir = folder.parent_path();
  // x.exe sits two folders above the game folder, which is what the parent-steps case reaches.
  orbel::test::install_fake_game(games_dir.parent_path() / "x.exe");    // "..\..\x.exe" from the game
  // A sibling folder whose name begins with the game folder's name; it must still be refused even
  // though its path string starts with the game folder's.
  orbel::test::install_fake_game(games_dir / "Neon Drift2" / "x.exe");  // beside it, its name a prefix
  // out.exe leads out of the game folder, and start.exe is a relative link to bin/Neon.exe inside
  // it.
  fs::create_symlink(games_dir.parent_path() / "x.exe", folder / "out.exe");
  fs::create_symlink("bin/Neon.exe", folder / "start.exe");
  // Placed where the record's Windows-style folder C:\Games\Neon resolves under app.windows(), as
  // the "windows folder" case expects.
  orbel::test::install_fake_game(app.windows() / "C" / "Games" / "Neon" / "Neon.exe");

  const std::string dir = folder.string();
  const std::string not_a_game = "Ce projet n'est pas un jeu Orbel.";
  const std::string no_folder = "Dossier du jeu introuvable : réinstalle-le.";
  const std::string no_exe = "Exécutable du jeu introuvable : vérifie les fichiers ou réinstalle-le.";
  const std::string refused = "Chemin d'exécutable refusé.";
  const fs::path neon = fs::canonical(folder / "bin" / "Neon.exe");
  auto with_mode = [&](std::string mode) {
    Installed r = game_record(kCode, dir, "bin/Neon.exe");
    r.mode = std::move(mode);
    return r;
  };
  const struct {
    std::string name;
    std::optional<Installed> record;  // none: nothing installed under the code
    std::string code, message;        // empty code: accepted
    fs::path started;
  } cases[] = {
      {"no record", std::nullopt, "not_installed", "Ce jeu n'est pas installé.", {}},
      {"mode files", with_mode("files"), "bad_request", not_a_game, {}},
      {"mode Game", with_mode("Game"), "bad_request", not_a_game, {}},
      {"no game_exe", game_record(kCode, dir, ""), "bad_request", not_a_game, {}},
      {"folder deleted", game_record(kCode, (games_dir / "Gone").string(), "bin/Neon.exe"), "not_found", no_folder, {}},
      {"exe missing", game_record(kCode, dir, "bin/Missing.exe"), "not_found", no_exe, {}},
      {"parent steps", game_record(kCode, dir, R"(..\..\x.exe)"), "unsafe_archive", refused, {}},
      {"sibling folder", game_record(kCode, dir, R"(..\Neon Drift2\x.exe)"), "unsafe_archive", refused, {}},
      {"absolute exe",
       game_record(kCode, dir, (games_dir.parent_path() / "x.exe").string()),
       "unsafe_archive",
       refused,
       {}},
      {"link leading out", game_record(kCode, dir, "out.exe"), "unsafe_archive", refused, {}},
      {"link inside", game_record(kCode, dir, "start.exe"), "", "", neon},
      {"slashes", game_record(kCode, dir, "bin/Neon.exe"), "", "", neon},
      {"backslashes", game_record(kCode, dir, R"(bin\Neon.exe)"), "", "", neon},
      {"windows folder", game_record(kCode, R"(C:\Games\Neon)", "Neon.exe"), "", "",
       fs::canonical(app.windows() / "C" / "Games" / "Neon" / "Neon.exe")},
  };
  // Starts add up across cases, so this count of accepted launches is the number of starts
  // expected so far.
  std::size_t accepted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the whole installed list with its single record, or with nothing.
    ASSERT_TRUE(orbel::update_installed([&](std::vector<Installed>& list) -> std::expected<void, orbel::CommandError> {
      list.clear();
      if (c.record) list.push_back(*c.record);
      return {};
    }));
    // The event count before the call, so a refusal can be shown to have sent no event.
    const std::size_t events_before = app.events.payloads("orbel://game").size();
    auto r = app.call("launch_game", {{"code", kCode}});
    if (c.code.empty()) {
      ASSERT_TRUE(r) << r.error().dump();
      ++accepted;
      auto starts = games.starts(accepted);
      ASSERT_EQ(starts.size(), accepted);
      EXPECT_EQ(starts.back()["exe"], c.started.string());
      EXPECT_EQ(starts.back()["cwd"], c.started.parent_path().string());
      // Each accepted game must end before the next case; otherwise the next launch would be
      // refused as already_running.
      wait_for_ends(accepted);
    } else {
      EXPECT_EQ(code_of(r), c.code);
      EXPECT_EQ(message_of(r), c.message);
      EXPECT_EQ(app.events.payloads("orbel://game").size(), events_before);
      EXPECT_EQ(value(app.call("running_games")), Json::array());
    }
  }
  // A short pause gives any start that slipped through a refusal time to record its line before
  // the final count.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(games.starts().size(), accepted);
}

// With two records under one code, only the first is launched and marked. The second stays equal
// to the record as it was saved.
TEST_F(GameLaunch, OnlyTheFirstRecordOfACodeCounts) {
  const fs::path other = app.scratch("games/Neon Drift (copy)");
  orbel::test::install_fake_game(other / "Neon.exe");
  ASSERT_TRUE(orbel::save_installed(
      {game_record(kCode, folder.string(), "bin/Neon.exe"), game_record(kCode, other.string(), "Neon.exe")}));
  ASSERT_TRUE(app.call("launch_game", {{"code", kCode}}));
  wait_for_ends(1);
  EXPECT_EQ(games.starts()[0]["exe"], fs::canonical(folder / "bin" / "Neon.exe").string());
  const auto list = orbel::load_installed();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FALSE(list[0].last_played.empty());
  EXPECT_TRUE(list[1].last_played.empty());
  EXPECT_EQ(list[1], game_record(kCode, other.string(), "Neon.exe"));

  // With the first one no game, the second is never tried.
  Installed files = game_record(kCode, folder.string(), "bin/Neon.exe");
  files.mode = "files";
  ASSERT_TRUE(orbel::save_installed({files, game_record(kCode, other.string(), "Neon.exe")}));
  // The first record is not a game, so the call fails with bad_request without falling through to
  // the second record.
  EXPECT_EQ(code_of(app.call("launch_game", {{"code", kCode}})), "bad_request");
}

TEST_F(GameLaunch, AGameUninstalledWhileItRunsIsStillReportedAndTheFileIsLeftAlone) {
  // The other record keeps the installed file holding data once this game's record is erased.
  ASSERT_TRUE(orbel::record_installed(game_record("other-game", folder.string(), "bin/Neon.exe")));
  ASSERT_TRUE(orbel::record_installed(game_record(kCode, folder.string(), "bin/Neon.exe")));
  games.run_for("0.5");
  ASSERT_TRUE(app.call("launch_game", {{"code", kCode}}));
  ASSERT_EQ(games.starts(1).size(), 1u);
  ASSERT_TRUE(orbel::update_installed([](std::vector<Installed>& list) -> std::expected<void, orbel::CommandError> {
    std::erase_if(list, [](const Installed& r) { return r.code == kCode; });
    return {};
  }));
  // Bytes and write time taken after the removal; the session's end must not write the file at
  // all.
  const std::string before = read_bytes(orbel::installed_json_path());
  const auto written = fs::last_write_time(orbel::installed_json_path());

  wait_for_ends(1);
  // 0 on a quick machine; a loaded one counts its slow start too.
  const Json seconds = ends()[0]["seconds"];
  EXPECT_EQ(ends()[0], (Json{{"code", kCode}, {"running", false}, {"seconds", seconds}}));
  EXPECT_LE(seconds.get<std::uint64_t>(), 15u);
  ASSERT_TRUE(eventually([&] { return !reports().empty(); }));
  EXPECT_EQ(reports()[0].json(), (Json{{"duration", seconds}, {"source", "game"}}));
  EXPECT_EQ(read_bytes(orbel::installed_json_path()), before);
  EXPECT_EQ(fs::last_write_time(orbel::installed_json_path()), written);
  // No temporary file is left in the folder either, so no write was even started.
  for (const auto& entry : fs::directory_iterator(orbel::installed_json_path().parent_path())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

TEST_F(GameLaunch, TheSessionIsSavedAmidOtherWritersAndNothingIsLost) {
  ASSERT_TRUE(orbel::record_installed(game_record(kCode, folder.string(), "bin/Neon.exe")));
  games.run_for("1.1");
  ASSERT_TRUE(app.call("launch_game", {{"code", kCode}}));

  // At least 100 saves of ten other projects, each with a growing version,
  // from the start of the game until after its end.
  constexpr int kOthers = 10;
  // Atomic because the installer thread sets it; it is read after join.
  std::atomic<bool> failed{false};
  int calls = 0;
  std::thread installer([&] {
    // Runs at least 100 saves, keeps going until the game has ended, and stops on a multiple of
    // kOthers. Example: ending at calls = 120, other-3 was last saved at 113, which is 120 - 10 +
    // 3.
    for (; calls < 100 || ends().empty() || calls % kOthers != 0; ++calls) {
      Installed other = game_record(fmt::format("other-{}", calls % kOthers), folder.string(), "bin/Neon.exe");
      other.title = fmt::format("Other {}", calls % kOthers);
      other.version = std::to_string(calls);
      if (!orbel::record_installed(other)) failed = true;
    }
  });
  installer.join();
  wait_for_ends(1);
  EXPECT_FALSE(failed);

  const auto list = orbel::load_installed();
  // Ten other projects plus the game, with no record lost or doubled.
  ASSERT_EQ(list.size(), kOthers + 1u);
  for (int i = 0; i < kOthers; ++i) {
    const Installed* other = find_record(list, fmt::format("other-{}", i));
    ASSERT_NE(other, nullptr) << i;
    EXPECT_EQ(other->version, std::to_string(calls - kOthers + i));
  }
  const Installed* played = find_record(list, kCode);
  ASSERT_NE(played, nullptr);
  // 10 s before, plus the 1.1 s game (more on a loaded machine, never less).
  EXPECT_EQ(played->play_seconds, 10u + ends()[0]["seconds"].get<std::uint64_t>());
  EXPECT_GE(played->play_seconds, 11u);
  EXPECT_FALSE(played->last_played.empty());
}

// The App goes while its game runs: its watcher must not touch it (ASan
// watches), and the session is neither saved nor reported.
TEST(GameSessionLifetime, AWatcherLeavesAnAppThatIsGoneAlone) {
  FakeSite site;
  site.on("POST", kPlayRoute, Reply::ok());
  auto app = std::make_unique<TestApp>();
  connect(*app, site);
  const fs::path folder = app->scratch("games/Neon Drift");
  orbel::test::install_fake_game(folder / "Neon.exe");
  ASSERT_TRUE(orbel::record_installed(game_record(kCode, folder.string(), "Neon.exe")));
  const fs::path record = app->scratch("record") / "starts.jsonl";
  FakeGameRuns games(record);
  games.run_for("0.4");

  ASSERT_TRUE(app->call("launch_game", {{"code", kCode}}));
  ASSERT_EQ(games.starts(1).size(), 1u);
  // A weak_ptr watches the running set without keeping it alive.
  std::weak_ptr<orbel::RunningSet> running = app->state.running;
  // Destroys the app while the game is still running.
  app.reset();

  // The watcher holds the last share of the running set until it ends.
  ASSERT_TRUE(eventually([&] { return running.expired(); }));
  EXPECT_TRUE(site.requests_to("POST", kPlayRoute).empty());
}

}  // namespace
