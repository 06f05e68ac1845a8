#pragma once
// Steam's picture addresses. The host of Steam's content-delivery network is
// a build setting (ORBEL_STEAM_CDN_HOST).

#include <string>
#include <string_view>

namespace orbel {

std::string_view steam_cdn_host();

// "https://<host>/steam/apps/"; a game's pictures are the app id followed by
// "/library_600x900.jpg" (portrait) or "/header.jpg" (wide).
std::string steam_image_base();
std::string steam_cover_url(std::string_view app_id);
std::string steam_header_url(std::string_view app_id);

}  // namespace orbel
