#pragma once
// The Windows programs a player would start by hand, found in the registry's
// Uninstall keys (current user, machine, then the machine's 32-bit view). The
// list is never cached: every command that looks a program up by id scans
// again, so a program removed since the page got its list is simply not found.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbel/platform/registry.hpp"

namespace orbel {

struct InstalledApp {
  std::string id;         // "app:" and 16 hex digits of the lower-cased exe's SHA-256
  std::string name;       // DisplayName; " {version}" added when another entry has the same name
  std::string exe;        // Windows text, as the registry gives it
  std::string publisher;  // may be empty
  std::string uninstall;  // UninstallString; may be empty
  std::string icon;       // DisplayIcon as stored (quotes and index included)
  std::string version;    // DisplayVersion; may be empty
};

// Sorted by lower-cased name, equal names in scan order; never fails (an
// unreadable key, value or folder loses only what depends on it).
std::vector<InstalledApp> list_installed_apps();

// The first program whose id is exactly `id`, from a new scan.
std::optional<InstalledApp> find_installed_app(std::string_view id);

// The program of that id for its icon, without a new scan when the registry
// has not changed since the last one: the entry that gave the id then is
// read again and must still give it. Its name carries no added version.
std::optional<InstalledApp> find_installed_app_for_icon(std::string_view id);

// A text value (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ with its strings on lines)
// trimmed of Unicode white space, environment references left as they are;
// "" for a missing value or one of another kind.
std::string reg_string(platform::Hive hive, std::string_view key, std::string_view name);

// Every value of one registry key, read at once, for scans that read many
// values of many keys. Names ignore ASCII case, as in the registry.
class RegEntry {
 public:
  // None when the key cannot be opened.
  static std::optional<RegEntry> read(platform::Hive hive, std::string_view key);

  // As reg_string.
  std::string text(std::string_view name) const;
  // A REG_DWORD; none when missing or of another kind.
  std::optional<std::uint32_t> dword(std::string_view name) const;

 private:
  const platform::RegValue* find(std::string_view name) const;
  std::vector<std::pair<std::string, platform::RegValue>> values_;
};

// The program in an install folder's listing: the first name that, lower-cased,
// begins with `word` (the DisplayName's first word, lower-cased), ends in
// ".exe" and holds no "unins", joined to `folder`. None when `word` is empty.
std::optional<std::string> find_app_exe(std::string_view folder, std::span<const std::string> names,
                                        std::string_view word);

}  // namespace orbel
