// fortnite_image_replace, fortnite_image_restore, fortnite_image_restore_all
// and fortnite_image_reapply: the user's pictures written into Fortnite's
// cache, and the game's own put back.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "orbel/base/files.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/base/text.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/error_codes.hpp"
#include "orbel/creator/fortnite/cache.hpp"
#include "orbel/creator/fortnite/classify.hpp"
#include "orbel/creator/fortnite/image_state.hpp"
#include "orbel/image/image.hpp"
#include "orbel/platform/drives.hpp"

namespace orbel::fortnite {
namespace {

namespace fs = std::filesystem;

// 40 << 20 is 41,943,040 bytes (40 MiB). The limit is checked against the stat size and again
// against the bytes actually read.
constexpr std::uint64_t kMaxSourceBytes = std::uint64_t{40} << 20;

// The user-facing error texts below are returned as they stand, or joined, as in not_a_file.
constexpr std::string_view kSourceMissing = "Image choisie introuvable.";
constexpr std::string_view kSourceTooBig = "Image trop lourde (40 Mo maximum).";
constexpr std::string_view kUnsupported = "Format d'image non pris en charge : ";
constexpr std::string_view kNotAFile = "ce n'est pas un fichier.";
constexpr std::string_view kBackupMissing = "Sauvegarde de l'original introuvable : l'image reste modifiée.";

// Used both for the path's stat and for the opened descriptor's fstat, so either check gives the
// same answer.
CommandError not_a_file() {
  return command_error_owned(err::image, std::string(kUnsupported) + std::string(kNotAFile));
}

// The chosen picture's bytes: a regular file of at most 40 MiB. Only a
// regular file is opened (a FIFO would block the open, /dev/zero would never
// end), and the read stops past the limit, should the file grow meanwhile.
std::expected<std::string, CommandError> read_source(std::string_view source_arg) {
  const fs::path source = platform::native_path(source_arg);
  struct stat st {};
  // A path with an embedded NUL would be cut short by c_str and name another file, so it is
  // refused as missing, like a failed stat.
  if (holds_nul(source_arg) || ::stat(source.c_str(), &st) != 0) {
    return std::unexpected(command_error(err::not_found, kSourceMissing));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_a_file());
  if (static_cast<std::uint64_t>(st.st_size) > kMaxSourceBytes) {
    return std::unexpected(command_error(err::too_big, kSourceTooBig));
  }
  // The path may have changed between stat and open, so the opened descriptor is checked again
  // with fstat. O_NONBLOCK stops a FIFO put in its place from blocking here.
  auto fd = open_fd(source, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(io_error(fd.error()));
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(io_error(errno_code()));
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_a_file());

  // The buffer is one byte larger than the expected size, capped at limit + 1. Example: st_size
  // 1000 gives 1001 bytes, so a file that grew fills the buffer and triggers the growth below.
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, kMaxSourceBytes)) + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    // When the buffer is full it doubles (1001 -> 2002), capped at kMaxSourceBytes + 1. Once it is
    // already past the limit, reading stops instead of growing further.
    if (have == bytes.size()) {
      if (bytes.size() > kMaxSourceBytes) break;
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxSourceBytes + 1));
    }
    const ssize_t n = ::read(fd->get(), bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno_code()));
    }
    // A zero-length read is end of file.
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  // Reading more than the limit means the file grew past 40 MiB after the stat, so it is refused
  // like an oversized file.
  if (have > kMaxSourceBytes) return std::unexpected(command_error(err::too_big, kSourceTooBig));
  bytes.resize(have);
  return bytes;
}

// The stored chosen picture, when it decodes whole.
image::ImageResult<image::Encoded> stored_custom_picture(const std::string& custom) {
  // A failed read becomes an image error, so reapply treats it as a picture that cannot be read.
  auto stored = read_file(custom_dir() / custom);
  if (!stored) return std::unexpected(image::ImageError{image::ImageErrorKind::Failed, describe_error(stored.error())});
  auto picture = image::probe(std::move(*stored));
  if (!picture) return picture;
  // Only a picture that decodes completely is returned, so a truncated stored PNG fails before any
  // cache file is touched.
  if (auto whole = image::check_decodes(*picture); !whole) return std::unexpected(whole.error());
  return picture;
}

// Saves what a command did before it stopped, then answers its error (the
// state file must name every cache file the launcher wrote, or a later
// replacement would take the launcher's picture for the game's original).
CommandError saved_then(const ImageState& state, CommandError error) {
  (void)save_image_state(state);
  // The save's own result is ignored; the caller's error is the one answered.
  return error;
}

// Checks the name, finds the index entry and reads the source, all before the state lock. Under
// the lock it stores the PNG copy, applies it to the cache file and saves the state.
CommandResult fortnite_image_replace(App&, const Args& args) {
  auto file = check_image_name(args.text("file"));
  if (!file) return std::unexpected(std::move(file.error()));
  auto entry = find_cache_entry(*file);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto bytes = read_source(args.text("source"));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Decoding and storing the picture as PNG are one streamed pass: a picture
  // that does not decode whole fails here, before anything is written.
  auto picture = image::probe(std::move(*bytes));
  // The PNG is made only when the probe succeeded; otherwise the probe's error is forwarded, and
  // either error gets the unsupported-format prefix.
  auto png = picture ? image::transcode_png(*picture) : std::unexpected(picture.error());
  if (!png) return std::unexpected(command_error_owned(err::image, std::string(kUnsupported) + png.error().message));
  const fs::path custom = custom_dir();
  if (auto made = create_dir_owned(custom); !made) return std::unexpected(io_error(made.error()));
  // The stored name comes from the entry URL's key, so replacing the same picture again overwrites
  // the same PNG.
  const std::string name = custom_image_name(cms_image_key(entry->url));

  {
    // The lock spans the PNG write, the load, the apply and the save, so two commands cannot load
    // the same state and overwrite each other's save.
    std::lock_guard guard(image_state_lock());
    if (auto stored = write_swept(custom / name, *png); !stored) return std::unexpected(io_error(stored.error()));
    ImageState state = load_image_state();
    // apply_custom_image has already saved the state, or put the entry back on a failed cache
    // write, so its error is returned unchanged.
    if (auto applied = apply_custom_image(state, *entry, *picture, name); !applied) {
      return std::unexpected(std::move(applied.error()));
    }
    if (auto saved = save_image_state(state); !saved) return std::unexpected(std::move(saved.error()));
  }
  return Json{{"ok", true}, {"running", fortnite_running()}};
}

CommandResult fortnite_image_restore(App&, const Args& args) {
  auto file = check_image_name(args.text("file"));
  if (!file) return std::unexpected(std::move(file.error()));
  auto entry = find_cache_entry(*file);
  if (!entry) return std::unexpected(std::move(entry.error()));
  const std::string key = cms_image_key(entry->url);

  std::lock_guard guard(image_state_lock());
  ImageState state = load_image_state();
  auto outcome = restore_image(state, key);
  // restore_image may have dropped some files from the entry before failing, so that progress is
  // saved before the error is answered.
  if (!outcome) return std::unexpected(saved_then(state, std::move(outcome.error())));
  // The entry keeps the files whose backup was absent, is saved, and the command answers
  // not_found.
  if (*outcome == RestoreOutcome::BackupMissing) {
    return std::unexpected(saved_then(state, command_error(err::not_found, kBackupMissing)));
  }
  if (auto saved = save_image_state(state); !saved) return std::unexpected(std::move(saved.error()));
  // ok is false for NothingToUndo, meaning the key had no entry.
  return Json{{"ok", *outcome == RestoreOutcome::Restored}};
}

CommandResult fortnite_image_restore_all(App&, const Args&) {
  std::lock_guard guard(image_state_lock());
  ImageState state = load_image_state();
  // The keys are copied first because restore_image erases entries from the map, which would
  // invalidate a loop running over it.
  std::vector<std::string> keys;
  for (const auto& [key, value] : state) keys.push_back(key);
  std::uint64_t restored = 0;
  for (const auto& key : keys) {
    auto outcome = restore_image(state, key);
    // The first error stops the loop; restores already done are saved through saved_then.
    if (!outcome) return std::unexpected(saved_then(state, std::move(outcome.error())));
    // An entry whose picture cannot be put back stays, uncounted.
    if (*outcome == RestoreOutcome::Restored) ++restored;
  }
  if (auto saved = save_image_state(state); !saved) return std::unexpected(std::move(saved.error()));
  return Json{{"restored", restored}};
}

CommandResult fortnite_image_reapply(App&, const Args&) {
  std::lock_guard guard(image_state_lock());
  ImageState state = load_image_state();
  // The index and each entry's key are read once, so the loops below do not recompute keys for
  // every custom picture.
  const auto index = read_fortnite_download_cache();
  std::vector<std::string> index_keys;
  index_keys.reserve(index.size());
  for (const auto& e : index) index_keys.push_back(cms_image_key(e.url));

  // The custom pictures are collected first because apply_custom_image replaces entries in state
  // during the loop.
  std::vector<std::pair<std::string, std::string>> customs;  // key, custom picture
  for (const auto& [key, value] : state) {
    if (auto custom = get_text(value, "custom")) customs.emplace_back(key, std::move(*custom));
  }
  std::uint64_t reapplied = 0;
  for (const auto& [key, custom] : customs) {
    // The stored name is checked before it is joined to custom_dir, and a bad name stops the whole
    // command.
    if (auto checked = check_image_name(custom); !checked) {
      return std::unexpected(saved_then(state, std::move(checked.error())));
    }
    // Decoded only when a file needs it; a picture that cannot be read is
    // passed over.
    std::optional<image::ImageResult<image::Encoded>> picture;
    // Several index entries can share a key; each of their files is handled.
    for (std::size_t i = 0; i < index.size(); ++i) {
      if (index_keys[i] != key) continue;
      auto path = cms_image_path(index[i].file);
      if (!path) continue;
      // A file that still holds the launcher's latest write needs nothing.
      if (holds_latest_picture(state.at(key), index[i].file, hash_file_hex(*path))) continue;
      if (!picture) picture = stored_custom_picture(custom);
      // When the stored picture cannot be read, this key's remaining files are skipped and the
      // next custom picture is tried.
      if (!*picture) break;
      if (auto applied = apply_custom_image(state, index[i], **picture, custom); !applied) {
        return std::unexpected(saved_then(state, std::move(applied.error())));
      }
      ++reapplied;
    }
  }
  if (auto saved = save_image_state(state); !saved) return std::unexpected(std::move(saved.error()));
  return Json{{"reapplied", reapplied}};
}

// Registers each handler under its command name.
ORBEL_COMMAND("fortnite_image_replace", fortnite_image_replace);
ORBEL_COMMAND("fortnite_image_restore", fortnite_image_restore);
ORBEL_COMMAND("fortnite_image_restore_all", fortnite_image_restore_all);
ORBEL_COMMAND("fortnite_image_reapply", fortnite_image_reapply);

}  // namespace
}  // namespace orbel::fortnite
