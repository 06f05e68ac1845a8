#include "orbel/library/stores/steam/cdn.hpp"

#include <fmt/format.h>

namespace orbel {

std::string_view steam_cdn_host() { return ORBEL_STEAM_CDN_HOST; }

std::string steam_image_base() { return fmt::format("https://{}/steam/apps/", steam_cdn_host()); }

std::string steam_cover_url(std::string_view app_id) {
  return fmt::format("{}{}/library_600x900.jpg", steam_image_base(), app_id);
}

std::string steam_header_url(std::string_view app_id) {
  return fmt::format("{}{}/header.jpg", steam_image_base(), app_id);
}

}  // namespace orbel
