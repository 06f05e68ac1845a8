/*
 * Keeps the list of installed projects in installed.json under the data folder, reading it under
 * strict JSON rules and writing it back whole. parse_installed and load_installed turn the file
 * into Installed records; installed_to_json and save_installed do the reverse with the same key
 * names, so a saved list reads back. Every change goes through update_installed, which holds the
 * file's lock across load, change and save. record_installed uses it to replace a project's entry
 * and keep the list sorted by title, and the installed_list command returns the list as JSON.
 */
#include "orbel/install/installed.hpp"

#include <algorithm>

#include "orbel/base/files.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/base/threads.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/settings.hpp"

namespace orbel {
namespace fs = std::filesystem;

namespace {

// The parts have no defaults: each key must be there.
InstalledFile read_file_entry(JsonRecordReader& r, const Json& v) {
  const Json& o = r.object(v);
  return InstalledFile{r.text(r.member(o, "path")), r.text(r.member(o, "sha256")), r.u64(r.member(o, "size"))};
}

// Same strict shape as a file entry: an object whose two text keys must both be present.
Backup read_backup(JsonRecordReader& r, const Json& v) {
  const Json& o = r.object(v);
  return Backup{r.text(r.member(o, "original")), r.text(r.member(o, "backup"))};
}

CfgEdit read_cfg(JsonRecordReader& r, const Json& v) {
  const Json& o = r.object(v);
  return CfgEdit{r.text(r.member(o, "file")), r.text_list(r.member(o, "lines"))};
}

// Keys may come in any order. A key missing from the object leaves its field at the Installed
// default, and a key not named here is ignored. A null cfg means no edit, which is what
// installed_to_json writes when there is none.
Installed read_record(JsonRecordReader& rd, const Json& v) {
  Installed r;
  for (const auto& [key, value] : rd.object(v).items()) {
    if (key == "code") r.code = rd.text(value);
    else if (key == "title") r.title = rd.text(value);
    else if (key == "creator") r.creator = rd.text(value);
    else if (key == "version") r.version = rd.text(value);
    else if (key == "version_id") r.version_id = rd.i64(value);
    else if (key == "type_key") r.type_key = rd.text(value);
    else if (key == "type_label") r.type_label = rd.text(value);
    else if (key == "install_target") r.install_target = rd.text(value);
    else if (key == "mode") r.mode = rd.text(value);
    else if (key == "target_dir") r.target_dir = rd.text(value);
    else if (key == "files") r.files = rd.list(value, read_file_entry);
    else if (key == "dirs") r.dirs = rd.text_list(value);
    else if (key == "backups") r.backups = rd.list(value, read_backup);
    else if (key == "cfg") r.cfg = value.is_null() ? std::nullopt : std::optional<CfgEdit>(read_cfg(rd, value));
    else if (key == "resources") r.resources = rd.text_list(value);
    else if (key == "has_code") r.has_code = rd.boolean(value);
    else if (key == "method") r.method = rd.text(value);
    else if (key == "dlc_items") r.dlc_items = rd.text_list(value);
    else if (key == "reason") r.reason = rd.text(value);
    else if (key == "logo") r.logo = rd.opt_text(value);
    else if (key == "background") r.background = rd.opt_text(value);
    else if (key == "size") r.size = rd.u64(value);
    else if (key == "installed_at") r.installed_at = rd.text(value);
    else if (key == "game_exe") r.game_exe = rd.text(value);
    else if (key == "play_seconds") r.play_seconds = rd.u64(value);
    else if (key == "last_played") r.last_played = rd.text(value);
    else if (key == "disabled") r.disabled = rd.boolean(value);
    else if (key == "channel") r.channel = rd.text(value);
    else if (key == "variant") r.variant = rd.i64(value);
    else if (key == "variant_name") r.variant_name = rd.text(value);
    else if (key == "terms_hash") r.terms_hash = rd.text(value);
    else if (key == "cgu_version") r.cgu_version = rd.text(value);
  }
  return r;
}

// Keys given twice spoil the file in a record and in its parts; inside
// values of unknown keys they are skipped with the value.
bool installed_duplicate_is_fatal(const std::vector<std::string>& place) {
  // The place is the key path down to the duplicate. {"[]"} is a record's own key, {"[]","cfg"} a
  // key inside cfg, and {"[]","files","[]"} a key inside one file entry; {"[]","files"} or
  // {"[]","extra","x"} give false.
  if (place.size() == 1) return place[0] == "[]";
  if (place.size() == 2) return place[0] == "[]" && place[1] == "cfg";
  if (place.size() == 3) return place[0] == "[]" && (place[1] == "files" || place[1] == "backups") && place[2] == "[]";
  return false;
}

// An absent optional is written as null rather than left out, so the key is always there.
Json opt_text_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

fs::path installed_json_path() { return data_dir() / "installed.json"; }

// Null when the text is not valid JSON under these duplicate rules or when any record fails to
// read; one bad record rejects the whole list.
std::optional<std::vector<Installed>> parse_installed(std::string_view text) {
  auto root = parse_json_strict(text, installed_duplicate_is_fatal);
  if (!root) return std::nullopt;
  auto list = read_json_record(*root, [](JsonRecordReader& r, const Json& v) { return r.list(v, read_record); });
  if (!list) return std::nullopt;
  return std::move(*list);
}

// A missing, unreadable or unparsable file gives an empty list, so callers cannot tell no projects
// from a broken file.
std::vector<Installed> load_installed() {
  auto bytes = read_file(installed_json_path());
  if (!bytes) return {};
  auto list = parse_installed(*bytes);
  return list ? std::move(*list) : std::vector<Installed>{};
}

// Every field is written under the key read_record expects, and files and backups are always
// arrays, even when empty.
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

// Serialising can throw; the exception comes back as a json_error result. Before the write,
// keep_invalid_aside is given parse_installed as its test of the file now on disk.
std::expected<void, CommandError> save_installed(const std::vector<Installed>& list) {
  std::string text;
  try {
    text = installed_file_text(list);
  } catch (const std::exception& ex) {
    return std::unexpected(json_error(ex.what()));
  }
  const fs::path path = installed_json_path();
  if (auto kept = keep_invalid_aside(path, [](std::string_view t) { return parse_installed(t).has_value(); }); !kept) {
    return std::unexpected(io_error(kept.error()));
  }
  if (auto written = write_atomic(path, text); !written) return std::unexpected(io_error(written.error()));
  return {};
}

FileLock& installed_lock() { return state_file_lock(installed_json_path()); }

// The lock is held from the load to the save, so two updates cannot interleave. If change fails,
// its error is returned and nothing is saved, even if the list was already altered.
std::expected<void, CommandError> update_installed(
    const std::function<std::expected<void, CommandError>(std::vector<Installed>&)>& change) {
  std::lock_guard guard(installed_lock());
  std::vector<Installed> list = load_installed();
  if (auto changed = change(list); !changed) return changed;
  return save_installed(list);
}

// Any earlier entry with the same code is dropped first, so a project appears once. The list is
// then stably sorted by lowercased title: "beta" and "Alpha" give keys "beta" and "alpha", so
// Alpha comes first. Equal keys keep their order, which puts the new record after existing ones
// with the same title.
std::expected<void, CommandError> record_installed(Installed record) {
  return update_installed([&](std::vector<Installed>& list) -> std::expected<void, CommandError> {
    std::erase_if(list, [&](const Installed& r) { return r.code == record.code; });
    list.push_back(std::move(record));
    if (list.size() >= 2) {
      std::vector<std::pair<std::string, Installed>> keyed;
      keyed.reserve(list.size());
      // Each key is computed once per record instead of in every comparison, and records are moved
      // out and back rather than copied.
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

// Returns the whole list as a JSON array; a missing or broken file gives an empty array.
CommandResult installed_list(App&, const Args&) {
  ScopedAllowBlocking allow("installed_list runs on the UI thread: it reads installed.json");
  return installed_list_to_json(load_installed());
}

ORBEL_COMMAND("installed_list", installed_list);

}  // namespace

}  // namespace orbel
