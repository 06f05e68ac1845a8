#pragma once
// A picture's width and height read from its header alone, without decoding
// a pixel: for listing pictures by size and for refusing oversized ones
// before any decoder runs.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "orbel/image/format.hpp"

namespace orbel::image {

// Zero width or height means the size could not be read.
struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool unreadable() const { return width == 0 || height == 0; }
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The size declared by the header of a picture in `format`:
// - PNG: the IHDR chunk;
// - JPEG: the first start-of-frame segment (SOF0 to SOF15 but C4, C8 and
//   CC), found by walking the segments from the start, so that large APPn
//   blocks before it do not hide it;
// - GIF: the logical screen;
// - WebP: the VP8, VP8L or VP8X chunk;
// - BMP: both header forms; a negative height (top-down rows) counts by its
//   magnitude, INT32_MIN and negative widths are unreadable;
// - ICO: the largest entry by area (a stored 0 means 256).
ImageSize header_size_as(std::string_view bytes, ImageFormat format);

// Sniffs the format first; unreadable when no format matches.
ImageSize header_size(std::string_view bytes);

// The same from a file: its first 4 KiB in one read, which holds most
// headers; a JPEG's segments past them are skipped by seeking. Unreadable
// when the file cannot be read.
ImageSize file_header_size(const std::filesystem::path& file);
// The same from a regular file the caller has open (read with pread, so its
// offset is left alone).
ImageSize fd_header_size(int fd);

}  // namespace orbel::image
