#pragma once
// Our own reader of device-independent bitmaps: the pixels of .bmp files and
// of the non-PNG images inside icons. The picture library gets the result as
// RGBA through from_rgba8, so no loader of its own ever reads these bytes.
//
// Read: 1-, 4- and 8-bit palettes, 16, 24 and 32 bits (plain or with colour
// masks), top-down and bottom-up rows. An icon image stores twice its height
// (colour rows, then a 1-bit transparency mask); the mask gives the alpha
// unless a 32-bit image carries alpha of its own. Compressed bitmaps (RLE,
// embedded JPEG or PNG) are Unsupported.

#include <cstdint>
#include <string_view>
#include <vector>

#include "orbel/image/image.hpp"

namespace orbel::image {

struct Rgba8Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // top row first, 4 bytes a pixel
};

// A .bmp file: the 14-byte file header, then the bitmap.
ImageResult<Rgba8Pixels> decode_bmp(std::string_view file);
// One image of an icon: the bitmap header, palette, colour rows and mask.
ImageResult<Rgba8Pixels> decode_icon_dib(std::string_view dib);

}  // namespace orbel::image
