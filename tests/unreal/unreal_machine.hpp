#pragma once
// The shared test application on a small Windows machine with what the
// Unreal tests add: the Documents and local application-data folders inside
// drive C, project files with their write times, the Epic launcher's list
// files and the store games, both handed over through the creator's
// replaceable functions.

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fake_game.hpp"
#include "orbel/creator/unreal/store_sources.hpp"
#include "test_app.hpp"
#include "windows_machine.hpp"

namespace orbel::testing {

inline constexpr std::string_view kDocuments = R"(C:\Users\Player\Documents)";
inline constexpr std::string_view kLocalAppData = R"(C:\Users\Player\AppData\Local)";

inline std::string message_of(const CallResult& r) { return r ? "" : r.error().value("message", ""); }

// Sets the last write time (links followed); any Unix time, before 1970 too.
inline void set_mtime(const std::filesystem::path& p, std::int64_t secs, long nanos = 0) {
  const timespec times[2] = {{secs, nanos}, {secs, nanos}};
  if (::utimensat(AT_FDCWD, p.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed: " + p.string());
}

class UnrealMachine {
 public:
  TestApp app;
  WindowsMachine pc{app.windows()};
  // What the store scan answers, and how often it was asked.
  std::vector<unreal::StoreInstall> store_games;
  std::atomic<int> store_scans{0};
  // The launcher's list files (Windows paths), in its order.
  std::vector<std::string> launcher_lists;

  UnrealMachine() {
    pc.set_env("ORBLN_DOCUMENTS", documents().string());
    pc.set_env("ORBLN_LOCALAPPDATA", pc.native(kLocalAppData).string());
    pc.set_env("ORBLN_FAKE_GAME_RECORD", record_file().string());
    std::filesystem::create_directories(documents());
    unreal::set_read_launcher_installed([this] { return launcher_lists; });
    unreal::set_scan_store_games([this] {
      ++store_scans;
      return store_games;
    });
  }
  ~UnrealMachine() {
    unreal::set_read_launcher_installed(nullptr);
    unreal::set_scan_store_games(nullptr);
  }
  UnrealMachine(const UnrealMachine&) = delete;
  UnrealMachine& operator=(const UnrealMachine&) = delete;

  std::filesystem::path documents() const { return pc.native(kDocuments); }
  std::filesystem::path record_file() const { return app.root() / "starts.jsonl"; }

  // A project file below Documents ("Unreal Projects/Game/Game.uproject"),
  // written with `text` and dated `mtime`.
  std::filesystem::path project(std::string_view below_documents, std::string_view text, std::int64_t mtime) const {
    const auto path = documents() / below_documents;
    write_bytes(path, text);
    set_mtime(path, mtime);
    return path;
  }
  // The same at a Windows path.
  std::filesystem::path project_at(std::string_view windows_path, std::string_view text, std::int64_t mtime) const {
    const auto path = pc.native(windows_path);
    write_bytes(path, text);
    set_mtime(path, mtime);
    return path;
  }

  // An editor's recent list below the local application data
  // ("UnrealEngine\5.3\Saved\Config\WindowsEditor").
  void editor_settings(std::string_view engine_folder, std::string_view config, std::string_view text) const {
    pc.write(std::string(kLocalAppData) + R"(\UnrealEngine\)" + std::string(engine_folder) + R"(\Saved\Config\)" +
                 std::string(config) + R"(\EditorSettings.ini)",
             text);
  }

  // A fake-game copy as an engine's or Fortnite's editor.
  void editor(std::string_view windows_path) const { orbel::test::install_fake_game(pc.native(windows_path)); }

  static constexpr std::string_view kLauncherList = R"(C:\ProgramData\Epic\UnrealEngineLauncher\LauncherInstalled.dat)";

  // The launcher's list: UE_5.3 and UE_5.4 with UnrealEditor.exe, UE_4.27
  // with UE4Editor.exe only, UE_5.2 with neither, an app that is no engine,
  // and "UE_" (with an editor: its version is empty). The file starts with
  // a byte-order mark, as the launcher writes it; a missing list comes first.
  void install_engines() {
    editor(R"(C:\Epic\UE_5.3\Engine\Binaries\Win64\UnrealEditor.exe)");
    editor(R"(C:\Epic\UE_5.4\Engine\Binaries\Win64\UnrealEditor.exe)");
    editor(R"(C:\Epic\UE_4.27\Engine\Binaries\Win64\UE4Editor.exe)");
    pc.make_dir(R"(C:\Epic\UE_5.2\Engine\Binaries\Win64)");
    editor(R"(C:\Epic\Blank\Engine\Binaries\Win64\UnrealEditor.exe)");
    editor(R"(C:\Epic\Other\Engine\Binaries\Win64\UnrealEditor.exe)");
    pc.write(kLauncherList,
             "\xEF\xBB\xBF"
             R"({"InstallationList": [
      {"InstallLocation": "C:\\Epic\\UE_5.3", "AppName": "UE_5.3"},
      {"InstallLocation": "C:\\Epic\\Other", "AppName": "Other"},
      {"InstallLocation": "C:\\Epic\\UE_5.4", "AppName": "UE_5.4"},
      {"InstallLocation": "C:\\Epic\\UE_5.2", "AppName": "UE_5.2"},
      {"InstallLocation": "c:/epic/ue_4.27", "AppName": "UE_4.27"},
      {"InstallLocation": "C:\\Epic\\Blank", "AppName": "UE_"},
      {"InstallLocation": 5, "AppName": "UE_9.9"},
      "not an install"]})");
    launcher_lists = {R"(C:\ProgramData\Missing\LauncherInstalled.dat)", std::string(kLauncherList)};
  }

  std::vector<nlohmann::json> starts() const { return orbel::test::fake_game_records(record_file()); }

  CallResult call(std::string_view name, Json args = Json::object()) { return app.call(name, std::move(args)); }
};

}  // namespace orbel::testing
