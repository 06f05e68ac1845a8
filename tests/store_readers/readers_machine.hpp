/*
 * Wraps a private home and a Windows machine rooted at its windows folder, so a test can fill
 * registry keys value by value, place files and folders at Windows paths, and then read the store
 * scan's log. The constructor and destructor both clear the shared scan log under its lock, so
 * each test starts from an empty log and leaves none behind. The free helpers after the class pick
 * games out of a scan's result by id.
 */
#pragma once
// A Windows machine for the store readers' tests: registry keys filled value
// by value, executables and folders at Windows paths, and the scan log read
// back.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbel/library/stores/scan_log.hpp"
#include "orbel/library/stores/store_game.hpp"
#include "orbel/platform/registry.hpp"
#include "private_home.hpp"
#include "windows_machine.hpp"

namespace orbel::testing {

inline constexpr std::string_view kUninstall = R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)";
inline constexpr std::string_view kUninstall32 = R"(SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall)";

inline platform::RegValue sz(std::string_view text) { return platform::RegValue::string(text); }
inline platform::RegValue dword(std::uint32_t v) { return platform::RegValue::dword(v); }

using RegValues = std::initializer_list<std::pair<std::string_view, platform::RegValue>>;

class ReadersMachine {
 public:
  // home is declared before pc, so it is built first and pc can be rooted inside it.
  explicit ReadersMachine(const char* name) : home(name), pc(home.root() / "windows") {
    lock_scan_log().lines().clear();
  }
  ~ReadersMachine() { lock_scan_log().lines().clear(); }

  // Writes one value per pair, in list order; an empty list writes nothing.
  void key(platform::Hive hive, std::string_view key, RegValues values) const {
    for (const auto& [name, value] : values) pc.set_value(hive, key, name, value);
  }
  void machine(std::string_view key, RegValues values) const { this->key(platform::Hive::LocalMachine, key, values); }
  void user(std::string_view key, RegValues values) const { this->key(platform::Hive::CurrentUser, key, values); }

  // A stand-in executable (what matters is that the file exists).
  void exe(std::string_view windows_path) const { pc.write(windows_path, "MZ"); }
  void folder(std::string_view windows_path) const { pc.make_dir(windows_path); }

  // Returns the lines by value, taken while the lock is held.
  static std::vector<std::string> log() { return lock_scan_log().lines(); }

  PrivateHome home;
  WindowsMachine pc;
};

inline std::vector<std::string> ids_of(const std::vector<StoreGame>& games) {
  std::vector<std::string> out;
  for (const auto& g : games) out.push_back(g.id);
  return out;
}

// Returns the first game with that id, or nullptr; the pointer is valid only while games is alive
// and unchanged.
inline const StoreGame* find_game(const std::vector<StoreGame>& games, std::string_view id) {
  for (const auto& g : games) {
    if (g.id == id) return &g;
  }
  return nullptr;
}

}  // namespace orbel::testing
