#pragma once
// One game installed through a store launcher (Steam, Epic Games, GOG,
// Ubisoft Connect, the EA app, the Blizzard launcher, Rockstar Games
// Launcher), as the store scan lists it.

#include <cstdint>
#include <optional>
#include <string>

#include "orbel/base/json.hpp"

namespace orbel {

// How a store game starts: a URL handed to the opener ("steam://rungameid/…")
// or an executable started directly (its Windows path; also the file whose
// icon is shown).
struct LaunchTarget {
  enum class Kind { Url, Executable };
  Kind kind = Kind::Url;
  std::string value;

  static LaunchTarget url(std::string url) { return {Kind::Url, std::move(url)}; }
  static LaunchTarget executable(std::string path) { return {Kind::Executable, std::move(path)}; }
  friend bool operator==(const LaunchTarget&, const LaunchTarget&) = default;
};

struct StoreGame {
  std::string id;                           // store key, ":" and the store's own id ("steam:271590")
  std::string store;                        // "steam", "epic", "gog", "ubisoft", "ea", "battlenet" or "rockstar"
  std::string name;                         // the list's sort key
  std::string install_dir;                  // Windows path text; may be empty
  std::uint64_t size = 0;                   // bytes on disk; 0 when the store gives none
  std::optional<std::string> cover;         // portrait picture URL, or "local:fortnite/<file>"
  std::optional<std::string> header;        // wide picture URL
  std::uint64_t playtime_min = 0;           // the store's count plus this launcher's
  std::optional<std::int64_t> last_played;  // Unix seconds
  std::optional<std::string> orbel_type;    // project type of mods for it (mod_type_for)
  bool can_uninstall = false;               // `uninstall` is there
  bool workshop = false;                    // set by the owned-games scan
  std::optional<std::string> uninstall;     // a Steam URL or an UninstallString; never sent to the page
  LaunchTarget launch;                      // never sent to the page
};

// What the page gets: twelve members in ascending key order, absent values
// as null; neither the uninstall command nor the launch target. Taken by
// value: a game passed as an rvalue gives its texts up.
Json store_game_json(StoreGame game);

// A text that may be absent, as JSON: null, or the text.
Json optional_string(const std::optional<std::string>& text);

}  // namespace orbel
