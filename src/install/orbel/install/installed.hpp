#pragma once
// "installed.json": one record per project the launcher has put on the PC.
//
// Never cached: each reader loads the file, each change rewrites all of it.
// A load-modify-save holds `installed_lock()` throughout; `record_installed`
// and `update_installed` take it themselves (so never call them while holding
// it).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/base/files.hpp"
#include "orbel/base/json.hpp"
#include "orbel/base/utf8.hpp"  // unicode_lower, for files that still look for it here
#include "orbel/core/error.hpp"

namespace orbel {

struct InstalledFile {
  std::string path;
  std::string sha256;  // lower-case hex; may be empty
  std::uint64_t size = 0;

  bool operator==(const InstalledFile&) const = default;
};

struct Backup {
  std::string original;  // the file the install replaced
  std::string backup;    // its copy in the data folder's backups

  bool operator==(const Backup&) const = default;
};

struct CfgEdit {
  std::string file;
  std::vector<std::string> lines;  // added, in order

  bool operator==(const CfgEdit&) const = default;
};

struct Installed {
  std::string code;
  std::string title;
  std::string creator;
  std::string version;
  std::int64_t version_id = 0;
  std::string type_key;
  std::string type_label;
  std::string install_target;
  std::string mode;        // "files", "dlcpack", "oiv", "download", "game"
  std::string target_dir;  // for "download" and "oiv": the saved file
  std::vector<InstalledFile> files;
  std::vector<std::string> dirs;
  std::vector<Backup> backups;
  std::optional<CfgEdit> cfg;
  std::vector<std::string> resources;
  bool has_code = false;
  std::string method;
  std::vector<std::string> dlc_items;
  std::string reason;
  std::optional<std::string> logo;
  std::optional<std::string> background;
  std::uint64_t size = 0;
  std::string installed_at;
  std::string game_exe;
  std::uint64_t play_seconds = 0;
  std::string last_played;
  bool disabled = false;
  std::string channel;
  std::int64_t variant = 0;
  std::string variant_name;
  std::string terms_hash;
  std::string cgu_version;

  bool operator==(const Installed&) const = default;
};

std::filesystem::path installed_json_path();

// The records in file order. Never fails: a missing, unreadable or invalid
// file reads as the empty list.
std::vector<Installed> load_installed();

// Writes the whole list atomically (`io_error` on failure). A file that is
// there but cannot be read as the list is first renamed aside
// ("installed.json.invalid"): it may hold the only record of backed-up files.
std::expected<void, CommandError> save_installed(const std::vector<Installed>& list);

// Puts `record` in place of every record of its code and sorts the list by
// lower-cased title; takes the lock.
std::expected<void, CommandError> record_installed(Installed record);

// The lock of "installed.json"; hold it around every load-modify-save.
FileLock& installed_lock();

// Load, change, save under the lock. `change` may refuse (nothing is saved).
std::expected<void, CommandError> update_installed(
    const std::function<std::expected<void, CommandError>(std::vector<Installed>&)>& change);

// The record as the file and command answers hold it (all 32 keys, in order).
Json installed_to_json(const Installed& record);
Json installed_list_to_json(const std::vector<Installed>& list);
// The file's exact text.
std::string installed_file_text(const std::vector<Installed>& list);
// None when the text is not a valid list of records.
std::optional<std::vector<Installed>> parse_installed(std::string_view text);

}  // namespace orbel
