#include "orbel/library/programs/icons/exe_icon.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "orbel/base/files.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/image/image.hpp"
#include "orbel/library/programs/icons/byte_source.hpp"
#include "orbel/library/programs/icons/icon_png.hpp"
#include "orbel/library/programs/icons/pe_icons.hpp"
#include "orbel/library/stores/store_text.hpp"
#include "orbel/platform/drives.hpp"

namespace orbel::icons {
namespace {

constexpr std::size_t kCacheNameDigits = 24;

// What one look at the source gave. Nothing is kept when it could not be
// read (or a picture did not decode): the next request tries again.
struct SourceIcon {
  bool keep = false;
  std::optional<std::string> png;
};

bool is_picture_path(std::string_view path) {
  return has_extension(path, "png") || has_extension(path, "jpg") || has_extension(path, "jpeg") ||
         has_extension(path, "bmp");
}

SourceIcon icon_from_source(const std::filesystem::path& native, std::string_view path, std::int32_t index) {
  if (is_picture_path(path) || has_extension(path, "ico")) {
    // Small files, read whole.
    const auto bytes = read_native_store_file(native, kMaxIconSourceBytes);
    if (!bytes) return {};
    if (has_extension(path, "ico")) return {true, ico_to_png(*bytes)};
    auto picture = image::decode(*bytes);
    if (!picture) return {};
    return {true, icon_png(*picture)};
  }
  // Executables and DLLs: only their headers, resource directories and the
  // icon data used are read.
  const auto source = FileSource::open(native);
  if (!source || source->size() > kMaxIconSourceBytes) return {};
  auto png = pe_icon_png(*source, index);
  if (source->failed()) return {};
  return {true, std::move(png)};
}

}  // namespace

std::string icon_cache_name(std::string_view path, std::int32_t index, std::int64_t mtime_secs) {
  const std::string key = fmt::format("v2|{}|{}|{}", unicode_lower(path), index, mtime_secs);
  return sha256_hex(key).substr(0, kCacheNameDigits) + ".png";
}

std::filesystem::path icon_cache_dir() { return data_subdir("cache") / "icons"; }

std::optional<std::string> extract_exe_icon(std::string_view path, std::int32_t index) {
  const std::filesystem::path native = platform::native_path(path);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) > kMaxIconSourceBytes) {
    return std::nullopt;
  }
  const std::filesystem::path cache = icon_cache_dir() /
                                      icon_cache_name(path, index, std::max<std::int64_t>(st.st_mtim.tv_sec, 0));
  if (auto cached = read_file(cache)) {
    if (cached->empty()) return std::nullopt;
    return std::move(*cached);
  }

  SourceIcon made = icon_from_source(native, path, index);
  if (!made.keep) return std::nullopt;
  // Through a temporary and a rename: a request never reads a half-written
  // file, and a crash never leaves an empty one that would read as "no icon".
  if (create_dir_owned(cache.parent_path())) (void)write_atomic(cache, made.png.value_or(""));
  return std::move(made.png);
}

}  // namespace orbel::icons
