#include "orbel/core/settings.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "orbel/base/files.hpp"
#include "orbel/core/services.hpp"

namespace orbel {
namespace fs = std::filesystem;

namespace {

// Thrown inside the reader only; never leaves this file.
struct Invalid {};

const Json& must(const Json& v, bool ok) {
  if (!ok) throw Invalid{};
  return v;
}

std::string as_text(const Json& v) { return must(v, v.is_string()).get<std::string>(); }
bool as_bool(const Json& v) { return must(v, v.is_boolean()).get<bool>(); }

// An integer without fraction or exponent, within [0, max].
std::uint64_t as_unsigned(const Json& v, std::uint64_t max) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= max) return n;
  } else if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    const auto n = static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (n <= max) return n;
  }
  throw Invalid{};
}

std::vector<std::string> as_text_list(const Json& v) {
  must(v, v.is_array());
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(as_text(item));
  return out;
}

FtpServer read_ftp_server(const Json& v) {
  must(v, v.is_object());
  FtpServer s;
  for (const auto& [key, value] : v.items()) {
    if (key == "id") s.id = as_text(value);
    else if (key == "name") s.name = as_text(value);
    else if (key == "host") s.host = as_text(value);
    else if (key == "port") s.port = static_cast<std::uint16_t>(as_unsigned(value, 65535));
    else if (key == "user") s.user = as_text(value);
    else if (key == "remote_dir") s.remote_dir = as_text(value);
    else if (key == "server_cfg") s.server_cfg = as_text(value);
    else if (key == "secure") s.secure = as_bool(value);
    // Anything else (a stray "password" among them) is dropped.
  }
  return s;
}

Settings read_settings(const Json& root) {
  must(root, root.is_object());
  Settings s = default_settings();
  for (const auto& [key, v] : root.items()) {
    if (key == "lang") {
      s.lang = as_text(v);
    } else if (key == "paths") {
      must(v, v.is_object());
      s.paths.clear();
      for (const auto& [slot, folder] : v.items()) s.paths[slot] = as_text(folder);
    } else if (key == "user") {
      s.user = v.is_null() ? std::nullopt : std::optional<Json>(v);
    } else if (key == "check_updates_on_start") {
      s.check_updates_on_start = as_bool(v);
    } else if (key == "clean_cache") {
      s.clean_cache = as_bool(v);
    } else if (key == "detected") {
      must(v, v.is_object());
      s.detected.clear();
      for (const auto& [slot, list] : v.items()) s.detected[slot] = as_text_list(list);
    } else if (key == "onboarded") {
      s.onboarded = as_bool(v);
    } else if (key == "interests") {
      s.interests = as_text_list(v);
    } else if (key == "compact") {
      s.compact = as_bool(v);
    } else if (key == "beta") {
      s.beta = as_text_list(v);
    } else if (key == "games_dir") {
      s.games_dir = v.is_null() ? std::nullopt : std::optional<std::string>(as_text(v));
    } else if (key == "desktop_notifications") {
      s.desktop_notifications = as_bool(v);
    } else if (key == "ftp_servers") {
      must(v, v.is_array());
      s.ftp_servers.clear();
      for (const auto& item : v) s.ftp_servers.push_back(read_ftp_server(item));
    } else if (key == "install_mode") {
      s.install_mode = as_text(v);
    } else if (key == "cgu_accepted") {
      s.cgu_accepted = as_text(v);
    } else if (key == "stores") {
      s.stores = as_text_list(v);
    } else if (key == "hidden_games") {
      s.hidden_games = as_text_list(v);
    } else if (key == "music_enabled") {
      s.music_enabled = as_bool(v);
    } else if (key == "music_volume") {
      s.music_volume = static_cast<std::uint8_t>(as_unsigned(v, 255));
    }
  }
  return s;
}

// A record key or a server key given twice spoils the file; inside the slot
// maps (and in values kept as they came) the last one wins.
bool settings_duplicate_is_fatal(const std::vector<std::string>& place) {
  if (place.empty()) return true;
  return place.size() == 2 && place[0] == "ftp_servers" && place[1] == "[]";
}

bool path_is_there(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

void migrate_legacy_gta5(Settings& s) {
  if (auto it = s.paths.find("gta5"); it != s.paths.end()) {
    std::string folder = std::move(it->second);
    s.paths.erase(it);
    const char* key = path_is_there(fs::path(folder) / "GTA5_Enhanced.exe") ? "gta5_enhanced" : "gta5_legacy";
    s.paths.try_emplace(key, std::move(folder));
  }
  s.detected.erase("gta5");
}

}  // namespace

fs::path settings_path() { return data_dir() / "settings.json"; }

Settings default_settings() { return Settings{}; }

std::optional<Settings> parse_settings(std::string_view text) {
  auto root = parse_json_strict(text, settings_duplicate_is_fatal);
  if (!root) return std::nullopt;
  try {
    return read_settings(*root);
  } catch (const Invalid&) {
    return std::nullopt;
  }
}

Settings load_settings() {
  Settings s = default_settings();
  if (auto bytes = read_file(settings_path())) {
    if (auto parsed = parse_settings(*bytes)) s = std::move(*parsed);
  }
  migrate_legacy_gta5(s);
  return s;
}

Json settings_to_json(const Settings& s) {
  Json out = Json::object();
  out["lang"] = s.lang;
  out["paths"] = Json::object();
  for (const auto& [slot, folder] : s.paths) out["paths"][slot] = folder;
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
  for (const auto& f : s.ftp_servers) {
    Json server = Json::object();
    server["id"] = f.id;
    server["name"] = f.name;
    server["host"] = f.host;
    server["port"] = f.port;
    server["user"] = f.user;
    server["remote_dir"] = f.remote_dir;
    server["server_cfg"] = f.server_cfg;
    server["secure"] = f.secure;
    out["ftp_servers"].push_back(std::move(server));
  }
  out["install_mode"] = s.install_mode;
  out["cgu_accepted"] = s.cgu_accepted;
  out["stores"] = s.stores;
  out["hidden_games"] = s.hidden_games;
  out["music_enabled"] = s.music_enabled;
  out["music_volume"] = static_cast<unsigned>(s.music_volume);
  return out;
}

std::string settings_file_text(const Settings& settings) { return dump_pretty(settings_to_json(settings)); }

std::expected<void, std::error_code> save_settings(const Settings& settings) {
  const fs::path path = settings_path();
  const std::string text = settings_file_text(settings);
  if (auto kept = keep_invalid_aside(path, [](std::string_view t) { return parse_settings(t).has_value(); });
      !kept) {
    return kept;
  }
  return write_atomic(path, text);
}

std::mutex& settings_lock() { return state_file_lock(settings_path()); }

std::expected<Settings, CommandError> update_settings(
    const std::function<std::expected<void, CommandError>(Settings&)>& change) {
  std::lock_guard guard(settings_lock());
  Settings s = load_settings();
  if (auto changed = change(s); !changed) return std::unexpected(std::move(changed.error()));
  if (auto saved = save_settings(s); !saved) return std::unexpected(io_error(saved.error()));
  return s;
}

fs::path default_games_dir() { return data_dir() / "Games"; }

std::expected<void, std::error_code> keep_invalid_aside(const fs::path& path,
                                                        const std::function<bool(std::string_view)>& valid) {
  auto bytes = read_file(path);
  if (!bytes) {
    const auto& ec = bytes.error();
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return {};
  } else if (valid(*bytes)) {
    return {};
  }
  const std::string name = path.filename().string() + ".invalid";
  for (int n = 1; n <= 1000; ++n) {
    const fs::path aside = path.parent_path() / (n == 1 ? name : fmt::format("{}-{}", name, n));
    // Never replaces an earlier copy set aside.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return {};  // gone meanwhile: nothing left to keep
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace orbel
