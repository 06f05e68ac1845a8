#pragma once
// The pictures of Fortnite's content cache as the page lists them
// (`fortnite_images`), and their bytes or JPEG thumbnails (`fortnite_image`).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "orbel/base/json.hpp"

namespace orbel::fortnite {

// One picture of the list; `w` and `h` from its header, never 0.
struct CmsImageItem {
  std::string file;
  std::string url;
  std::string label;
  std::string kind;
  std::string key;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint64_t size = 0;  // 0 when unreadable
  std::string last_access;
  std::string status;  // "original", "modified", "overwritten"
};

Json cms_image_item_json(CmsImageItem item);

// Art first; then the larger area (a 64-bit product). Sort stably, so that
// equal items keep the index's order.
bool compare_cms_items(const CmsImageItem& a, const CmsImageItem& b);

// The thumbnail sizes asked for are clamped to this range.
inline constexpr std::uint32_t kMinThumbnail = 64;
inline constexpr std::uint32_t kMaxThumbnail = 1600;

// "cache/fortnite_thumbs/<file>.<size>.<seconds>.jpg" in the data folder; the
// picture's last-write time in the name makes a rewritten picture a new
// thumbnail.
std::filesystem::path thumbnail_path(std::string_view file, std::uint32_t size, std::int64_t mtime_seconds);

}  // namespace orbel::fortnite
