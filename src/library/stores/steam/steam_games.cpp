#include "orbel/library/stores/steam/steam_games.hpp"

#include <algorithm>

#include "orbel/base/utf8.hpp"
#include "orbel/library/stores/mod_type.hpp"
#include "orbel/library/stores/steam/cdn.hpp"
#include "orbel/library/stores/steam/vdf.hpp"
#include "orbel/library/stores/store_text.hpp"
#include "orbel/library/windows_path.hpp"

namespace orbel {
namespace {

// Steam's "fully installed" state bit.
constexpr std::uint64_t kStateFullyInstalled = 4;

constexpr std::string_view kToolAppIds[] = {"228980",  "1070560", "1391110", "1628350",
                                            "1493710", "250820",  "1826330", "2180100"};

std::string text_of(const VdfNode& block, std::string_view key) { return vdf_text(vdf_get(block, key)); }

// What the scan reads of an app manifest and of a user's configuration.
const VdfKeep kManifestKeys{
    "", {{"AppState", {{"appid", {}}, {"name", {}}, {"installdir", {}}, {"StateFlags", {}}, {"SizeOnDisk", {}}}}}};
const VdfKeep kPlaytimeKeys{
    "",
    {{"UserLocalConfigStore",
      {{"Software", {{"Valve", {{"Steam", {{"apps", {{"*", {{"Playtime", {}}, {"LastPlayed", {}}}}}}}}}}}}}}}};

std::optional<StoreGame> manifest_game(const VdfNode& manifest, std::string_view library,
                                       const SteamPlaytimeMap& playtime) {
  const VdfNode* state = vdf_get(manifest, "AppState");
  if (state == nullptr) return std::nullopt;
  std::string app_id = text_of(*state, "appid");
  std::string name = text_of(*state, "name");
  if (app_id.empty() || name.empty() || is_excluded_steam_app(app_id, name)) return std::nullopt;
  // Without a readable state the game is listed: only a known "not fully
  // installed" leaves it out.
  if (const auto flags = parse_unsigned_decimal(text_of(*state, "StateFlags"));
      flags && (*flags & kStateFullyInstalled) == 0) {
    return std::nullopt;
  }

  StoreGame game;
  game.id = "steam:" + app_id;
  game.store = "steam";
  game.install_dir = windows_join(windows_join(library, R"(steamapps\common)"), text_of(*state, "installdir"));
  game.size = parse_unsigned_decimal(text_of(*state, "SizeOnDisk")).value_or(0);
  game.cover = steam_cover_url(app_id);
  game.header = steam_header_url(app_id);
  if (const auto it = playtime.find(app_id); it != playtime.end()) {
    game.playtime_min = it->second.minutes;
    if (it->second.last_played > 0) game.last_played = it->second.last_played;
  }
  game.launch = LaunchTarget::url("steam://rungameid/" + app_id);
  if (const auto type = mod_type_for("steam", app_id, name)) game.orbel_type = std::string(*type);
  game.name = std::move(name);
  return game;
}

}  // namespace

SteamPlaytimeMap read_steam_playtime(const std::vector<std::string>& libraries) {
  SteamPlaytimeMap map;
  for (const auto& library : libraries) {
    const std::string userdata = windows_join(library, "userdata");
    const auto users = list_store_entries(userdata);
    if (!users) continue;
    for (const auto& user : *users) {
      const auto text = read_store_text(windows_join(windows_join(userdata, user.name), R"(config\localconfig.vdf)"));
      if (!text) continue;
      const VdfNode config = parse_vdf(*text, kPlaytimeKeys);
      const VdfNode* apps = vdf_path(config, {"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"});
      if (apps == nullptr || !apps->is_object()) continue;
      for (const auto& [app_id, app] : apps->get_ref<const Json::object_t&>()) {
        const std::uint64_t minutes = parse_unsigned_decimal(text_of(app, "Playtime")).value_or(0);
        const std::int64_t last = parse_signed_decimal(text_of(app, "LastPlayed")).value_or(0);
        SteamPlaytime& entry = map[app_id];
        entry.minutes = std::max(entry.minutes, minutes);
        entry.last_played = std::max(entry.last_played, last);
      }
    }
  }
  return map;
}

std::vector<StoreGame> read_app_manifests(const std::vector<std::string>& libraries, const SteamPlaytimeMap& playtime) {
  std::vector<StoreGame> games;
  for (const auto& library : libraries) {
    const std::string steamapps = windows_join(library, "steamapps");
    const auto entries = list_store_entries(steamapps);
    if (!entries) continue;
    for (const auto& entry : *entries) {
      if (!entry.name.starts_with("appmanifest_") || !entry.name.ends_with(".acf")) continue;
      const auto text = read_native_store_text(entry.native);
      if (!text) continue;
      if (auto game = manifest_game(parse_vdf(*text, kManifestKeys), library, playtime)) {
        games.push_back(std::move(*game));
      }
    }
  }
  return games;
}

bool is_excluded_steam_app(std::string_view app_id, std::string_view name) {
  if (std::find(std::begin(kToolAppIds), std::end(kToolAppIds), app_id) != std::end(kToolAppIds)) return true;
  const std::string lower = unicode_lower(name);
  const auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  return has("redistributable") || lower.starts_with("proton") || has("steam linux runtime") ||
         lower.starts_with("steamworks") || has("dedicated server");
}

}  // namespace orbel
