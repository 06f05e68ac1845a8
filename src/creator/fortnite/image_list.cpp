// fortnite_images and fortnite_image: the cache's pictures for the page.

#include "orbel/creator/fortnite/image_list.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

std::string_view status_of(const ImageState& state, const std::string& key, const std::string& file,
                           const fs::path& files) {
  const auto entry = state.find(key);
  if (entry == state.end()) return "original";
  // Only a file the launcher wrote is hashed.
  if (!launcher_files(entry->second).contains(file)) return "overwritten";
  return holds_launcher_picture(entry->second, file, hash_file_hex(files / file)) ? "modified" : "overwritten";
}

// What the listing learns of one index entry's file.
struct PictureFile {
  bool regular = false;  // the entry counts: its file is a regular file
  image::ImageSize size;
  std::uint64_t bytes = 0;
};

// One open per file, relative to the folder: its fstat tells a regular file
// and its size, and the header is read through the same descriptor. O_NONBLOCK
// keeps a FIFO in a picture's place from blocking the open.
PictureFile picture_file(int folder, const std::string& name) {
  PictureFile out;
  int fd = -1;
  do fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Not openable, yet it may be a regular file: it then counts, unlisted.
    out.regular = regular_file_at(folder, name);
    return out;
  }
  const UniqueFd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return out;
  out.regular = true;
  out.size = image::fd_header_size(fd);
  out.bytes = static_cast<std::uint64_t>(st.st_size);
  return out;
}

// The entries whose files can be listed, as items, and how many entries have
// a regular file. On a large cache the time is the file system's and the
// classification's, so the entries are shared out over a few threads.
struct Listing {
  std::vector<CmsImageItem> items;  // in index order
  std::size_t present = 0;
};

Listing list_pictures(const fs::path& files, std::vector<CmsCacheEntry>& entries) {
  const std::size_t n = entries.size();
  std::vector<PictureFile> found(n);
  std::vector<CmsImageItem> made(n);
  const auto folder = open_fd(files, O_PATH | O_DIRECTORY);
  if (!folder) return {};
  auto read = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      CmsCacheEntry& entry = entries[i];
      found[i] = picture_file(folder->get(), entry.file);
      if (found[i].size.unreadable()) continue;
      auto cls = classify_cms_image(entry.url);
      std::string key = cms_image_key(entry.url);
      made[i] = CmsImageItem{
          .file = std::move(entry.file),
          .url = std::move(entry.url),
          .label = std::move(cls.label),
          .kind = std::string(kind_name(cls.kind)),
          .key = std::move(key),
          .w = found[i].size.width,
          .h = found[i].size.height,
          .size = found[i].bytes,
          .last_access = std::move(entry.last_access),
      };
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
  Listing out;
  out.items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (found[i].regular) ++out.present;
    if (!found[i].size.unreadable()) out.items.push_back(std::move(made[i]));
  }
  return out;
}

CommandResult fortnite_images(App&, const Args&) {
  const auto dir = fortnite_cms_dir();
  if (!dir) return Json{{"available", false}};
  const std::string dir_text = utf8_lossy(dir->string());
  auto entries = read_fortnite_index_names();
  const Json unavailable{{"available", false}, {"dir", dir_text}};
  if (entries.empty()) return unavailable;
  const auto files = fortnite_cms_files_dir();
  auto listing = list_pictures(*files, entries);
  if (listing.present == 0) return unavailable;
  const ImageState state = load_image_state();
  for (auto& item : listing.items) item.status = status_of(state, item.key, item.file, *files);
  // Sorted by position, so that the items themselves move once.
  std::vector<std::size_t> order(listing.items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, compare_cms_items,
                           [&](std::size_t i) -> const CmsImageItem& { return listing.items[i]; });

  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(order.size());
  for (const std::size_t i : order) list.push_back(cms_image_item_json(std::move(listing.items[i])));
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

Json cms_image_item_json(CmsImageItem item) {
  // Built member by member: the strings move in, none is copied.
  Json out(Json::value_t::object);
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(10);
  members.emplace("file", std::move(item.file));
  members.emplace("h", item.h);
  members.emplace("key", std::move(item.key));
  members.emplace("kind", std::move(item.kind));
  members.emplace("label", std::move(item.label));
  members.emplace("last_access", std::move(item.last_access));
  members.emplace("size", item.size);
  members.emplace("status", std::move(item.status));
  members.emplace("url", std::move(item.url));
  members.emplace("w", item.w);
  return out;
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
