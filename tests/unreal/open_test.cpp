// unreal_open and unreal_folder through the real dispatcher: the right
// editor (a fake-game copy that records its start), the desktop's opener for
// a project whose engine is not here, and projects gone since the listing.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "orbel/creator/unreal/projects.hpp"
#include "unreal_machine.hpp"

namespace {

namespace fs = std::filesystem;
using orbel::Json;
using orbel::platform::RecordingOpener;
using orbel::testing::message_of;
using orbel::testing::UnrealMachine;
using orbel::testing::write_bytes;

// The text both commands give for any id that names no project on disk; the last test expects it
// alike for a real, an unknown and a cut-short id.
constexpr const char* kGone = "Projet introuvable : il a peut-être été déplacé.";
constexpr const char* kNoUefn =
    "UEFN est introuvable : installe Fortnite avec le launcher Epic Games (UEFN est fourni avec).";
constexpr const char* kUefnEditor =
    R"(C:\Games\Fortnite\FortniteGame\Binaries\Win64\UnrealEditorFortnite-Win64-Shipping.exe)";

class UnrealOpen : public ::testing::Test {
 protected:
  // Every test starts with three projects dated 100: a 5.3 project whose engine install_engines
  // provides, a UEFN project, and a 4.20 project that the third test shows has no engine here. The
  // store list puts a game of another id before Fortnite, so finding the editor shows that game is
  // passed over.
  UnrealOpen() {
    m.install_engines();
    game = m.project("Unreal Projects/Game/Game.uproject", R"({"EngineAssociation": "5.3"})", 100);
    isle = m.project("Fortnite Projects/Isle/Isle.uefnproject", "{}", 100);
    old = m.project("Unreal Projects/Old/Old.uproject", R"({"EngineAssociation": "4.20"})", 100);
    m.store_games = {{R"(C:\Games\Other)", std::nullopt}, {R"(C:\Games\Fortnite)", "fortnite_island"}};
  }

  // The id comes from the same function the commands use, so no test writes an id by hand.
  static std::string id_of(const fs::path& p) { return orbel::unreal::unreal_project_id(p.string()); }

  // Waits until `count` starts were recorded (a started editor writes its
  // line as soon as it runs).
  std::vector<nlohmann::json> starts(std::size_t count) {
    // Polls every 10 ms, at most 1000 times (about 10 s), and gives what was recorded by then,
    // possibly fewer than count, so callers assert the size.
    auto lines = m.starts();
    for (int i = 0; i < 1000 && lines.size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lines = m.starts();
    }
    return lines;
  }

  UnrealMachine m;
  fs::path game, isle, old;
};

TEST_F(UnrealOpen, AProjectOpensInTheEditorOfItsEngine) {
  // The call answers null, and the editor records its start on its own, so starts(1) waits for
  // that line afterwards.
  auto r = m.call("unreal_open", {{"id", id_of(game)}});
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ(*r, Json(nullptr));
  const auto editor = m.pc.native(R"(C:\Epic\UE_5.3\Engine\Binaries\Win64\UnrealEditor.exe)");
  const auto recorded = starts(1);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["exe"], editor.string());
  EXPECT_EQ(recorded[0]["cwd"], editor.parent_path().string());
  EXPECT_EQ(recorded[0]["args"], nlohmann::json::array({game.string()}));
  // An engine that is installed means the editor is started directly and the desktop opener is
  // never asked.
  EXPECT_TRUE(m.app.opener->calls().empty());
}

TEST_F(UnrealOpen, AUefnProjectOpensInFortnitesEditor) {
  m.editor(kUefnEditor);
  auto r = m.call("unreal_open", {{"id", id_of(isle)}});
  ASSERT_TRUE(r) << r.error().dump();
  const auto recorded = starts(1);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["exe"], m.pc.native(kUefnEditor).string());
  EXPECT_EQ(recorded[0]["cwd"], m.pc.native(kUefnEditor).parent_path().string());
  EXPECT_EQ(recorded[0]["args"], nlohmann::json::array({isle.string()}));

  // Fortnite installed without the editor file.
  fs::remove(m.pc.native(kUefnEditor));
  // With the editor file gone but the install still listed, the answer is not_found with the UEFN
  // message.
  r = m.call("unreal_open", {{"id", id_of(isle)}});
  EXPECT_EQ(code_of(r), "not_found");
  EXPECT_EQ(message_of(r), kNoUefn);
  // Only the first Fortnite install counts.
  m.store_games.push_back({R"(C:\Games\Fortnite2)", "fortnite_island"});
  // An editor at the second Fortnite install is not used, and the single start at the end is still
  // the first call's.
  m.editor(R"(C:\Games\Fortnite2\FortniteGame\Binaries\Win64\UnrealEditorFortnite-Win64-Shipping.exe)");
  r = m.call("unreal_open", {{"id", id_of(isle)}});
  EXPECT_EQ(message_of(r), kNoUefn);
  EXPECT_EQ(starts(1).size(), 1u);
}

TEST_F(UnrealOpen, WithoutItsEngineTheDesktopOpensTheProjectFile) {
  auto r = m.call("unreal_open", {{"id", id_of(old)}});
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ(m.app.opener->calls(), (std::vector<RecordingOpener::Call>{{RecordingOpener::Kind::Path, old.string()}}));

  // The opener's own failure text follows the launch message's prefix word for word.
  m.app.opener->fail_with("Aucune application n'est associée à ce type de fichier.");
  r = m.call("unreal_open", {{"id", id_of(old)}});
  EXPECT_EQ(code_of(r), "launch");
  EXPECT_EQ(message_of(r),
            "Windows ne sait pas ouvrir ce projet : Aucune application n'est associée à ce type de fichier.");
  EXPECT_TRUE(m.starts().empty());
}

TEST_F(UnrealOpen, AnEditorThatCannotStartGivesTheSystemsText) {
  // A read-only file cannot be executed, so starting it fails with permission denied (os error
  // 13), given in French.
  write_bytes(m.pc.native(R"(C:\Epic\UE_5.3\Engine\Binaries\Win64\UnrealEditor.exe)"), "MZ not a program");
  fs::permissions(m.pc.native(R"(C:\Epic\UE_5.3\Engine\Binaries\Win64\UnrealEditor.exe)"), fs::perms::owner_read);
  auto r = m.call("unreal_open", {{"id", id_of(game)}});
  EXPECT_EQ(code_of(r), "launch");
  EXPECT_EQ(message_of(r), "Impossible d'ouvrir l'éditeur : accès refusé (os error 13)");
}

TEST_F(UnrealOpen, FolderAnswersTheProjectsFolder) {
  auto r = m.call("unreal_folder", {{"id", id_of(game)}});
  ASSERT_TRUE(r) << r.error().dump();
  EXPECT_EQ(*r, Json(game.parent_path().string()));
}

TEST_F(UnrealOpen, AProjectGoneSinceTheListIsNotFound) {
  const std::string id = id_of(game);
  auto listed = m.call("unreal_projects");
  ASSERT_TRUE(listed);
  ASSERT_EQ((*listed)["projects"].size(), 3u);
  // Removing the project after listing makes its once-valid id fail exactly like a made-up id or a
  // truncated one.
  fs::remove(game);
  for (const char* command : {"unreal_open", "unreal_folder"}) {
    for (const std::string& bad : {id, std::string("uproj:0000000000000000"), id.substr(0, 10)}) {
      SCOPED_TRACE(std::string(command) + " " + bad);
      auto r = m.call(command, {{"id", bad}});
      EXPECT_EQ(code_of(r), "not_found");
      EXPECT_EQ(message_of(r), kGone);
    }
  }
  // None of the six failing calls reached the opener or started an editor.
  EXPECT_TRUE(m.app.opener->calls().empty());
  EXPECT_TRUE(m.starts().empty());
}

}  // namespace
