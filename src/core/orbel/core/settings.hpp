#pragma once
// The user's configuration, "settings.json" in the data folder.
//
// Never cached: whoever needs a setting loads the file and works on its own
// copy; whoever changes one saves the whole record at once. A change is a
// load-modify-save and must hold `settings_lock()` throughout (`update_settings`
// does), so that two commands saving at the same moment lose nothing.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "orbel/base/files.hpp"
#include "orbel/base/json.hpp"
#include "orbel/core/error.hpp"

namespace orbel {

// One FTP server; its password lives only in the credential store, under
// "secret-ftp-" + id.
struct FtpServer {
  std::string id;
  std::string name;
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::string remote_dir;
  std::string server_cfg;
  bool secure = false;

  bool operator==(const FtpServer&) const = default;
};

struct Settings {
  std::string lang;
  // Slot key to folder; std::map keeps the keys in ascending byte order.
  std::map<std::string, std::string> paths;
  // The signed-in user as the web API gave it; none is written as null.
  std::optional<Json> user;
  bool check_updates_on_start = true;
  bool clean_cache = true;
  // Slot key to the folders detection found, in the order found.
  std::map<std::string, std::vector<std::string>> detected;
  bool onboarded = false;
  std::vector<std::string> interests;
  bool compact = false;
  std::vector<std::string> beta;
  std::optional<std::string> games_dir;
  bool desktop_notifications = true;
  std::vector<FtpServer> ftp_servers;
  std::string install_mode = "ask";
  std::string cgu_accepted;
  std::vector<std::string> stores;
  std::vector<std::string> hidden_games;
  bool music_enabled = true;
  std::uint8_t music_volume = 35;

  bool operator==(const Settings&) const = default;
};

std::filesystem::path settings_path();
Settings default_settings();

// Never fails: a missing, unreadable or invalid file reads as the defaults.
// A legacy "gta5" slot is moved to gta5_enhanced or gta5_legacy here; the file
// itself only changes with the next save.
Settings load_settings();

// Writes the whole record atomically. A file that is there but cannot be read
// as settings is first renamed aside ("settings.json.invalid"), so a broken
// file is never silently replaced by the defaults.
std::expected<void, std::error_code> save_settings(const Settings& settings);

// The lock of "settings.json"; hold it around every load-modify-save.
FileLock& settings_lock();

// Load, change, save under the lock; gives the record as saved. `change` may
// refuse (then nothing is saved); a failed save gives `io_error`.
std::expected<Settings, CommandError> update_settings(
    const std::function<std::expected<void, CommandError>(Settings&)>& change);

// The data folder's "Games": where whole games go unless `games_dir` is set.
// Not created here.
std::filesystem::path default_games_dir();

// The record as the file holds it (declaration order, every key written).
Json settings_to_json(const Settings& settings);
// One FTP server as settings.json keeps it (never its password).
Json ftp_server_json(const FtpServer& server);
// The file's exact text: two-space indent, no final line break.
std::string settings_file_text(const Settings& settings);
// Reads the file's text; none when it is not a valid settings file. The
// legacy migration is not applied here.
std::optional<Settings> parse_settings(std::string_view text);

// --- What settings_set may change ---

// The list collectors: texts only, each passing its test, up to the limit;
// skipped items do not count toward it.
std::vector<std::string> collect_store_keys(const Json& list);    // shorter than 20 bytes, 20 at most
std::vector<std::string> collect_hidden_games(const Json& list);  // shorter than 120 bytes, 500 at most
std::vector<std::string> collect_interests(const Json& list);     // shorter than 40 bytes, 30 at most
std::vector<std::string> collect_beta_codes(const Json& list);    // valid project codes

// Applies the keys of a settings_set patch that have the right form and
// ignores the rest; only a games folder that cannot be created refuses
// (`invalid_path`), and then `settings` may be partly changed: do not save it.
std::expected<void, CommandError> apply_settings_patch(Settings& settings, const Json& patch);

// --- Shared by the state files ("settings.json", "installed.json") ---

// Before a save replaces `path`: if a file is there that cannot be read or
// that `valid` refuses, rename it to "<name>.invalid" (or "<name>.invalid-N"
// when that is taken). An error when it is there but cannot be moved, so
// that the caller does not overwrite it.
std::expected<void, std::error_code> keep_invalid_aside(const std::filesystem::path& path,
                                                        const std::function<bool(std::string_view)>& valid);

}  // namespace orbel
