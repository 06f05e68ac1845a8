/*
 * Reads, writes and migrates the settings record in "settings.json". Parsing goes through a strict
 * JSON reader with a duplicate-key policy and then a per-key record reader that starts from the
 * defaults. load_settings adds the legacy GTA V migration on top. Saving first moves an unreadable
 * or invalid file aside, then writes the full text atomically. update_settings chains load, change
 * and save under the file lock, so concurrent changes are serialised.
 */
#include "orbel/core/settings.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include <fmt/format.h>

#include "orbel/base/files.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/core/data_dir.hpp"

namespace orbel {
namespace fs = std::filesystem;

namespace {

// Fields absent from the object keep their FtpServer defaults, for example port 0.
FtpServer read_ftp_server(JsonRecordReader& r, const Json& v) {
  FtpServer s;
  for (const auto& [key, value] : r.object(v).items()) {
    if (key == "id") s.id = r.text(value);
    else if (key == "name") s.name = r.text(value);
    else if (key == "host") s.host = r.text(value);
    else if (key == "port") s.port = static_cast<std::uint16_t>(r.u64(value, 65535, "u16"));
    else if (key == "user") s.user = r.text(value);
    else if (key == "remote_dir") s.remote_dir = r.text(value);
    else if (key == "server_cfg") s.server_cfg = r.text(value);
    else if (key == "secure") s.secure = r.boolean(value);
    // Anything else (a stray "password" among them) is dropped.
  }
  return s;
}

Settings read_settings(JsonRecordReader& r, const Json& root) {
  // Starting from the defaults means a key missing from the file keeps its default, and unknown
  // keys fall through every branch and are ignored.
  Settings s = default_settings();
  for (const auto& [key, v] : r.object(root).items()) {
    if (key == "lang") {
      s.lang = r.text(v);
    } else if (key == "paths") {
      // The file's map replaces the current one wholesale instead of being merged into it.
      s.paths.clear();
      for (const auto& [slot, folder] : r.object(v).items()) s.paths[slot] = r.text(folder);
    } else if (key == "user") {
      // A JSON null and an absent key both leave the user as none; any other value is kept
      // unchanged.
      s.user = v.is_null() ? std::nullopt : std::optional<Json>(v);
    } else if (key == "check_updates_on_start") {
      s.check_updates_on_start = r.boolean(v);
    } else if (key == "clean_cache") {
      s.clean_cache = r.boolean(v);
    } else if (key == "detected") {
      s.detected.clear();
      for (const auto& [slot, list] : r.object(v).items()) s.detected[slot] = r.text_list(list);
    } else if (key == "onboarded") {
      s.onboarded = r.boolean(v);
    } else if (key == "interests") {
      s.interests = r.text_list(v);
    } else if (key == "compact") {
      s.compact = r.boolean(v);
    } else if (key == "beta") {
      s.beta = r.text_list(v);
    } else if (key == "games_dir") {
      s.games_dir = r.opt_text(v);
    } else if (key == "desktop_notifications") {
      s.desktop_notifications = r.boolean(v);
    } else if (key == "ftp_servers") {
      s.ftp_servers = r.list(v, read_ftp_server);
    } else if (key == "install_mode") {
      s.install_mode = r.text(v);
    } else if (key == "cgu_accepted") {
      s.cgu_accepted = r.text(v);
    } else if (key == "stores") {
      s.stores = r.text_list(v);
    } else if (key == "hidden_games") {
      s.hidden_games = r.text_list(v);
    } else if (key == "music_enabled") {
      s.music_enabled = r.boolean(v);
    } else if (key == "music_volume") {
      s.music_volume = static_cast<std::uint8_t>(r.u64(v, 255, "u8"));
    }
  }
  return s;
}

// A record key or a server key given twice spoils the file; inside the slot
// maps (and in values kept as they came) the last one wins.
bool settings_duplicate_is_fatal(const std::vector<std::string>& place) {
  // An empty place is the top level of the record, and "ftp_servers","[]" is inside one server
  // object. So {"lang":1,"lang":2} fails the whole parse, while a slot repeated inside "paths"
  // keeps the last value.
  if (place.empty()) return true;
  return place.size() == 2 && place[0] == "ftp_servers" && place[1] == "[]";
}

bool path_is_there(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The old single slot goes to gta5_enhanced when its folder holds GTA5_Enhanced.exe, and to
// gta5_legacy otherwise. Because of try_emplace, an entry already set under the new key wins and
// the old folder is dropped.
void migrate_legacy_gta5(Settings& s) {
  if (auto it = s.paths.find("gta5"); it != s.paths.end()) {
    std::string folder = std::move(it->second);
    s.paths.erase(it);
    const char* key = path_is_there(fs::path(folder) / "GTA5_Enhanced.exe") ? "gta5_enhanced" : "gta5_legacy";
    s.paths.try_emplace(key, std::move(folder));
  }
  // Detected folders under the old key are discarded rather than sorted between the two new slots.
  s.detected.erase("gta5");
}

}  // namespace

fs::path settings_path() { return data_dir() / "settings.json"; }

Settings default_settings() { return Settings{}; }

std::optional<Settings> parse_settings(std::string_view text) {
  // Either failure, bad JSON or a record the reader rejects, gives none, never a partial record.
  auto root = parse_json_strict(text, settings_duplicate_is_fatal);
  if (!root) return std::nullopt;
  auto settings = read_json_record(*root, read_settings);
  if (!settings) return std::nullopt;
  return std::move(*settings);
}

Settings load_settings() {
  Settings s = default_settings();
  // A missing or unreadable file, or text that does not parse, leaves the defaults in place.
  if (auto bytes = read_file(settings_path())) {
    if (auto parsed = parse_settings(*bytes)) s = std::move(*parsed);
  }
  migrate_legacy_gta5(s);
  return s;
}

Json ftp_server_json(const FtpServer& f) {
  Json server = Json::object();
  server["id"] = f.id;
  server["name"] = f.name;
  server["host"] = f.host;
  server["port"] = f.port;
  server["user"] = f.user;
  server["remote_dir"] = f.remote_dir;
  server["server_cfg"] = f.server_cfg;
  server["secure"] = f.secure;
  return server;
}

Json settings_to_json(const Settings& s) {
  Json out = Json::object();
  out["lang"] = s.lang;
  out["paths"] = Json::object();
  for (const auto& [slot, folder] : s.paths) out["paths"][slot] = folder;
  // The stored user object is written through sorted(), so its key order in the file does not
  // depend on how it arrived.
  out["user"] = s.user ? sorted(*s.user) : Json(nullptr);
  out["check_updates_on_start"] = s.check_updates_on_start;
  out["clean_cache"] = s.clean_cache;
  out["detected"] = Json::object();
  for (const auto& [slot, list] : s.detected) out["detected"][slot] = list;
  out["onboarded"] = s.onboarded;
  out["interests"] = s.interests;
  out["compact"] = s.compact;
  out["beta"] = s.beta;
  out["games_dir"] = s.games_dir ? Json(*s.games_dir) : Json(nullptr);
  out["desktop_notifications"] = s.desktop_notifications;
  out["ftp_servers"] = Json::array();
  for (const auto& f : s.ftp_servers) out["ftp_servers"].push_back(ftp_server_json(f));
  out["install_mode"] = s.install_mode;
  out["cgu_accepted"] = s.cgu_accepted;
  out["stores"] = s.stores;
  out["hidden_games"] = s.hidden_games;
  out["music_enabled"] = s.music_enabled;
  // Widened so that the volume is written as a number, not as a character.
  out["music_volume"] = static_cast<unsigned>(s.music_volume);
  return out;
}

std::string settings_file_text(const Settings& settings) { return dump_pretty(settings_to_json(settings)); }

std::expected<void, std::error_code> save_settings(const Settings& settings) {
  const fs::path path = settings_path();
  const std::string text = settings_file_text(settings);
  // The file is moved aside before it is overwritten. If that move fails, nothing is written and
  // the error is returned.
  if (auto kept = keep_invalid_aside(path, [](std::string_view t) { return parse_settings(t).has_value(); }); !kept) {
    return kept;
  }
  return write_atomic(path, text);
}

FileLock& settings_lock() { return state_file_lock(settings_path()); }

std::expected<Settings, CommandError> update_settings(
    const std::function<std::expected<void, CommandError>(Settings&)>& change) {
  // The lock covers the whole load-change-save, so a concurrent update cannot read the record
  // between this load and this save.
  std::lock_guard guard(settings_lock());
  Settings s = load_settings();
  // A refusal returns before the save, so the file stays as it was.
  if (auto changed = change(s); !changed) return std::unexpected(std::move(changed.error()));
  if (auto saved = save_settings(s); !saved) return std::unexpected(io_error(saved.error()));
  return s;
}

fs::path default_games_dir() { return data_dir() / "Games"; }

std::expected<void, std::error_code> keep_invalid_aside(const fs::path& path,
                                                        const std::function<bool(std::string_view)>& valid) {
  auto bytes = read_file(path);
  // Only a file that is absent, or whose parent path is not a folder, counts as nothing to keep.
  // Any other read error falls through and the file is moved aside like invalid text.
  if (!bytes) {
    const auto& ec = bytes.error();
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return {};
  } else if (valid(*bytes)) {
    return {};
  }
  const std::string name = path.filename().string() + ".invalid";
  // Names are tried in order: "settings.json.invalid", then "settings.json.invalid-2", up to
  // "-1000". When all of them are taken, the result is file_exists.
  for (int n = 1; n <= 1000; ++n) {
    const fs::path aside = path.parent_path() / (n == 1 ? name : fmt::format("{}-{}", name, n));
    // Never replaces an earlier copy set aside.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return {};
    // EEXIST means that name already holds an earlier copy, so the next number is tried.
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return {};  // gone meanwhile: nothing left to keep
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace orbel
