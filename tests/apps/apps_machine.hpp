#pragma once
// A private application on a small Windows machine for the program-list
// tests: a home of its own, the machine's root in it (ORBLN_WINDOWS_ROOT),
// Uninstall entries written with the registry's own writer, fake-game copies
// at Windows paths, a recording opener and the real dispatcher.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "call_and_wait.hpp"
#include "event_log.hpp"
#include "fake_game.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/install/installed.hpp"
#include "orbel/platform/drives.hpp"
#include "orbel/platform/opener.hpp"
#include "orbel/platform/registry.hpp"
#include "private_home.hpp"

namespace orbel::testing {

// The three places Uninstall entries live, in the order they are read.
enum class Root { User, Machine, Machine32 };

inline platform::Hive hive_of(Root r) {
  return r == Root::User ? platform::Hive::CurrentUser : platform::Hive::LocalMachine;
}

inline std::string uninstall_key(Root r, std::string_view subkey) {
  const std::string base = r == Root::Machine32 ? R"(SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall)"
                                                : R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)";
  return base + "\\" + std::string(subkey);
}

// The id the list gives the program at `exe`.
inline std::string app_id_of(std::string_view exe) { return "app:" + sha256_hex(unicode_lower(exe)).substr(0, 16); }

using RegValues = std::initializer_list<std::pair<std::string_view, platform::RegValue>>;

class AppsMachine {
  PrivateHome home_;

 public:
  AppsMachine() : home_("orbel-apps") {
    std::filesystem::create_directories(root() / "C");
    ::setenv("ORBLN_WINDOWS_ROOT", root().c_str(), 1);
    ::setenv("SystemRoot", R"(C:\Windows)", 1);
    platform::set_opener(opener);
  }
  ~AppsMachine() {
    ::unsetenv("ORBLN_WINDOWS_ROOT");
    ::unsetenv("SystemRoot");
  }
  AppsMachine(const AppsMachine&) = delete;
  AppsMachine& operator=(const AppsMachine&) = delete;

  std::filesystem::path root() const { return home_.root() / "windows"; }
  std::filesystem::path native(std::string_view windows_path) const { return platform::native_path(windows_path); }

  // A fake-game copy at a Windows path.
  void exe(std::string_view windows_path) const { orbel::test::install_fake_game(native(windows_path)); }
  void file(std::string_view windows_path, std::string_view bytes = "") const {
    write_bytes(native(windows_path), bytes);
  }

  void entry(Root r, std::string_view subkey, RegValues values) const {
    for (const auto& [name, value] : values) {
      auto set = platform::registry().set_value(hive_of(r), uninstall_key(r, subkey), name, value);
      ASSERT_TRUE(set) << set.error().message;
    }
  }

  // The answer, or the rejection.
  std::expected<Json, Json> call(std::string_view name, Json args) {
    auto o = call_and_wait(dispatcher, name, std::move(args));
    if (!o) return std::unexpected(o.error());
    return std::get<Json>(*o);
  }

  std::shared_ptr<platform::RecordingOpener> opener = platform::make_recording_opener();
  EventLog events;
  AppState state;
  Runtime runtime;
  App handle{&state, &runtime, &events, nullptr};
  Dispatcher dispatcher{handle};
};

inline platform::RegValue sz(std::string_view text) { return platform::RegValue::string(text); }
inline platform::RegValue dword(std::uint32_t v) { return platform::RegValue::dword(v); }

}  // namespace orbel::testing
