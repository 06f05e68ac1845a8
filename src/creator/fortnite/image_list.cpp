// fortnite_images and fortnite_image: the cache's pictures for the page.

#include "orbel/creator/fortnite/image_list.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "orbel/base/files.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/error_codes.hpp"
#include "orbel/creator/fortnite/cache.hpp"
#include "orbel/creator/fortnite/classify.hpp"
#include "orbel/creator/fortnite/image_state.hpp"
#include "orbel/image/header.hpp"
#include "orbel/image/image.hpp"

namespace orbel::fortnite {
namespace {

namespace fs = std::filesystem;

constexpr int kThumbnailQuality = 75;

std::string status_of(const ImageState& state, const std::string& key, const std::string& file, const fs::path& path) {
  const auto entry = state.find(key);
  if (entry == state.end()) return "original";
  // Only a file the launcher wrote is hashed.
  if (!launcher_files(entry->second).contains(file)) return "overwritten";
  return holds_launcher_picture(entry->second, file, hash_file_hex(path)) ? "modified" : "overwritten";
}

std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

struct PictureFile {
  image::ImageSize size;
  std::uint64_t bytes = 0;
};

// The header's size and the file's size of every picture. On a large cache
// the time is the file system's, a few calls per file, so the files are
// shared out over a few threads.
std::vector<PictureFile> picture_files(const fs::path& files, const std::vector<CmsCacheEntry>& entries) {
  const std::size_t n = entries.size();
  std::vector<PictureFile> out(n);
  auto read = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const fs::path path = files / entries[i].file;
      out[i].size = image::file_header_size(path);
      if (!out[i].size.unreadable()) out[i].bytes = size_or_zero(path);
    }
  };
  constexpr std::size_t kFilesPerThread = 4096;
  const std::size_t threads = std::clamp<std::size_t>(
      std::min<std::size_t>(std::thread::hardware_concurrency(), n / kFilesPerThread), 1, 8);
  const std::size_t per = (n + threads - 1) / threads;
  {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(read, std::min(t * per, n), std::min((t + 1) * per, n));
    read(0, std::min(per, n));
  }
  return out;
}

CommandResult fortnite_images(App&, const Args&) {
  const auto dir = fortnite_cms_dir();
  if (!dir) return Json{{"available", false}};
  const std::string dir_text = utf8_lossy(dir->string());
  const auto entries = read_fortnite_download_cache();
  if (entries.empty()) return Json{{"available", false}, {"dir", dir_text}};
  const ImageState state = load_image_state();
  const auto files = fortnite_cms_files_dir();

  const auto pictures = picture_files(*files, entries);
  std::vector<CmsImageItem> items;
  items.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    const auto& size = pictures[i].size;
    if (size.unreadable()) continue;
    const fs::path path = *files / entry.file;
    auto cls = classify_cms_image(entry.url);
    std::string key = cms_image_key(entry.url);
    std::string status = status_of(state, key, entry.file, path);
    items.push_back(CmsImageItem{
        .file = entry.file,
        .url = entry.url,
        .label = std::move(cls.label),
        .kind = std::string(kind_name(cls.kind)),
        .key = std::move(key),
        .w = size.width,
        .h = size.height,
        .size = pictures[i].bytes,
        .last_access = entry.last_access,
        .status = std::move(status),
    });
  }
  std::ranges::stable_sort(items, compare_cms_items);

  Json list = Json::array();
  for (const auto& item : items) list.push_back(cms_image_item_json(item));
  return Json{
      {"available", true},
      {"dir", dir_text},
      {"items", std::move(list)},
      {"replaced", state.size()},
      {"running", fortnite_running()},
  };
}

// Whole seconds since 1970 of the last write, 0 before it.
std::expected<std::int64_t, std::error_code> mtime_seconds(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno_code());
  return std::max<std::int64_t>(st.st_mtim.tv_sec, 0);
}

CommandResult fortnite_image(App&, const Args& args) {
  auto path = cms_image_path(args.text("file"));
  if (!path) return std::unexpected(std::move(path.error()));
  const std::uint32_t max = args.u32("max");
  if (max == 0) {
    auto bytes = read_file(*path);
    if (!bytes) return std::unexpected(io_error(bytes.error()));
    return Bytes{std::move(*bytes)};
  }

  const std::uint32_t side = std::clamp(max, kMinThumbnail, kMaxThumbnail);
  auto mtime = mtime_seconds(*path);
  if (!mtime) return std::unexpected(io_error(mtime.error()));
  const fs::path thumb = thumbnail_path(path->filename().string(), side, *mtime);
  if (auto stored = read_file(thumb)) return Bytes{std::move(*stored)};

  auto bytes = read_file(*path);
  if (!bytes) return std::unexpected(io_error(bytes.error()));
  // Decoded for the thumbnail's size only (never enlarged): memory follows
  // the thumbnail, not the picture.
  auto encoded = image::probe(std::move(*bytes));
  auto picture = encoded ? image::decode_within(*encoded, {side, side}, image::Filter::Linear)
                         : std::unexpected(encoded.error());
  if (!picture) {
    return std::unexpected(command_error_owned(err::image, "Image illisible : " + picture.error().message));
  }
  auto jpeg = image::encode_jpeg(*picture, kThumbnailQuality);
  if (!jpeg) return std::unexpected(command_error_owned(err::image, jpeg.error().message));

  // A thumbnail that cannot be stored is still answered; its own temporary
  // keeps a torn file from ever being served under the final name.
  if (create_dir_owned(thumb.parent_path())) (void)write_atomic(thumb, *jpeg);
  return Bytes{std::move(*jpeg)};
}

ORBEL_COMMAND("fortnite_images", fortnite_images);
ORBEL_COMMAND("fortnite_image", fortnite_image);

}  // namespace

Json cms_image_item_json(const CmsImageItem& item) {
  return Json{
      {"file", item.file}, {"h", item.h},           {"key", item.key},
      {"kind", item.kind}, {"label", item.label},   {"last_access", item.last_access},
      {"size", item.size}, {"status", item.status}, {"url", item.url},
      {"w", item.w},
  };
}

bool compare_cms_items(const CmsImageItem& a, const CmsImageItem& b) {
  const bool a_art = a.kind == kind_name(CmsImageKind::Art);
  const bool b_art = b.kind == kind_name(CmsImageKind::Art);
  if (a_art != b_art) return a_art;
  return std::uint64_t{a.w} * a.h > std::uint64_t{b.w} * b.h;
}

fs::path thumbnail_path(std::string_view file, std::uint32_t size, std::int64_t mtime_seconds) {
  return data_subdir("cache") / "fortnite_thumbs" / fmt::format("{}.{}.{}.jpg", file, size, mtime_seconds);
}

}  // namespace orbel::fortnite
