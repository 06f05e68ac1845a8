#pragma once
// The shared test application on a small Windows machine, with what the
// program-list tests add: Uninstall entries written with the registry's own
// writer and fake-game copies at Windows paths.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "fake_game.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/platform/registry.hpp"
#include "test_app.hpp"
#include "windows_machine.hpp"

namespace orbel::testing {

// The three places Uninstall entries live, in the order they are read.
enum class Root { User, Machine, Machine32 };

inline std::string uninstall_key(Root r, std::string_view subkey) {
  const std::string base = r == Root::Machine32 ? R"(SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall)"
                                                : R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)";
  return base + "\\" + std::string(subkey);
}

// The id the list gives the program at `exe`.
inline std::string app_id_of(std::string_view exe) { return "app:" + sha256_hex(unicode_lower(exe)).substr(0, 16); }

inline platform::RegValue sz(std::string_view text) { return platform::RegValue::string(text); }
inline platform::RegValue dword(std::uint32_t v) { return platform::RegValue::dword(v); }

inline std::string message_of(const CallResult& r) { return r ? "" : r.error().value("message", ""); }

class AppsMachine {
 public:
  TestApp app;
  WindowsMachine machine{app.windows()};

  // A fake-game copy at a Windows path.
  void exe(std::string_view windows_path) const { orbel::test::install_fake_game(machine.native(windows_path)); }

  void entry(Root r, std::string_view subkey,
             std::initializer_list<std::pair<std::string_view, platform::RegValue>> values) const {
    const auto hive = r == Root::User ? platform::Hive::CurrentUser : platform::Hive::LocalMachine;
    for (const auto& [name, value] : values) machine.set_value(hive, uninstall_key(r, subkey), name, value);
  }

  CallResult call(std::string_view name, Json args) { return app.call(name, std::move(args)); }
};

}  // namespace orbel::testing
