#pragma once
// Fortnite's content cache: where it lies, its index "DownloadCache.json",
// picture file names, and whether the game runs. Read-only; nothing is cached
// between calls, since the game rewrites the cache whenever it likes.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/core/error.hpp"

namespace orbel::fortnite {

// One usable entry of the index.
struct CmsCacheEntry {
  std::string file;         // a name in the Files folder that passed check_image_name and existed
  std::string url;          // "sourceUrl", else the entry's key in "cache"
  std::string last_access;  // "lastAccessTime" as written, else ""

  friend bool operator==(const CmsCacheEntry&, const CmsCacheEntry&) = default;
};

// $ORBLN_FORTNITE_CMS as it stands (valid UTF-8; empty gives the empty path);
// else LOCALAPPDATA (mapped into the Windows machine), else the local
// application-data known folder, joined with
// FortniteGame\Saved\PersistentDownloadDir\CMS. Existence is not tested.
std::optional<std::filesystem::path> fortnite_cms_dir();
// The cache folder's "Files/fortnite-game", where every picture lies.
std::optional<std::filesystem::path> fortnite_cms_files_dir();

// The index's entries in byte order of their keys, each naming an existing
// picture; any problem (no folder, unreadable or malformed index) gives
// fewer entries or none.
std::vector<CmsCacheEntry> read_fortnite_download_cache();
// The same before the files are looked at: every entry whose name passes
// check_image_name, for a caller that opens each file anyway and drops
// those that are no regular file (regular_file_at).
std::vector<CmsCacheEntry> read_fortnite_index_names();
// True when `name` in the folder open as `folder` is a regular file (a link
// to one counts).
bool regular_file_at(int folder, const std::string& name);

// A picture name as the page passes it: 1 to 200 bytes of ASCII letters,
// digits, ".", "_" and "-", not starting with "." (so no separator, drive or
// other character reaches a path join). `bad_request` otherwise.
std::expected<std::string, CommandError> check_image_name(std::string_view name);

// The picture's path in the Files folder; checked in this order: a cache
// folder at all, the name, then an existing regular file (a link to one counts).
std::expected<std::filesystem::path, CommandError> cms_image_path(std::string_view name);

// The first index entry whose file is exactly `name`; callers check the name.
std::expected<CmsCacheEntry, CommandError> find_cache_entry(std::string_view name);

// True when a process named "FortniteLauncher.exe" or starting with
// "FortniteClient-Win64-Shipping" runs (ASCII case ignored).
bool fortnite_running();

}  // namespace orbel::fortnite
