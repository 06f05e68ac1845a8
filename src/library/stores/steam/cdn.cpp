#include "orbel/library/stores/steam/cdn.hpp"

#include <fmt/format.h>

namespace orbel {
namespace {

// Built for every installed and owned game: joined once, without formatting.
std::string picture_url(std::string_view app_id, std::string_view file) {
  // The base is formatted once, on the first call, and reused for every later URL.
  static const std::string base = steam_image_base();
  std::string url;
  url.reserve(base.size() + app_id.size() + 1 + file.size());
  url += base;
  url += app_id;
  url += '/';
  url += file;
  return url;
}

}  // namespace

std::string_view steam_cdn_host() { return ORBEL_STEAM_CDN_HOST; }

std::string steam_image_base() { return fmt::format("https://{}/steam/apps/", steam_cdn_host()); }

std::string steam_cover_url(std::string_view app_id) { return picture_url(app_id, "library_600x900.jpg"); }

std::string steam_header_url(std::string_view app_id) { return picture_url(app_id, "header.jpg"); }

}  // namespace orbel
