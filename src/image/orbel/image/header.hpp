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

// How a PNG, JPEG or WebP stores its pixels, as far as it decides what a decoder
// must hold whole instead of row by row. Read from the PNG's IHDR chunk and
// the JPEG's frame header and the WebP's chunk list; a file that does not say is given the costlier
// answer.
struct PixelStorage {
  // PNG: bytes of one decoded pixel, a palette expanded to RGB and an alpha
  // counted whenever a tRNS chunk could add one.
  std::uint32_t pixel_bytes = 8;
  // PNG: Adam7, decoded whole.
  bool interlaced = false;
  // WebP: lossless (VP8L) or animated, decoded whole by libwebp.
  bool lossless = false;
  // WebP: lossy with an alpha plane, which libwebp decodes whole.
  bool alpha_plane = false;
  // JPEG: the bytes of all its DCT coefficients, which a progressive or
  // multi-scan decode keeps whole (0 when the frame header is unreadable).
  std::uint64_t coefficient_bytes = 0;
};

PixelStorage pixel_storage(std::string_view bytes, ImageFormat format);

// The same from a file: its first 4 KiB in one read, which holds most
// headers; a JPEG's segments past them are skipped by seeking. Unreadable
// when the file cannot be read.
ImageSize file_header_size(const std::filesystem::path& file);
// The same from a regular file the caller has open (read with pread, so its
// offset is left alone).
ImageSize fd_header_size(int fd);

}  // namespace orbel::image
