#include "orbel/install/installed.hpp"

#include <algorithm>
#include <limits>

#include "orbel/base/files.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/services.hpp"
#include "orbel/core/settings.hpp"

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

std::optional<std::string> as_opt_text(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return as_text(v);
}

// Integers only: a fraction or an exponent makes the parser give a float.
std::uint64_t as_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  throw Invalid{};
}

std::int64_t as_i64(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw Invalid{};
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  throw Invalid{};
}

std::vector<std::string> as_text_list(const Json& v) {
  must(v, v.is_array());
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(as_text(item));
  return out;
}

// The parts have no defaults: each key must be there.
const Json& member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) throw Invalid{};
  return *it;
}

InstalledFile read_file_entry(const Json& v) {
  must(v, v.is_object());
  return InstalledFile{as_text(member(v, "path")), as_text(member(v, "sha256")), as_u64(member(v, "size"))};
}

Backup read_backup(const Json& v) {
  must(v, v.is_object());
  return Backup{as_text(member(v, "original")), as_text(member(v, "backup"))};
}

CfgEdit read_cfg(const Json& v) {
  must(v, v.is_object());
  return CfgEdit{as_text(member(v, "file")), as_text_list(member(v, "lines"))};
}

template <class T, class F>
std::vector<T> as_list(const Json& v, F read_one) {
  must(v, v.is_array());
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(read_one(item));
  return out;
}

Installed read_record(const Json& v) {
  must(v, v.is_object());
  Installed r;
  for (const auto& [key, value] : v.items()) {
    if (key == "code") r.code = as_text(value);
    else if (key == "title") r.title = as_text(value);
    else if (key == "creator") r.creator = as_text(value);
    else if (key == "version") r.version = as_text(value);
    else if (key == "version_id") r.version_id = as_i64(value);
    else if (key == "type_key") r.type_key = as_text(value);
    else if (key == "type_label") r.type_label = as_text(value);
    else if (key == "install_target") r.install_target = as_text(value);
    else if (key == "mode") r.mode = as_text(value);
    else if (key == "target_dir") r.target_dir = as_text(value);
    else if (key == "files") r.files = as_list<InstalledFile>(value, read_file_entry);
    else if (key == "dirs") r.dirs = as_text_list(value);
    else if (key == "backups") r.backups = as_list<Backup>(value, read_backup);
    else if (key == "cfg") r.cfg = value.is_null() ? std::nullopt : std::optional<CfgEdit>(read_cfg(value));
    else if (key == "resources") r.resources = as_text_list(value);
    else if (key == "has_code") r.has_code = as_bool(value);
    else if (key == "method") r.method = as_text(value);
    else if (key == "dlc_items") r.dlc_items = as_text_list(value);
    else if (key == "reason") r.reason = as_text(value);
    else if (key == "logo") r.logo = as_opt_text(value);
    else if (key == "background") r.background = as_opt_text(value);
    else if (key == "size") r.size = as_u64(value);
    else if (key == "installed_at") r.installed_at = as_text(value);
    else if (key == "game_exe") r.game_exe = as_text(value);
    else if (key == "play_seconds") r.play_seconds = as_u64(value);
    else if (key == "last_played") r.last_played = as_text(value);
    else if (key == "disabled") r.disabled = as_bool(value);
    else if (key == "channel") r.channel = as_text(value);
    else if (key == "variant") r.variant = as_i64(value);
    else if (key == "variant_name") r.variant_name = as_text(value);
    else if (key == "terms_hash") r.terms_hash = as_text(value);
    else if (key == "cgu_version") r.cgu_version = as_text(value);
  }
  return r;
}

// Keys given twice spoil the file in a record and in its parts; inside
// values of unknown keys they are skipped with the value.
bool installed_duplicate_is_fatal(const std::vector<std::string>& place) {
  if (place.size() == 1) return place[0] == "[]";
  if (place.size() == 2) return place[0] == "[]" && place[1] == "cfg";
  if (place.size() == 3) return place[0] == "[]" && (place[1] == "files" || place[1] == "backups") && place[2] == "[]";
  return false;
}

Json opt_text_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

fs::path installed_json_path() { return data_dir() / "installed.json"; }

std::optional<std::vector<Installed>> parse_installed(std::string_view text) {
  auto root = parse_json_strict(text, installed_duplicate_is_fatal);
  if (!root) return std::nullopt;
  try {
    return as_list<Installed>(*root, read_record);
  } catch (const Invalid&) {
    return std::nullopt;
  }
}

std::vector<Installed> load_installed() {
  auto bytes = read_file(installed_json_path());
  if (!bytes) return {};
  auto list = parse_installed(*bytes);
  return list ? std::move(*list) : std::vector<Installed>{};
}

Json installed_to_json(const Installed& r) {
  Json o = Json::object();
  o["code"] = r.code;
  o["title"] = r.title;
  o["creator"] = r.creator;
  o["version"] = r.version;
  o["version_id"] = r.version_id;
  o["type_key"] = r.type_key;
  o["type_label"] = r.type_label;
  o["install_target"] = r.install_target;
  o["mode"] = r.mode;
  o["target_dir"] = r.target_dir;
  o["files"] = Json::array();
  for (const auto& f : r.files) {
    Json file = Json::object();
    file["path"] = f.path;
    file["sha256"] = f.sha256;
    file["size"] = f.size;
    o["files"].push_back(std::move(file));
  }
  o["dirs"] = r.dirs;
  o["backups"] = Json::array();
  for (const auto& b : r.backups) {
    Json backup = Json::object();
    backup["original"] = b.original;
    backup["backup"] = b.backup;
    o["backups"].push_back(std::move(backup));
  }
  if (r.cfg) {
    Json cfg = Json::object();
    cfg["file"] = r.cfg->file;
    cfg["lines"] = r.cfg->lines;
    o["cfg"] = std::move(cfg);
  } else {
    o["cfg"] = nullptr;
  }
  o["resources"] = r.resources;
  o["has_code"] = r.has_code;
  o["method"] = r.method;
  o["dlc_items"] = r.dlc_items;
  o["reason"] = r.reason;
  o["logo"] = opt_text_json(r.logo);
  o["background"] = opt_text_json(r.background);
  o["size"] = r.size;
  o["installed_at"] = r.installed_at;
  o["game_exe"] = r.game_exe;
  o["play_seconds"] = r.play_seconds;
  o["last_played"] = r.last_played;
  o["disabled"] = r.disabled;
  o["channel"] = r.channel;
  o["variant"] = r.variant;
  o["variant_name"] = r.variant_name;
  o["terms_hash"] = r.terms_hash;
  o["cgu_version"] = r.cgu_version;
  return o;
}

Json installed_list_to_json(const std::vector<Installed>& list) {
  Json out = Json::array();
  for (const auto& r : list) out.push_back(installed_to_json(r));
  return out;
}

std::string installed_file_text(const std::vector<Installed>& list) {
  return dump_pretty(installed_list_to_json(list));
}

std::expected<void, CommandError> save_installed(const std::vector<Installed>& list) {
  std::string text;
  try {
    text = installed_file_text(list);
  } catch (const std::exception& ex) {
    return std::unexpected(json_error(ex.what()));
  }
  const fs::path path = installed_json_path();
  if (auto kept = keep_invalid_aside(path, [](std::string_view t) { return parse_installed(t).has_value(); });
      !kept) {
    return std::unexpected(io_error(kept.error()));
  }
  if (auto written = write_atomic(path, text); !written) return std::unexpected(io_error(written.error()));
  return {};
}

std::mutex& installed_lock() { return state_file_lock(installed_json_path()); }

std::expected<void, CommandError> update_installed(
    const std::function<std::expected<void, CommandError>(std::vector<Installed>&)>& change) {
  std::lock_guard guard(installed_lock());
  std::vector<Installed> list = load_installed();
  if (auto changed = change(list); !changed) return changed;
  return save_installed(list);
}

std::expected<void, CommandError> record_installed(Installed record) {
  return update_installed([&](std::vector<Installed>& list) -> std::expected<void, CommandError> {
    std::erase_if(list, [&](const Installed& r) { return r.code == record.code; });
    list.push_back(std::move(record));
    if (list.size() >= 2) {
      std::vector<std::pair<std::string, Installed>> keyed;
      keyed.reserve(list.size());
      for (auto& r : list) keyed.emplace_back(unicode_lower(r.title), std::move(r));
      // std::string compares as unsigned bytes; a prefix sorts first.
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      list.clear();
      for (auto& [key, r] : keyed) list.push_back(std::move(r));
    }
    return {};
  });
}

namespace {

CommandResult installed_list(App&, const Args&) { return installed_list_to_json(load_installed()); }

ORBEL_COMMAND("installed_list", installed_list);

}  // namespace

}  // namespace orbel
