#pragma once
// Which kind of picture a file holds, told from its first bytes by our own
// signature table; the picture library is never asked to guess (its guessing
// reaches loaders for SVG, PDF, PostScript and whatever ImageMagick reads).

#include <cstddef>
#include <optional>
#include <string_view>

namespace orbel::image {

enum class ImageFormat { Png, Jpeg, WebP, Gif, Bmp, Ico };

// The format whose signature starts `bytes`, else none. At most the first 16
// bytes are looked at.
std::optional<ImageFormat> sniff(std::string_view bytes);

// How many leading bytes sniff() needs to tell every format.
inline constexpr std::size_t kSniffBytes = 16;

// "png", "jpeg", "webp", "gif", "bmp", "ico".
std::string_view format_name(ImageFormat format);

}  // namespace orbel::image
