#include "orbel/creator/fortnite/image_state.hpp"

#include <chrono>
#include <system_error>
#include <utility>

#include "orbel/base/files.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/base/json_read.hpp"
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

constexpr std::string_view kStateFile = "state.json";
constexpr std::size_t kCustomNameDigits = 24;
constexpr int kJpegQuality = 92;

std::optional<Json> parse_state(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// The picture in the format of the cache file it replaces.
image::ImageResult<std::string> encode_like(const image::Image& picture, std::string_view original) {
  switch (image::sniff(original).value_or(image::ImageFormat::Png)) {
    case image::ImageFormat::Jpeg: return image::encode_jpeg(picture, kJpegQuality);
    case image::ImageFormat::WebP: return image::encode_webp_lossless(picture);
    default: return image::encode_png(picture);
  }
}

}  // namespace

fs::path image_state_dir() { return data_subdir("fortnite_images"); }
fs::path image_state_path() { return image_state_dir() / kStateFile; }
fs::path originals_dir() { return image_state_dir() / "originals"; }
fs::path custom_dir() { return image_state_dir() / "custom"; }

FileLock& image_state_lock() { return state_file_lock(image_state_path()); }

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
  try {
    text = dump_pretty(root);
  } catch (const Json::exception& e) {
    return std::unexpected(json_error(e.what()));
  }
  const fs::path path = dir / kStateFile;
  if (auto kept = keep_invalid_aside(path, [](std::string_view t) { return parse_state(t).has_value(); }); !kept) {
    return std::unexpected(io_error(kept.error()));
  }
  if (auto written = write_atomic(path, text); !written) return std::unexpected(io_error(written.error()));
  return {};
}

std::string hash_file_hex(const fs::path& file) { return sha256_file(file).value_or(""); }

std::string custom_image_name(std::string_view key) { return sha256_hex(key).substr(0, kCustomNameDigits) + ".png"; }

FileHashes launcher_files(const Json& entry) {
  FileHashes out;
  if (const Json* files = get_object(entry, "files")) {
    for (const auto& [name, hash] : files->items()) {
      if (auto text = text_value(hash)) out.emplace(name, std::move(*text));
    }
    return out;
  }
  auto file = get_text(entry, "file");
  auto written = get_text(entry, "written");
  if (file && written) out.emplace(std::move(*file), std::move(*written));
  return out;
}

bool holds_launcher_picture(const Json& entry, std::string_view file, std::string_view hash) {
  if (hash.empty()) return false;  // an unreadable file holds nothing of ours
  const auto files = launcher_files(entry);
  const auto it = files.find(file);
  return it != files.end() && it->second == hash;
}

std::expected<void, CommandError> apply_custom_image(ImageState& state, const CmsCacheEntry& entry,
                                                     const image::Image& picture, std::string_view custom_name) {
  auto path = cms_image_path(entry.file);
  if (!path) return std::unexpected(std::move(path.error()));
  const std::string key = cms_image_key(entry.url);
  auto original = read_file(*path);
  if (!original) return std::unexpected(io_error(original.error()));
  const fs::path originals = originals_dir();
  if (auto made = create_dir_owned(originals); !made) return std::unexpected(io_error(made.error()));

  // The backup always holds the last bytes the game itself put there.
  const auto previous = state.find(key);
  const bool ours = previous != state.end() &&
                    holds_launcher_picture(previous->second, entry.file, sha256_hex(*original));
  if (!ours) {
    if (auto saved = write_atomic(originals / entry.file, *original); !saved) {
      return std::unexpected(io_error(saved.error()));
    }
  }

  auto decoded = image::decode(*original);
  if (!decoded) {
    return std::unexpected(command_error_owned(err::image, "Image d'origine illisible : " + decoded.error().message));
  }
  auto cut = image::cover_crop(picture, decoded->size(), image::Filter::Lanczos3);
  auto encoded = cut ? encode_like(*cut, *original) : std::unexpected(cut.error());
  if (!encoded) {
    return std::unexpected(command_error_owned(err::image, "Encodage impossible : " + encoded.error().message));
  }
  if (auto written = write_atomic(*path, *encoded); !written) {
    return std::unexpected(io_error(written.error()));
  }

  const std::string written_hash = sha256_hex(*encoded);
  FileHashes files = previous != state.end() ? launcher_files(previous->second) : FileHashes{};
  files.insert_or_assign(entry.file, written_hash);
  state.insert_or_assign(key, Json{
                                  {"custom", std::string(custom_name)},
                                  {"date", format_rfc3339(std::chrono::system_clock::now(), std::chrono::seconds(0))},
                                  {"file", entry.file},
                                  {"files", Json(files)},
                                  {"url", entry.url},
                                  {"written", written_hash},
                              });
  return {};
}

std::expected<RestoreOutcome, CommandError> restore_image(ImageState& state, std::string_view key) {
  const auto it = state.find(key);
  if (it == state.end()) return RestoreOutcome::NothingToUndo;
  Json& entry = it->second;
  auto file = check_image_name(get_text(entry, "file").value_or(""));
  if (!file) return std::unexpected(std::move(file.error()));
  auto files = launcher_files(entry);
  for (const auto& [name, hash] : files) {
    if (auto checked = check_image_name(name); !checked) return std::unexpected(std::move(checked.error()));
  }

  const fs::path originals = originals_dir();
  auto remaining = files;
  auto keep_remaining = [&] { entry["files"] = Json(remaining); };
  for (const auto& [name, hash] : files) {
    const fs::path backup = originals / name;
    auto cache = cms_image_path(name);
    if (cache && holds_launcher_picture(entry, name, hash_file_hex(*cache))) {
      if (!regular_file(backup)) continue;  // nothing to put back: the file stays listed
      auto bytes = read_file(backup);
      auto copied = bytes ? write_atomic(*cache, *bytes) : std::unexpected(bytes.error());
      if (!copied) {
        keep_remaining();
        return std::unexpected(io_error(copied.error()));
      }
    }
    // Put back, stored again by the game, or gone from the cache.
    remove_quietly(backup);
    remaining.erase(name);
  }
  if (!remaining.empty()) {
    keep_remaining();
    return RestoreOutcome::BackupMissing;
  }

  if (auto custom = get_text(entry, "custom"); custom && check_image_name(*custom)) {
    remove_quietly(custom_dir() / *custom);
  }
  state.erase(it);
  return RestoreOutcome::Restored;
}

}  // namespace orbel::fortnite
