/*
 * Builds the JSON view of the settings for the front end: one entry per game slot, in game_slots
 * order, then the plain settings fields and the FTP servers, all passed through sorted. Each slot
 * entry carries its configured path, whether that folder passes the slot's marker check, the game
 * edition found in it, and other detected folders offered instead. Editions come from probing
 * known executables in a fixed order. Path checks here treat any filesystem error as "absent"
 * instead of throwing.
 */
#include "orbel/core/settings_view.hpp"

#include "orbel/base/utf8.hpp"
#include "orbel/core/secrets.hpp"
#include "orbel/core/slots.hpp"

namespace orbel {
namespace fs = std::filesystem;

namespace {

struct EditionTest {
  std::string_view file;
  std::string_view edition;
};

// Order matters because the first file found wins: a folder holding both GTA5_Enhanced.exe and
// GTA5.exe reports "Enhanced".
constexpr EditionTest kGta5Editions[] = {{"GTA5_Enhanced.exe", "Enhanced"}, {"GTA5.exe", "Legacy"}};
constexpr EditionTest kFalloutEditions[] = {{"Fallout4.exe", "Fallout 4"},
                                            {"FalloutNV.exe", "New Vegas"},
                                            {"Fallout3.exe", "Fallout 3"},
                                            {"Fallout76.exe", "Fallout 76"}};

// An absent value becomes JSON null, so the key is present in the output either way.
Json opt_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Json slot_entry(const GameSlot& slot, const Settings& s) {
  std::optional<std::string> path;
  // A slot with no stored path gets path null, valid false and edition null.
  if (auto it = s.paths.find(std::string(slot.key)); it != s.paths.end()) path = it->second;
  Json entry = Json::object();
  entry["key"] = slot.key;
  entry["label_fr"] = slot.label_fr;
  entry["label_en"] = slot.label_en;
  entry["label_ru"] = slot.label_ru;
  entry["manual"] = slot.manual;
  entry["path"] = opt_json(path);
  entry["valid"] = path ? slot_folder_valid(slot.key, *path) : false;
  // Keys starting with "gta5" always get a null edition here, though slot_edition can probe them;
  // their alternatives still carry an edition.
  entry["edition"] = path && !slot.key.starts_with("gta5") ? opt_json(slot_edition(slot.key, *path)) : Json(nullptr);
  // A slot with no detected folders gets an empty array.
  entry["alternatives"] = s.detected.contains(std::string(slot.key)) ? slot_alternatives(slot.key, path, s.detected)
                                                                     : Json::array();
  return entry;
}

}  // namespace

// Errors from status, such as a denied permission, count as "does not exist", so this never
// throws.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  return !ec && fs::exists(st);
}

std::optional<std::string> slot_edition(std::string_view key, const fs::path& folder) {
  // Keys other than the GTA V and Fallout ones leave the span empty, so the loop does nothing and
  // nullopt is returned.
  std::span<const EditionTest> tests;
  if (key == "gta5_legacy" || key == "gta5_enhanced" || key == "gta5") {
    tests = kGta5Editions;
  } else if (key == "fallout") {
    tests = kFalloutEditions;
  }
  for (const auto& t : tests) {
    if (path_exists(folder / t.file)) return std::string(t.edition);
  }
  return std::nullopt;
}

Json slot_alternatives(std::string_view key, const std::optional<std::string>& path,
                       const std::map<std::string, std::vector<std::string>>& detected) {
  Json out = Json::array();
  auto it = detected.find(std::string(key));
  if (it == detected.end()) return out;
  // The comparison ignores case through unicode_lower, so "C:\Games\GTA" and "c:\games\gta" both
  // count as the current path and are left out.
  const std::optional<std::string> current = path ? std::optional(unicode_lower(*path)) : std::nullopt;
  for (const auto& folder : it->second) {
    if (current && unicode_lower(folder) == *current) continue;
    // Detected folders that no longer pass the marker check are dropped.
    if (!slot_folder_valid(key, folder)) continue;
    Json alt = Json::object();
    alt["path"] = folder;
    alt["edition"] = opt_json(slot_edition(key, folder));
    out.push_back(std::move(alt));
  }
  return out;
}

Json settings_view(const Settings& s) {
  Json view = Json::object();
  view["slots"] = Json::array();
  for (const auto& slot : game_slots()) view["slots"].push_back(slot_entry(slot, s));
  view["lang"] = s.lang;
  view["check_updates_on_start"] = s.check_updates_on_start;
  view["clean_cache"] = s.clean_cache;
  view["user"] = s.user ? *s.user : Json(nullptr);
  // first_run depends only on whether the settings file exists on disk, not on any loaded value.
  view["first_run"] = !path_exists(settings_path());
  view["onboarded"] = s.onboarded;
  view["interests"] = s.interests;
  view["compact"] = s.compact;
  view["beta"] = s.beta;
  // A path that is not UTF-8 is shown with replacement characters.
  view["games_dir"] = s.games_dir ? *s.games_dir : default_games_dir().string();
  view["games_dir_custom"] = s.games_dir.has_value();
  view["desktop_notifications"] = s.desktop_notifications;
  view["install_mode"] = s.install_mode;
  view["cgu_accepted"] = s.cgu_accepted;
  view["stores"] = s.stores;
  view["hidden_games"] = s.hidden_games;
  view["music_enabled"] = s.music_enabled;
  view["music_volume"] = static_cast<unsigned>(s.music_volume);
  view["ftp_servers"] = Json::array();
  for (const auto& f : s.ftp_servers) {
    Json server = ftp_server_json(f);
    // Only whether a secret named "ftp-" plus the server id exists goes into the view, never its
    // value.
    server["has_password"] = read_secret("ftp-" + f.id).has_value();
    view["ftp_servers"].push_back(std::move(server));
  }
  // Built as a free map, like every other command answer.
  return sorted(view);
}

}  // namespace orbel
