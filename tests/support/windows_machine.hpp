#pragma once
// A small Windows machine for one test: a root folder that plays it (drive C
// and any others as folders, "registry.reg" as the registry), files written
// at their Windows paths, registry values, and the Windows environment
// variables of a fresh install. The environment is put back as it was at the
// end.
//
//   orbel::testing::PrivateHome home("steam");               // or a TestApp
//   orbel::testing::WindowsMachine pc(home.root() / "windows");  // app.windows()
//   pc.set_string(Hive::CurrentUser, R"(Software\Valve\Steam)", "SteamPath", "c:/program files (x86)/steam");
//   pc.write(R"(C:\Program Files (x86)\Steam\steamapps\appmanifest_10.acf)", R"("AppState" { ... })");
//   pc.add_drive('D');

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "orbel/platform/drives.hpp"
#include "orbel/platform/registry.hpp"
#include "private_home.hpp"

namespace orbel::testing {

class WindowsMachine {
 public:
  explicit WindowsMachine(std::filesystem::path root) : root_(std::move(root)) {
    std::filesystem::create_directories(root_ / "C");
    set_env("ORBLN_WINDOWS_ROOT", root_.string());
    for (const auto& [name, value] : kFreshInstall) set_env(name, value);
  }
  ~WindowsMachine() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  WindowsMachine(const WindowsMachine&) = delete;
  WindowsMachine& operator=(const WindowsMachine&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Where a Windows path lands on this machine.
  std::filesystem::path native(std::string_view windows_path) const { return platform::native_path(windows_path); }

  void write(std::string_view windows_path, std::string_view bytes) const { write_bytes(native(windows_path), bytes); }
  void make_dir(std::string_view windows_path) const { std::filesystem::create_directories(native(windows_path)); }
  void add_drive(char letter) const { std::filesystem::create_directories(root_ / std::string(1, letter)); }

  void set_value(platform::Hive hive, std::string_view key, std::string_view name,
                 const platform::RegValue& value) const {
    if (!platform::registry().set_value(hive, key, name, value)) throw std::runtime_error("registry write failed");
  }
  void set_string(platform::Hive hive, std::string_view key, std::string_view name, std::string_view text) const {
    set_value(hive, key, name, platform::RegValue::string(text));
  }

  // Sets (or, with none, removes) a variable until the machine goes away.
  void set_env(const std::string& name, std::optional<std::string> value) {
    if (!saved_.contains(name)) {
      const char* before = std::getenv(name.c_str());
      saved_[name] = before ? std::optional<std::string>(before) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  static constexpr std::pair<const char*, const char*> kFreshInstall[] = {
      {"SystemRoot", R"(C:\Windows)"},
      {"ProgramFiles", R"(C:\Program Files)"},
      {"ProgramFiles(x86)", R"(C:\Program Files (x86))"},
      {"ProgramData", R"(C:\ProgramData)"},
      {"ALLUSERSPROFILE", R"(C:\ProgramData)"},
      {"PUBLIC", R"(C:\Users\Public)"},
      {"USERPROFILE", R"(C:\Users\Player)"},
      {"APPDATA", R"(C:\Users\Player\AppData\Roaming)"},
      {"LOCALAPPDATA", R"(C:\Users\Player\AppData\Local)"},
  };

  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace orbel::testing
