/*
 * Keeps a JSON record of the cache pictures the launcher has replaced, keyed by image key, and
 * does the writes and restores that record describes. apply_custom_image fits a chosen picture to
 * the cache file's size and format and backs up the game's bytes under originals. It then saves
 * the state naming the new hash, and only after that writes the cache file. restore_image copies
 * those backups back and drops the entry. In each entry, "files" maps a cache file to the hash of
 * the launcher's last write, and "earlier" maps it to the launcher picture it held before that
 * write; holds_launcher_picture uses both to tell launcher bytes from game bytes. The commands
 * shown hold image_state_lock around each load, change and save.
 */
#include "orbel/creator/fortnite/image_state.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <system_error>
#include <utility>

#include "orbel/base/files.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/base/test_seam.hpp"
#include "orbel/base/time.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/core/error_codes.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/creator/fortnite/classify.hpp"
#include "orbel/image/format.hpp"
#include "orbel/install/sha256_file.hpp"

namespace orbel::fortnite {
namespace {

namespace fs = std::filesystem;

// The state file's name inside image_state_dir.
constexpr std::string_view kStateFile = "state.json";
// Stored PNG names use the first 24 hex digits of the key's SHA-256.
constexpr std::size_t kCustomNameDigits = 24;
constexpr int kJpegQuality = 92;
// The entry's member naming, for each file, the launcher's picture it held
// before the last write began (see apply_custom_image).
constexpr std::string_view kEarlier = "earlier";

// Only a strictly parsed JSON object counts as state. The same test decides whether
// save_image_state treats the current file as valid.
std::optional<Json> parse_state(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// Uses the error_code overload: any error counts as not a regular file, and nothing throws.
bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Errors, a missing file included, are ignored.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// The picture in the format of the cache file it replaces.
image::ImageResult<std::string> encode_like(const image::Image& picture, std::string_view original) {
  // The format is sniffed from the original's bytes. An unrecognised format falls back to PNG, and
  // WebP is written lossless.
  switch (image::sniff(original).value_or(image::ImageFormat::Png)) {
    case image::ImageFormat::Jpeg: return image::encode_jpeg(picture, kJpegQuality);
    case image::ImageFormat::WebP: return image::encode_webp_lossless(picture);
    default: return image::encode_png(picture);
  }
}

// Cache file name -> a text member of the entry's object `member`.
FileHashes hashes_in(const Json& entry, std::string_view member) {
  // A missing member gives an empty map, and values that are not text are skipped.
  FileHashes out;
  if (const Json* files = get_object(entry, member)) {
    for (const auto& [name, hash] : files->items()) {
      if (auto text = text_value(hash)) out.emplace(name, std::move(*text));
    }
  }
  return out;
}

// Keeps in `earlier` only the files still listed in `files`.
void set_files(Json& entry, const FileHashes& files) {
  // Called by restore_image with the files still awaiting restore, so the "earlier" hash of a
  // restored file goes too.
  FileHashes earlier = hashes_in(entry, kEarlier);
  std::erase_if(earlier, [&](const auto& e) { return !files.contains(e.first); });
  entry["files"] = Json(files);
  // The member is removed rather than stored empty.
  if (earlier.empty()) {
    entry.erase(std::string(kEarlier));
  } else {
    entry[std::string(kEarlier)] = Json(earlier);
  }
}

// write_atomic's temporary for `target`: "." and the name, "." and 16
// lower-case hex digits, ".tmp".
bool temporary_of(std::string_view name, std::string_view candidate) {
  constexpr std::size_t kTagDigits = 16;
  constexpr std::string_view kSuffix = ".tmp";
  // Example: for name "a.png" the length must be 1+5+1+16+4 = 27, as in
  // ".a.png.0123456789abcdef.tmp".
  if (candidate.size() != 1 + name.size() + 1 + kTagDigits + kSuffix.size()) return false;
  if (candidate[0] != '.' || candidate.substr(1, name.size()) != name || candidate[1 + name.size()] != '.' ||
      !candidate.ends_with(kSuffix)) {
    return false;
  }
  // The tag starts after the leading dot, the name and the second dot, at offset name.size() + 2.
  const std::string_view tag = candidate.substr(name.size() + 2, kTagDigits);
  return std::ranges::all_of(tag, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void remove_temporaries_of(const fs::path& target) {
  const std::string name = target.filename().string();
  std::error_code ec;
  // A missing folder or a read error ends the scan quietly.
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    // Only regular files matching the exact temporary pattern for this target are removed.
    if (temporary_of(name, candidate) && it->is_regular_file(ec)) remove_quietly(it->path());
  }
}

// Runs between the state save and the cache write in apply_custom_image.
TestSeam& before_cache_write() {
  static TestSeam seam;
  return seam;
}

}  // namespace

fs::path image_state_dir() { return data_subdir("fortnite_images"); }
fs::path image_state_path() { return image_state_dir() / kStateFile; }
fs::path originals_dir() { return image_state_dir() / "originals"; }
fs::path custom_dir() { return image_state_dir() / "custom"; }

// The lock is keyed by the state file's path.
FileLock& image_state_lock() { return state_file_lock(image_state_path()); }

// A missing or invalid state file gives an empty state. Each top-level member becomes one entry.
ImageState load_image_state() {
  ImageState state;
  auto bytes = read_file(image_state_path());
  if (!bytes) return state;
  auto root = parse_state(*bytes);
  if (!root) return state;
  for (auto& [key, value] : root->items()) state.insert_or_assign(key, std::move(value));
  return state;
}

std::expected<void, CommandError> save_image_state(const ImageState& state) {
  const fs::path dir = image_state_dir();
  if (auto made = create_dir_owned(dir); !made) return std::unexpected(io_error(made.error()));
  Json root = Json::object();
  for (const auto& [key, value] : state) root[key] = sorted(value);
  std::string text;
  // Dumping can throw; the exception is turned into a JSON error result.
  try {
    text = dump_pretty(root);
  } catch (const Json::exception& e) {
    return std::unexpected(json_error(e.what()));
  }
  const fs::path path = dir / kStateFile;
  // The current file is tested with parse_state before it is replaced; if that step fails, nothing
  // is written.
  if (auto kept = keep_invalid_aside(path, [](std::string_view t) { return parse_state(t).has_value(); }); !kept) {
    return std::unexpected(io_error(kept.error()));
  }
  if (auto written = write_swept(path, text); !written) return std::unexpected(io_error(written.error()));
  return {};
}

std::expected<void, std::error_code> write_swept(const fs::path& target, std::string_view bytes) {
  // Leftover temporaries from interrupted writes to this target are removed first, so they do not
  // pile up.
  remove_temporaries_of(target);
  return write_atomic(target, bytes);
}

// Any failure gives an empty string; the holds_* checks treat an empty hash as holding nothing.
std::string hash_file_hex(const fs::path& file) {
  auto fd = open_regular_file(file);
  return fd ? sha256_fd(fd->get()).value_or("") : "";
}

// The same key always gives the same name.
std::string custom_image_name(std::string_view key) { return sha256_hex(key).substr(0, kCustomNameDigits) + ".png"; }

// Entries with no "files" object fall back to their single "file" and "written" pair.
FileHashes launcher_files(const Json& entry) {
  if (get_object(entry, "files") != nullptr) return hashes_in(entry, "files");
  FileHashes out;
  auto file = get_text(entry, "file");
  auto written = get_text(entry, "written");
  if (file && written) out.emplace(std::move(*file), std::move(*written));
  return out;
}

// A match in either the latest write ("files") or the previous one ("earlier") counts as the
// launcher's.
bool holds_launcher_picture(const Json& entry, std::string_view file, std::string_view hash) {
  if (hash.empty()) return false;  // an unreadable file holds nothing of ours
  for (const auto& files : {launcher_files(entry), hashes_in(entry, kEarlier)}) {
    const auto it = files.find(file);
    if (it != files.end() && it->second == hash) return true;
  }
  return false;
}

// Only the latest write counts, so reapply rewrites a file that still holds an earlier launcher
// picture.
bool holds_latest_picture(const Json& entry, std::string_view file, std::string_view hash) {
  if (hash.empty()) return false;
  const auto files = launcher_files(entry);
  const auto it = files.find(file);
  return it != files.end() && it->second == hash;
}

void set_before_cache_write_for_tests(std::function<void()> hook) { before_cache_write().set(std::move(hook)); }

// Reads and fully decodes the cache file, fits the picture to it, updates the backup, saves the
// state, and only then writes the cache file.
std::expected<void, CommandError> apply_custom_image(ImageState& state, const CmsCacheEntry& entry,
                                                     const image::Encoded& picture, std::string_view custom_name) {
  auto path = cms_image_path(entry.file);
  if (!path) return std::unexpected(std::move(path.error()));
  const std::string key = cms_image_key(entry.url);
  auto bytes = read_file(*path);
  if (!bytes) return std::unexpected(io_error(bytes.error()));
  const fs::path originals = originals_dir();
  if (auto made = create_dir_owned(originals); !made) return std::unexpected(io_error(made.error()));

  // Everything that can fail on the pictures fails before anything is written.
  auto original = image::probe(std::move(*bytes));
  if (original) {
    if (auto whole = image::check_decodes(*original); !whole) original = std::unexpected(whole.error());
  }
  if (!original) {
    return std::unexpected(command_error_owned(err::image, "Image d'origine illisible : " + original.error().message));
  }
  // The chosen picture is fitted to cover the original's dimensions, so the cache file keeps its
  // size.
  auto cut = image::decode_cover(picture, original->size, image::Filter::Lanczos3);
  auto encoded = cut ? encode_like(*cut, original->bytes) : std::unexpected(cut.error());
  if (!encoded) {
    return std::unexpected(command_error_owned(err::image, "Encodage impossible : " + encoded.error().message));
  }

  // The backup holds the last bytes the game itself put there. It is
  // refreshed when the state shows the game stored the file again since the
  // launcher wrote it; one found without such a record (the state file was
  // lost) is never written over, for it may hold the only original.
  const auto previous = state.find(key);
  // Hash of the bytes now in the cache file.
  const std::string present = sha256_hex(original->bytes);
  const bool ours = previous != state.end() && holds_launcher_picture(previous->second, entry.file, present);
  const bool listed = previous != state.end() && launcher_files(previous->second).contains(entry.file);
  const fs::path backup = originals / entry.file;
  // Not ours and listed means the game rewrote the file, so the backup is refreshed. Not ours,
  // unlisted and with no backup is a first backup. If the bytes are ours, the game's picture is
  // not there to copy.
  if (!ours && (listed || !regular_file(backup))) {
    if (auto saved = write_swept(backup, original->bytes); !saved) return std::unexpected(io_error(saved.error()));
  }

  // The state names the new picture before it reaches the cache, and keeps
  // the launcher's picture still there as its own: cut short between the
  // two writes, the file holds a picture the state knows either way, and
  // no later replacement takes it for the game's.
  const std::optional<Json> before = previous != state.end() ? std::optional<Json>(previous->second) : std::nullopt;
  const std::string written_hash = sha256_hex(*encoded);
  FileHashes files = before ? launcher_files(*before) : FileHashes{};
  FileHashes earlier = before ? hashes_in(*before, kEarlier) : FileHashes{};
  files.insert_or_assign(entry.file, written_hash);
  // When the current bytes are the launcher's, they are kept under "earlier"; otherwise any stale
  // earlier hash for this file is dropped.
  if (ours) {
    earlier.insert_or_assign(entry.file, present);
  } else {
    earlier.erase(entry.file);
  }
  // "file" and "written" are kept beside "files"; launcher_files reads "files" whenever it is
  // present.
  Json record{
      {"custom", std::string(custom_name)},
      {"date", format_rfc3339(std::chrono::system_clock::now(), std::chrono::seconds(0))},
      {"file", entry.file},
      {"files", Json(files)},
      {"url", entry.url},
      {"written", written_hash},
  };
  if (!earlier.empty()) record[std::string(kEarlier)] = Json(earlier);
  state.insert_or_assign(key, std::move(record));
  // The state is saved before the cache write, so an interruption between the two still leaves a
  // known picture.
  if (auto saved = save_image_state(state); !saved) return std::unexpected(std::move(saved.error()));

  before_cache_write().run();
  if (auto written = write_swept(*path, *encoded); !written) {
    // The cache file is as it was: so is the entry.
    if (before) {
      // After a failed cache write the previous entry returns, or the new one is removed, and the
      // state is saved again.
      state.insert_or_assign(key, *before);
    } else {
      state.erase(key);
    }
    (void)save_image_state(state);
    return std::unexpected(io_error(written.error()));
  }
  return {};
}

std::expected<RestoreOutcome, CommandError> restore_image(ImageState& state, std::string_view key) {
  const auto it = state.find(key);
  if (it == state.end()) return RestoreOutcome::NothingToUndo;
  Json& entry = it->second;
  // A missing "file" member is checked as an empty name and fails here.
  auto file = check_image_name(get_text(entry, "file").value_or(""));
  if (!file) return std::unexpected(std::move(file.error()));
  auto files = launcher_files(entry);
  // Every listed name is checked before any file is touched.
  for (const auto& [name, hash] : files) {
    if (auto checked = check_image_name(name); !checked) return std::unexpected(std::move(checked.error()));
  }

  const fs::path originals = originals_dir();
  // remaining holds the names not yet settled; it is written back if the restore stops early.
  auto remaining = files;
  auto keep_remaining = [&] { set_files(entry, remaining); };
  for (const auto& [name, hash] : files) {
    const fs::path backup = originals / name;
    auto cache = cms_image_path(name);
    // Only a file still holding a launcher picture gets its backup copied back. A file the game
    // rewrote, or one gone from the cache, just has its backup dropped.
    if (cache && holds_launcher_picture(entry, name, hash_file_hex(*cache))) {
      if (!regular_file(backup)) continue;  // nothing to put back: the file stays listed
      auto bytes = read_file(backup);
      auto copied = bytes ? write_swept(*cache, *bytes) : std::unexpected(bytes.error());
      if (!copied) {
        keep_remaining();
        return std::unexpected(io_error(copied.error()));
      }
    }
    // Put back, stored again by the game, or gone from the cache.
    remove_quietly(backup);
    remaining.erase(name);
  }
  // Some files had no backup, so the entry stays, trimmed to those files.
  if (!remaining.empty()) {
    keep_remaining();
    return RestoreOutcome::BackupMissing;
  }

  // The stored PNG is deleted only when its name passes the check.
  if (auto custom = get_text(entry, "custom"); custom && check_image_name(*custom)) {
    remove_quietly(custom_dir() / *custom);
  }
  // Erasing invalidates it and entry, and neither is used afterwards.
  state.erase(it);
  return RestoreOutcome::Restored;
}

}  // namespace orbel::fortnite
