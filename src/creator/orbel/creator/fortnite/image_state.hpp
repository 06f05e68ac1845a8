#pragma once
// What the launcher wrote into Fortnite's content cache, and how to undo it.
//
// The folder "fortnite_images" of the data folder holds "state.json" (image
// key -> the replacement made under it), "originals" (the game's own bytes of
// every cache file the launcher wrote over, under the cache file's name) and
// "custom" (the chosen picture of each key, as PNG).
//
// One entry of "state.json":
//   "art:lobby-season": {
//     "custom": "3f1c…(24 hex).png",
//     "date": "2026-03-01T10:00:00+00:00",      // the last write, UTC
//     "earlier": {"a1b2.jpg": "<sha256>"},      // only while needed, below
//     "file": "a1b2.jpg",                       // the cache file last written
//     "files": {"a1b2.jpg": "<sha256>", "c3d4.jpg": "<sha256>"},
//     "url": "https://…/Lobby-Season-1920x1080.jpg",
//     "written": "<sha256>"                     // what went into `file`
//   }
// Every size of one picture shares its key, so one entry may cover several
// cache files: `files` names each one with the hash of what the launcher put
// there. The entry is saved before the picture is written, so `files` may
// name a picture that a replacement cut short never wrote: `earlier` keeps
// the hash of the launcher's picture the file held when that replacement
// began. A cache file holds the launcher's picture exactly when its present
// hash equals its own `files` or `earlier` value; the backup rule, the
// list's status and restore all rest on that test. An entry written before
// `files` existed reads as {file: written}.

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "orbel/base/files.hpp"
#include "orbel/base/json.hpp"
#include "orbel/core/error.hpp"
#include "orbel/creator/fortnite/cache.hpp"
#include "orbel/image/image.hpp"

namespace orbel::fortnite {

// Image key -> entry, in byte order of the keys.
using ImageState = std::map<std::string, Json, std::less<>>;

// "fortnite_images" in the data folder (created), and its parts.
std::filesystem::path image_state_dir();
std::filesystem::path image_state_path();
std::filesystem::path originals_dir();
std::filesystem::path custom_dir();

// Held by every command that changes "state.json", from its first write to
// its save; not recursive, so each command takes it once.
FileLock& image_state_lock();

// Never fails: a missing, unreadable or invalid file (not strict JSON, a
// byte-order mark, not an object) reads as empty.
ImageState load_image_state();
// Sorted members, two-space indent. An invalid file found in place is kept
// aside as "state.json.invalid" first, never overwritten.
std::expected<void, CommandError> save_image_state(const ImageState& state);

// write_atomic, after removing the temporaries that earlier writes of
// `target`, killed before their rename, left beside it (".<name>.<16 hex
// digits>.tmp", hidden and never a cache picture's name). Every file of these
// commands is written so, under image_state_lock, when no other write of
// ours can be under way.
std::expected<void, std::error_code> write_swept(const std::filesystem::path& target, std::string_view bytes);

// Lower-case hex SHA-256 of the file, "" when it cannot be read.
std::string hash_file_hex(const std::filesystem::path& file);

// The name of the stored chosen picture of a key: 24 hex digits of the key's
// SHA-256, then ".png".
std::string custom_image_name(std::string_view key);

// Cache file name -> hash written, for every file written under the entry.
using FileHashes = std::map<std::string, std::string, std::less<>>;
FileHashes launcher_files(const Json& entry);

// Whether `file`, whose present content hashes to `hash`, holds a picture
// of the launcher's under `entry` (its `files` or `earlier` hash).
bool holds_launcher_picture(const Json& entry, std::string_view file, std::string_view hash);
// Whether it holds the last one written (its `files` hash only).
bool holds_latest_picture(const Json& entry, std::string_view file, std::string_view hash);

// Writes `picture`, cut to the cache picture's own size and encoded in its
// format, over the entry's cache file, and records it in `state`. In this
// order: every picture step (the original must decode whole); the backup of
// the game's bytes, unless the file holds the launcher's picture or a
// backup found without any record of the file is kept; the entry, saved;
// then the cache file (its write failing puts the entry back). Each step is
// durable before the next, so a replacement cut short at any point loses no
// original.
std::expected<void, CommandError> apply_custom_image(ImageState& state, const CmsCacheEntry& entry,
                                                     const image::Encoded& picture, std::string_view custom_name);

// Tests only: runs in every apply_custom_image between the state's save
// and the cache file's write (a test stops a replacement there by
// throwing). The program never calls it.
void set_before_cache_write_for_tests(std::function<void()> hook);

enum class RestoreOutcome {
  NothingToUndo,  // no entry under the key
  Restored,       // every file put back (or left to the game), entry removed
  BackupMissing,  // a file still holds the launcher's picture and has no backup: kept in the entry
};

// Puts back the game's bytes of every cache file that still holds the
// launcher's picture, deletes their backups and, once nothing is left, the
// chosen picture and the entry. Files the game has stored again are left as
// they are. On an error `state` says what was already undone.
std::expected<RestoreOutcome, CommandError> restore_image(ImageState& state, std::string_view key);

}  // namespace orbel::fortnite
