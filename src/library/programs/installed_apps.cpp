/*
 * Lists installed programs from the three Uninstall registry roots. read_entry filters out each
 * entry that is no program and finds its executable. Duplicates are dropped by lower-cased
 * executable path, and ids are a hash of that path. list_installed_apps remembers each id's
 * registry key, with the registry revision at the start of the scan. find_installed_app_for_icon
 * can then reread one entry rather than rescanning, and rescans whenever the revision moved or the
 * entry no longer matches. The apps_list command lists the programs whose executable is not inside
 * one of the given store-game folders.
 */
#include "orbel/library/programs/installed_apps.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "orbel/base/ascii.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/library/programs/display_icon.hpp"
#include "orbel/library/stores/store_text.hpp"
#include "orbel/library/windows_path.hpp"
#include "orbel/platform/drives.hpp"
#include "orbel/platform/folder_listings.hpp"

namespace orbel {
namespace {

namespace fs = std::filesystem;
using platform::Hive;

struct UninstallRoot {
  Hive hive;
  std::string_view key;
};

// Current-user entries first, then the machine's native view, then its 32-bit
// view: the first entry of an executable wins.
constexpr std::array<UninstallRoot, 3> kRoots{{
    {Hive::CurrentUser, R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)"},
    {Hive::LocalMachine, R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)"},
    {Hive::LocalMachine, R"(SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall)"},
}};

// Runtimes, drivers, updaters and system parts nobody starts by hand.
constexpr std::array<std::string_view, 42> kExcludedNameWords{
    "redistributable",
    "runtime",
    "sdk",
    "driver",
    "pilote",
    "update for",
    "hotfix",
    "service pack",
    "language pack",
    "module de langue",
    "anti-cheat",
    "anticheat",
    "easyanticheat",
    "battleye",
    "directx",
    "vc++",
    "visual c++",
    ".net",
    "windows desktop runtime",
    "webview2",
    "helper",
    "updater",
    "uninstall",
    "désinstaller",
    "prerequisite",
    "framework",
    "library service",
    "bonjour",
    "physx",
    "vulkan",
    "realtek",
    "intel(r)",
    "amd software",
    "chipset",
    "microsoft edge",
    "onedrive",
    "teams machine",
    "office 16 click-to-run",
    "microsoft update health",
    "windows pc health",
    "steamworks common",
    "orbel launcher",
};

// A DisplayIcon that names one of these is the uninstaller's or installer's
// icon, not the program.
constexpr std::array<std::string_view, 6> kUninstallerWords{
    "unins", "uninstall", "setup.exe", "install.exe", "update.exe", "installer",
};

// A plain, case-sensitive substring test; callers lower-case the text first, and the word lists
// are written in lower case.
bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != text.npos; });
}

// The text up to the first Unicode white space.
std::string_view first_word(std::string_view text) {
  // Bytes that do not decode do not end the word: they are stepped over by the decoder's length,
  // so "Steam Client" gives "Steam".
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = decode_utf8(text, at);
    if (c.valid && is_unicode_space(c.code_point)) break;
    at += c.length;
  }
  return text.substr(0, at);
}

// The text after the last "\" or "/".
std::string_view last_component(std::string_view path) {
  const auto sep = path.find_last_of("\\/");
  return sep == path.npos ? path : path.substr(sep + 1);
}

bool has_exe_extension(std::string_view path) {
  // Only the last component counts, so a dot in a folder name such as "C:\App.v2\run" is no
  // extension; "SETUP.EXE" matches regardless of case.
  const std::string_view name = last_component(path);
  const auto dot = name.rfind('.');
  return dot != name.npos && equals_ascii_ci(name.substr(dot + 1), "exe");
}

bool is_regular_file(std::string_view windows_path) {
  std::error_code ec;
  return fs::is_regular_file(platform::native_path(windows_path), ec);
}

// The executable the DisplayIcon names, when it is the program's own.
std::optional<std::string> exe_from_display_icon(std::string_view display_icon) {
  std::string candidate = parse_display_icon(display_icon, IconQuotes::All).path;
  // The text checks run before the filesystem look. The uninstaller words are matched against the
  // file name alone, so a folder named "Uninstall" higher in the path does not reject the
  // executable.
  if (!has_exe_extension(candidate)) return std::nullopt;
  if (contains_any(unicode_lower(last_component(candidate)), kUninstallerWords)) return std::nullopt;
  if (!is_regular_file(candidate)) return std::nullopt;
  return candidate;
}

std::optional<std::string> exe_from_install_folder(std::string_view location, std::string_view display_name) {
  // The search word is the lower-cased first word of the display name, so "Foo Studio" looks for a
  // file starting with "foo".
  if (location.empty()) return std::nullopt;
  auto names = list_store_folder(location);
  if (!names) return std::nullopt;
  return find_app_exe(location, *names, unicode_lower(first_word(display_name)));
}

// The id depends only on the lower-cased executable path, so it stays the same across scans and
// across moves of the registry key; it keeps 16 hex digits.
std::string app_id(std::string_view lower_exe) { return "app:" + sha256_hex(lower_exe).substr(0, 16); }

// Steps that keep or drop one Uninstall entry; none when it is no program.
// The id is left to the caller.
std::optional<InstalledApp> read_entry(Hive hive, const std::string& key) {
  const auto entry = RegEntry::read(hive, key);
  if (!entry) return std::nullopt;
  InstalledApp app;
  app.name = entry->text("DisplayName");
  // Checks run from cheapest to dearest. Only after every name and flag test passes is the
  // filesystem touched, to find the executable.
  if (app.name.empty()) return std::nullopt;
  app.publisher = entry->text("Publisher");
  if (entry->dword("SystemComponent") == 1u) return std::nullopt;
  // An entry with a ParentKeyName is dropped.
  if (!entry->text("ParentKeyName").empty()) return std::nullopt;
  const std::string name = unicode_lower(app.name);
  if (contains_any(name, kExcludedNameWords)) return std::nullopt;
  // Entries published by Microsoft Corporation are dropped unless the name contains "visual studio
  // code" or "minecraft".
  if (unicode_lower(app.publisher).find("microsoft corporation") != std::string::npos &&
      name.find("visual studio code") == std::string::npos && name.find("minecraft") == std::string::npos) {
    return std::nullopt;
  }
  app.icon = entry->text("DisplayIcon");
  // The DisplayIcon's executable is tried first; the install folder is searched only when it names
  // none, names an uninstaller, or names a missing file.
  auto exe = exe_from_display_icon(app.icon);
  if (!exe) exe = exe_from_install_folder(entry->text("InstallLocation"), app.name);
  if (!exe) return std::nullopt;
  app.exe = std::move(*exe);
  app.uninstall = entry->text("UninstallString");
  app.version = entry->text("DisplayVersion");
  return app;
}

// Where the last scan found each program: its id to its Uninstall entry,
// with the registry's revision then. Held only to read or to replace.
struct AppEntries {
  // Guards both revision and by_id, which are only replaced together.
  std::mutex mu;
  // The registry revision read before the scan that filled by_id.
  std::uint64_t revision = 0;
  std::unordered_map<std::string, std::pair<Hive, std::string>> by_id;
};

AppEntries& app_entries() {
  // A function-local static, built on first use, so no order of static initialisation matters.
  static AppEntries entries;
  return entries;
}

// Programs that share a name (in any case) carry their version in it.
void tell_same_names_apart(std::vector<InstalledApp>& apps) {
  // All names are counted before any is changed. Example: two "Foo" entries with versions 1.0 and
  // 2.0 become "Foo 1.0" and "Foo 2.0". A name already holding its version, or an entry without a
  // version, keeps its name.
  std::map<std::string, int> count;
  for (const auto& app : apps) ++count[unicode_lower(app.name)];
  for (auto& app : apps) {
    if (count[unicode_lower(app.name)] < 2 || app.version.empty()) continue;
    if (app.name.find(app.version) == std::string::npos) app.name += " " + app.version;
  }
}

void sort_by_name(std::vector<InstalledApp>& apps) {
  // Each lower-cased key is computed once. The sort is stable, so equal names keep scan order,
  // which is root order.
  std::vector<std::pair<std::string, InstalledApp>> keyed;
  keyed.reserve(apps.size());
  for (auto& app : apps) keyed.emplace_back(unicode_lower(app.name), std::move(app));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  apps.clear();
  for (auto& [key, app] : keyed) apps.push_back(std::move(app));
}

}  // namespace

namespace {

std::string trimmed_text(const platform::RegValue& value) {
  auto text = value.text();
  // A value that yields no text gives an empty string, the same as a missing one.
  return text ? trim_unicode_space(*text) : std::string();
}

}  // namespace

std::string reg_string(Hive hive, std::string_view key, std::string_view name) {
  auto value = platform::registry().value(hive, key, name);
  return value ? trimmed_text(*value) : std::string();
}

std::optional<RegEntry> RegEntry::read(Hive hive, std::string_view key) {
  auto values = platform::registry().values(hive, key);
  // A key that cannot be read gives nothing, unlike a key with no values, which gives an empty
  // entry.
  if (!values) return std::nullopt;
  RegEntry entry;
  entry.values_ = std::move(*values);
  return entry;
}

const platform::RegValue* RegEntry::find(std::string_view name) const {
  // A linear search, ASCII case-insensitive; the first matching name wins.
  for (const auto& [n, v] : values_) {
    if (equals_ascii_ci(n, name)) return &v;
  }
  return nullptr;
}

std::string RegEntry::text(std::string_view name) const {
  const auto* value = find(name);
  return value ? trimmed_text(*value) : std::string();
}

std::optional<std::uint32_t> RegEntry::dword(std::string_view name) const {
  const auto* value = find(name);
  return value ? value->dword_value() : std::nullopt;
}

std::optional<std::string> find_app_exe(std::string_view folder, std::span<const std::string> names,
                                        std::string_view word) {
  // Every name starts with an empty word, so an empty word is refused rather than taking the first
  // executable.
  if (word.empty()) return std::nullopt;
  for (const auto& name : names) {
    const std::string lower = unicode_lower(name);
    // The first fitting name in listing order wins.
    if (lower.starts_with(word) && lower.ends_with(".exe") && lower.find("unins") == std::string::npos) {
      return windows_join(folder, name);
    }
  }
  return std::nullopt;
}

std::vector<InstalledApp> list_installed_apps() {
  // Entries share their folders, and most of theirs are gone: each folder
  // is listed once for the scan.
  const platform::ListingScope listings;
  // Read before the scan: a registry change during the scan leaves the remembered revision stale,
  // so lookups will not trust the map.
  const std::uint64_t revision = platform::registry().revision();
  std::vector<InstalledApp> apps;
  std::unordered_set<std::string> seen_exes;
  std::unordered_map<std::string, std::pair<Hive, std::string>> entries;
  for (const auto& root : kRoots) {
    auto subkeys = platform::registry().subkeys(root.hive, root.key);
    if (!subkeys) continue;
    for (const auto& subkey : *subkeys) {
      std::string key = std::string(root.key) + "\\" + subkey;
      auto app = read_entry(root.hive, key);
      if (!app) continue;
      const std::string lower_exe = unicode_lower(app->exe);
      // When several entries name one executable, the first kept wins, so a current-user entry
      // beats the machine's.
      if (!seen_exes.insert(lower_exe).second) continue;
      app->id = app_id(lower_exe);
      entries.try_emplace(app->id, root.hive, std::move(key));
      apps.push_back(std::move(*app));
    }
  }
  tell_same_names_apart(apps);
  sort_by_name(apps);
  AppEntries& remembered = app_entries();
  std::lock_guard lock(remembered.mu);
  // The map is replaced whole under the lock, so a reader sees either the previous scan or this
  // one.
  remembered.revision = revision;
  remembered.by_id = std::move(entries);
  return apps;
}

std::optional<InstalledApp> find_installed_app(std::string_view id) {
  // Each call rescans the registry and refreshes the remembered map.
  for (auto& app : list_installed_apps()) {
    if (app.id == id) return std::move(app);
  }
  return std::nullopt;
}

std::optional<InstalledApp> find_installed_app_for_icon(std::string_view id) {
  const std::uint64_t revision = platform::registry().revision();
  std::optional<std::pair<Hive, std::string>> where;
  {
    AppEntries& remembered = app_entries();
    std::lock_guard lock(remembered.mu);
    // On any revision change the map is ignored and a full scan follows.
    if (remembered.revision == revision) {
      if (const auto it = remembered.by_id.find(std::string(id)); it != remembered.by_id.end()) where = it->second;
    }
  }
  if (where) {
    if (auto app = read_entry(where->first, where->second)) {
      // The entry may now name another executable; only a recomputed id equal to the one asked for
      // is accepted, and anything else falls to a full scan.
      app->id = app_id(unicode_lower(app->exe));
      if (app->id == id) return app;
    }
  }
  return find_installed_app(id);
}

namespace {

// Store-game folders as prefixes: trailing separators off, lower-cased. A
// root ("D:\", "\\server\share", a text of separators alone) would hide a
// whole drive, so it hides nothing.
std::vector<std::string> game_folder_prefixes(const std::vector<std::string>& game_dirs) {
  std::vector<std::string> out;
  for (const auto& dir : game_dirs) {
    // A path with no parent is a root and is skipped. Example: "D:\Games\" becomes "d:\games".
    if (!windows_parent(dir)) continue;
    std::string_view folder = dir;
    while (!folder.empty() && is_windows_separator(folder.back())) folder.remove_suffix(1);
    out.push_back(unicode_lower(folder));
  }
  return out;
}

// Whether the text before one of the exe's separators is a folder: one look
// per separator, however many folders there are.
bool inside_any(const std::string& lower_exe, const std::unordered_set<std::string>& folders) {
  if (folders.empty()) return false;
  const std::string_view exe = lower_exe;
  for (std::size_t at = 0; at < exe.size(); ++at) {
    // Only whole folders match: "d:\games\x\x.exe" tries "d:", "d:\games" and "d:\games\x", so
    // "d:\gamesextra\..." is not hidden by "d:\games".
    if (is_windows_separator(exe[at]) && folders.contains(std::string(exe.substr(0, at)))) return true;
  }
  return false;
}

CommandResult apps_list(App&, const Args& args) {
  // Programs under a store-game folder from gameDirs are left out; can_uninstall is true when the
  // entry has an UninstallString.
  const auto prefixes = game_folder_prefixes(args.text_list("gameDirs"));
  const std::unordered_set<std::string> folders(prefixes.begin(), prefixes.end());
  Json list = Json::array();
  for (const auto& app : list_installed_apps()) {
    if (inside_any(unicode_lower(app.exe), folders)) continue;
    list.push_back(sorted(Json{
        {"id", app.id}, {"name", app.name}, {"publisher", app.publisher}, {"can_uninstall", !app.uninstall.empty()}}));
  }
  return Json{{"apps", std::move(list)}};
}

// Registers apps_list under the command name "apps_list".
ORBEL_COMMAND("apps_list", apps_list);

}  // namespace
}  // namespace orbel
