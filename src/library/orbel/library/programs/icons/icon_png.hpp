#pragma once
// Icons and pictures turned into the PNG the games page shows: at most 256
// pixels wide. Nothing is reported; every failure is none.

#include <optional>
#include <string>
#include <string_view>

#include "orbel/image/image.hpp"

namespace orbel::icons {

inline constexpr std::uint32_t kIconSide = 256;

// Scaled down with Lanczos3 to fit 256 × 256 when wider than 256 pixels
// (a narrower picture keeps its size, however tall), then encoded.
std::optional<std::string> icon_png(const image::Image& picture);

// The best image of an .ico file image that decodes (larger area first,
// then more bits per pixel, among its first 64 entries), as icon_png.
std::optional<std::string> ico_to_png(std::string_view ico);

}  // namespace orbel::icons
