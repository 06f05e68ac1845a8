#include "orbel/library/stores/owned/steam_owned.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <set>

#include "orbel/base/ascii.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/library/stores/steam/cdn.hpp"
#include "orbel/library/stores/steam/libraries.hpp"
#include "orbel/library/stores/steam/steam_games.hpp"
#include "orbel/library/stores/steam/vdf.hpp"
#include "orbel/library/stores/store_text.hpp"
#include "orbel/library/windows_path.hpp"
#include "orbel/platform/drives.hpp"

namespace orbel {
namespace {

// Steam ids of individual accounts are this base plus the account number,
// which names the account's folder in "userdata".
constexpr std::uint64_t kSteamId64Base = 76561197960265728ull;

// Steam's cache is rewritten whole by Steam, and holds every application it
// knows: some 150 MB today. Far larger is not a cache we can use.
constexpr std::uintmax_t kMaxAppinfoBytes = std::uintmax_t{1} << 30;

// The last parse of "appinfo.vdf". Its mutex is held only to compare and to
// replace, never while the file is read or parsed, so two scans may both
// parse and the later replacement stays.
struct AppInfoCache {
  std::mutex mu;
  bool filled = false;
  std::string path;
  std::int64_t write_time_ns = 0;
  std::vector<std::uint32_t> wanted;
  SteamAppInfoMap map;
};

AppInfoCache& appinfo_cache() {
  static AppInfoCache cache;
  return cache;
}

// The file's last write in nanoseconds (the file system's own count).
std::optional<std::int64_t> write_time_ns(const std::filesystem::path& native) {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(native, ec);
  if (ec) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
}

// What the owned-games scan reads of the user list and of a user's
// configuration: keys and flags, no more.
const VdfKeep kLoginUserKeys{"", {{"users", {{"*", {{"MostRecent", {}}}}}}}};
const VdfKeep kOwnedKeys{
    "",
    {{"UserLocalConfigStore",
      {{"Software", {{"Valve", {{"Steam", {{"apps", {{"*", {}}}}}}}}}}, {"apptickets", {{"*", {}}}}}}}};

// "271590" or "+271590" as a Steam app id; none for anything else.
std::optional<std::uint32_t> parse_app_id(std::string_view text) {
  const auto n = parse_unsigned_decimal(text);
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

std::optional<std::uint32_t> installed_app_id(const StoreGame& game) {
  if (!game.id.starts_with("steam:")) return std::nullopt;
  return parse_app_id(std::string_view(game.id).substr(6));
}

// The user folders whose local configuration says what is owned: the most
// recent user of "loginusers.vdf" (else its first) when "userdata" has their
// folder, else every entry of "userdata".
std::vector<std::string> user_folders(const std::string& steam) {
  const std::string userdata = windows_join(steam, "userdata");
  if (const auto text = read_store_text(windows_join(steam, R"(config\loginusers.vdf)"))) {
    const VdfNode root = parse_vdf(*text, kLoginUserKeys);
    const VdfNode* users = vdf_get(root, "users");
    if (users != nullptr && users->is_object() && !users->empty()) {
      const auto& list = users->get_ref<const Json::object_t&>();
      auto chosen = std::find_if(list.begin(), list.end(),
                                 [](const auto& user) { return vdf_text(vdf_get(user.second, "MostRecent")) == "1"; });
      if (chosen == list.end()) chosen = list.begin();
      if (const auto id = parse_unsigned_decimal(chosen->first); id && *id >= kSteamId64Base) {
        const std::string folder = windows_join(userdata, std::to_string(*id - kSteamId64Base));
        if (is_store_dir(folder)) return {folder};
      }
    }
  }
  std::vector<std::string> folders;
  if (const auto names = list_store_folder(userdata)) {
    for (const auto& name : *names) folders.push_back(windows_join(userdata, name));
  }
  return folders;
}

// The app ids the users' local configurations list as theirs ("apps" and
// "apptickets").
std::set<std::uint32_t> owned_app_ids(const std::vector<std::string>& users) {
  std::set<std::uint32_t> owned;
  for (const auto& user : users) {
    const auto text = read_store_text(windows_join(user, R"(config\localconfig.vdf)"));
    if (!text) continue;
    const VdfNode config = parse_vdf(*text, kOwnedKeys);
    for (const VdfNode* list : {vdf_path(config, {"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"}),
                                vdf_path(config, {"UserLocalConfigStore", "apptickets"})}) {
      if (list == nullptr || !list->is_object()) continue;
      for (const auto& [key, value] : list->get_ref<const Json::object_t&>()) {
        if (const auto id = parse_app_id(key)) owned.insert(*id);
      }
    }
  }
  return owned;
}

// The app ids of the "appworkshop_<id>.acf" files (any letter case) in the
// libraries' "steamapps\workshop" folders. Each folder is listed once: asking
// for every game's file by its path would list "steamapps" (thousands of
// manifests) for each game whose file is missing.
std::set<std::uint32_t> workshop_files(const std::vector<std::string>& libraries) {
  constexpr std::string_view kPrefix = "appworkshop_";
  constexpr std::string_view kSuffix = ".acf";
  std::set<std::uint32_t> ids;
  for (const auto& library : libraries) {
    const auto entries = list_store_entries(windows_join(library, R"(steamapps\workshop)"));
    if (!entries) continue;
    for (const auto& entry : *entries) {
      const std::string name = to_lower_ascii(entry.name);
      if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) {
        continue;
      }
      const std::string_view digits = std::string_view(name).substr(kPrefix.size(),
                                                                    name.size() - kPrefix.size() - kSuffix.size());
      const auto id = parse_app_id(digits);
      std::error_code ec;
      // The name Steam writes: the id's own digits, nothing more.
      if (id && std::to_string(*id) == digits && std::filesystem::is_regular_file(entry.native, ec)) ids.insert(*id);
    }
  }
  return ids;
}

Json steam_owned_game(std::uint32_t app_id, std::string name) {
  const std::string id = std::to_string(app_id);
  Json game = Json::object();
  game["cover"] = steam_cover_url(id);
  game["header"] = steam_header_url(id);
  game["id"] = "steam:" + id;
  game["install_url"] = "steam://install/" + id;
  game["name"] = std::move(name);
  game["store"] = "steam";
  return game;
}

}  // namespace

SteamAppInfoMap load_appinfo(std::string_view windows_path, const std::vector<std::uint32_t>& wanted) {
  const std::string native = platform::native_path(windows_path).string();
  const auto written = write_time_ns(native);
  if (!written) return {};
  AppInfoCache& cache = appinfo_cache();
  {
    std::lock_guard lock(cache.mu);
    if (cache.filled && cache.path == native && cache.write_time_ns == *written && cache.wanted == wanted) {
      return cache.map;
    }
  }
  SteamAppInfoMap map;
  if (const auto bytes = read_native_store_file(native, kMaxAppinfoBytes)) map = parse_appinfo(*bytes, &wanted);
  SteamAppInfoMap copy = map;
  std::lock_guard lock(cache.mu);
  cache.filled = true;
  cache.path = native;
  cache.write_time_ns = *written;
  cache.wanted = wanted;
  cache.map = std::move(copy);
  return map;
}

std::vector<Json> scan_steam_owned(std::vector<StoreGame>& installed) {
  const std::vector<std::string> libraries = steam_libraries();
  const auto steam = std::find_if(libraries.begin(), libraries.end(), [](const std::string& library) {
    return is_store_file(windows_join(library, R"(appcache\appinfo.vdf)"));
  });
  if (steam == libraries.end()) return {};

  std::set<std::uint32_t> installed_ids;
  for (const auto& game : installed) {
    if (const auto id = installed_app_id(game)) installed_ids.insert(*id);
  }
  const std::set<std::uint32_t> owned = owned_app_ids(user_folders(*steam));
  std::set<std::uint32_t> wanted_set = installed_ids;
  wanted_set.insert(owned.begin(), owned.end());
  const std::vector<std::uint32_t> wanted(wanted_set.begin(), wanted_set.end());
  const SteamAppInfoMap info = load_appinfo(windows_join(*steam, R"(appcache\appinfo.vdf)"), wanted);

  const std::set<std::uint32_t> workshop = workshop_files(libraries);
  for (auto& game : installed) {
    const auto id = installed_app_id(game);
    if (!id) continue;
    const auto it = info.find(*id);
    game.workshop = (it != info.end() && it->second.workshop_visible) || workshop.contains(*id);
  }

  std::vector<Json> games;
  for (const std::uint32_t id : owned) {
    if (installed_ids.contains(id)) continue;
    const auto it = info.find(id);
    if (it == info.end() || it->second.type != "game") continue;
    std::string name = trim_unicode_space(it->second.name);
    if (name.empty() || is_excluded_steam_app(std::to_string(id), it->second.name)) continue;
    games.push_back(steam_owned_game(id, std::move(name)));
  }
  return games;
}

}  // namespace orbel
