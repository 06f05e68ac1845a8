/*
 * Lists installed Steam games from the appmanifest_*.acf files in each library's steamapps folder,
 * and gathers per-app playtime from every user's localconfig.vdf. read_steam_playtime runs first,
 * and its map is passed to read_app_manifests, which attaches minutes and last-played time to each
 * game by app id. Both parse through VdfDoc, keeping only the keys the scan uses, and skip
 * unreadable files instead of failing.
 */
#include "orbel/library/stores/steam/steam_games.hpp"

#include <dirent.h>

#include <algorithm>
#include <memory>

#include "orbel/base/utf8.hpp"
#include "orbel/library/stores/mod_type.hpp"
#include "orbel/library/stores/steam/cdn.hpp"
#include "orbel/library/stores/steam/vdf.hpp"
#include "orbel/library/stores/store_text.hpp"
#include "orbel/library/windows_path.hpp"
#include "orbel/platform/drives.hpp"

namespace orbel {
namespace {

// Steam's "fully installed" state bit.
constexpr std::uint64_t kStateFullyInstalled = 4;

// Apps with these ids are never listed as games, whatever their name.
constexpr std::string_view kToolAppIds[] = {"228980",  "1070560", "1391110", "1628350",
                                            "1493710", "250820",  "1826330", "2180100"};

// What the scan reads of an app manifest and of a user's configuration.
const VdfKeep kManifestKeys{
    "", {{"AppState", {{"appid", {}}, {"name", {}}, {"installdir", {}}, {"StateFlags", {}}, {"SizeOnDisk", {}}}}}};
const VdfKeep kPlaytimeKeys{
    "",
    {{"UserLocalConfigStore",
      {{"Software", {{"Valve", {{"Steam", {{"apps", {{"*", {{"Playtime", {}}, {"LastPlayed", {}}}}}}}}}}}}}}}};

// `common`: the library's "steamapps\common" folder.
std::optional<StoreGame> manifest_game(const VdfDoc& manifest, std::string_view common,
                                       const SteamPlaytimeMap& playtime) {
  // A manifest without AppState, appid or name gives no game, as does an id or name that
  // is_excluded_steam_app rejects.
  const VdfDoc::Node* state = manifest.get(manifest.root(), "AppState");
  if (state == nullptr) return std::nullopt;
  const auto text_of = [&](std::string_view key) { return VdfDoc::text(manifest.get(*state, key)); };
  const std::string_view app_id = text_of("appid");
  const std::string_view name = text_of("name");
  if (app_id.empty() || name.empty() || is_excluded_steam_app(app_id, name)) return std::nullopt;
  // Without a readable state the game is listed: only a known "not fully
  // installed" leaves it out.
  if (const auto flags = parse_unsigned_decimal(text_of("StateFlags")); flags && (*flags & kStateFullyInstalled) == 0) {
    return std::nullopt;
  }

  StoreGame game;
  game.id = "steam:";
  game.id += app_id;
  game.store = "steam";
  game.name = name;
  game.install_dir = windows_join(common, text_of("installdir"));
  game.size = parse_unsigned_decimal(text_of("SizeOnDisk")).value_or(0);
  game.cover = steam_cover_url(app_id);
  game.header = steam_header_url(app_id);
  // The playtime map is keyed by the app id text, the same key read_steam_playtime uses for each
  // app block.
  if (const auto it = playtime.find(std::string(app_id)); it != playtime.end()) {
    game.playtime_min = it->second.minutes;
    if (it->second.last_played > 0) game.last_played = it->second.last_played;
  }
  std::string launch = "steam://rungameid/";
  launch += app_id;
  game.launch = LaunchTarget::url(std::move(launch));
  if (const auto type = mod_type_for("steam", app_id, name)) game.orbel_type = std::string(*type);
  return game;
}

// Calls `use` with the text of every app manifest of a "steamapps" folder,
// in the folder's listing order. The files are opened through the folder's
// own handle and read into one buffer: no path walked, nothing allocated per
// file.
template <class Use>
void for_each_manifest(const std::string& steamapps, Use&& use) {
  // closedir runs on every exit once the folder is open.
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(platform::native_path(steamapps).c_str()), &::closedir);
  if (!dir) return;
  std::string text;
  while (const dirent* entry = ::readdir(dir.get())) {
    // Invalid UTF-8 in a name never touches its ASCII prefix and suffix, so
    // the bytes are compared as they are.
    const std::string_view name(entry->d_name);
    if (!name.starts_with("appmanifest_") || !name.ends_with(".acf")) continue;
    // The one buffer is overwritten by each manifest, so the view handed to `use` is valid only
    // during that call; files that cannot be read are skipped.
    if (read_store_text_at(::dirfd(dir.get()), entry->d_name, entry->d_type == DT_REG, text)) {
      use(std::string_view(text));
    }
  }
}

}  // namespace

SteamPlaytimeMap read_steam_playtime(const std::vector<std::string>& libraries) {
  SteamPlaytimeMap map;
  for (const auto& library : libraries) {
    const std::string userdata = windows_join(library, "userdata");
    // Each subfolder of userdata is one user; a library without userdata adds nothing.
    const auto users = list_store_entries(userdata);
    if (!users) continue;
    for (const auto& user : *users) {
      const auto text = read_store_text(windows_join(windows_join(userdata, user.name), R"(config\localconfig.vdf)"));
      if (!text) continue;
      const VdfDoc config(*text, &kPlaytimeKeys);
      const VdfDoc::Node* apps = config.path({"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"});
      if (apps == nullptr || !apps->block) continue;
      map.reserve(map.size() + apps->count);
      for (const auto& app : config.members(*apps)) {
        const std::uint64_t minutes = parse_unsigned_decimal(VdfDoc::text(config.get(app, "Playtime"))).value_or(0);
        const std::int64_t last = parse_signed_decimal(VdfDoc::text(config.get(app, "LastPlayed"))).value_or(0);
        SteamPlaytime& entry = map[std::string(app.key)];
        // Minutes and last-played time are merged as separate maxima: one app with 120 and 45
        // minutes for two users gives 120, not their sum.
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
    const std::string common = windows_join(steamapps, "common");
    for_each_manifest(steamapps, [&](std::string_view text) {
      if (auto game = manifest_game(VdfDoc(text, &kManifestKeys), common, playtime)) games.push_back(std::move(*game));
    });
  }
  return games;
}

// Name tests are on the lower-cased name: "Proton 8.0" and "Steamworks Common Redistributables"
// are excluded by prefix, and any name containing "dedicated server" is excluded wherever it
// occurs.
bool is_excluded_steam_app(std::string_view app_id, std::string_view name) {
  if (std::find(std::begin(kToolAppIds), std::end(kToolAppIds), app_id) != std::end(kToolAppIds)) return true;
  const std::string lower = unicode_lower(name);
  const auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  return has("redistributable") || lower.starts_with("proton") || has("steam linux runtime") ||
         lower.starts_with("steamworks") || has("dedicated server");
}

}  // namespace orbel
