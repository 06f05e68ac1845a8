#pragma once
// Decoded pictures: reading, scaling, cropping and encoding, on libvips.
//
// Only our own sniffer decides a picture's format, and only the PNG, JPEG,
// WebP and GIF loaders may run: libvips' other loaders (SVG, PDF, ImageMagick
// and the rest) are blocked for the whole process. Decoded pictures are 8-bit
// sRGB, 3 bands or 4 with alpha (no EXIF rotation).
//
// Two ways in. `decode` gives the whole picture in memory at its header's
// size. The `Encoded` uses (decode_within, decode_cover, transcode_png,
// check_decodes) stream instead: JPEG and WebP shrink while they decode, and
// rows flow from the decoder through the scaling one strip at a time, so
// memory follows the result, not the picture. Either way, more than
// kMaxDecodedBytes of RGBA that a decoder must produce is refused before any
// pixel is decoded; streamed, so is more than 128 MiB that a decoder must
// hold whole (an interlaced PNG, a progressive JPEG, a GIF frame, a lossless
// WebP, any WebP at its full size).
//
//   auto picture = image::probe(std::move(bytes));
//   auto thumb = picture ? image::decode_within(*picture, {360, 360}, image::Filter::Linear)
//                        : std::unexpected(picture.error());
//   if (!thumb) return command_error_owned(err::image, "Image illisible : " + thumb.error().message);
//   auto jpeg = image::encode_jpeg(*thumb, 75);

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orbel/image/format.hpp"
#include "orbel/image/header.hpp"

typedef struct _VipsImage VipsImage;

namespace orbel::image {

// Width × height × 4 above this is refused before decoding (512 MiB).
inline constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{512} << 20;

enum class ImageErrorKind {
  Unrecognised,  // no known signature
  Unsupported,   // known, but not decoded here (BMP, ICO)
  Unreadable,    // the header gives no size
  TooLarge,      // over kMaxDecodedBytes
  Corrupt,       // the decoder failed
  Failed,        // an operation or an encoder failed
};

// `message` is a text for the user (French for our own checks, the picture
// library's English for its failures); callers put their own words first.
struct ImageError {
  ImageErrorKind kind;
  std::string message;
};

// A decoded picture; copies share the pixels, which are never changed.
class Image {
 public:
  Image() = default;
  ~Image();
  Image(const Image& other);
  Image& operator=(const Image& other);
  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;

  ImageSize size() const;
  std::uint32_t width() const { return size().width; }
  std::uint32_t height() const { return size().height; }
  int bands() const;
  bool has_alpha() const;
  bool empty() const { return image_ == nullptr; }

  // The libvips image, for this module and its tests.
  VipsImage* vips() const { return image_; }
  // Takes over a reference.
  static Image adopt(VipsImage* image);

 private:
  VipsImage* image_ = nullptr;
};

template <typename T>
using ImageResult = std::expected<T, ImageError>;

// Sniffs the format, checks the declared size and decodes (first frame of an
// animation). BMP and icons go through our own bitmap reader (dib.hpp); an
// icon gives its best image that decodes (ico.hpp's order), a PNG image
// inside it through the PNG loader.
ImageResult<Image> decode(std::string_view bytes);
// The same for a format the caller already knows (from a file extension);
// bytes of another format fail in the decoder.
ImageResult<Image> decode_as(std::string_view bytes, ImageFormat format);

// TooLarge when `size` in RGBA would take more than kMaxDecodedBytes.
std::optional<ImageError> check_decoded_size(ImageSize size);

// An 8-bit RGBA picture from its rows (width × height × 4 bytes).
ImageResult<Image> from_rgba8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels);

enum class Filter {
  Lanczos3,
  Linear,  // triangle
  Fast,    // box reduction, then Lanczos3 for the last step: thumbnails
};

// The largest size that fits inside `box` with the picture's aspect ratio
// (rounded to the nearest pixel, each side at least 1); a smaller picture
// gets enlarged, so callers that never enlarge test first.
ImageSize fit_within(ImageSize picture, ImageSize box);

// Scales to exactly `to`, each axis on its own.
ImageResult<Image> resize(const Image& picture, ImageSize to, Filter filter);
ImageResult<Image> crop(const Image& picture, std::uint32_t left, std::uint32_t top, ImageSize size);

// The smallest size with the picture's aspect ratio that covers `box`: one
// side equals the box's, the other is at least the box's.
ImageSize cover_size(ImageSize picture, ImageSize box);
// Scales to cover_size, then cuts `box` out of the middle (halves of the
// excess rounded down). Only the cut part is ever computed.
ImageResult<Image> cover_crop(const Image& picture, ImageSize box, Filter filter = Filter::Lanczos3);

// A stored picture: its bytes, the format our sniffer found and the size its
// header declares. Nothing is decoded until a use below; each use decodes
// afresh from the bytes.
struct Encoded {
  std::string bytes;
  ImageFormat format = ImageFormat::Png;
  ImageSize size;
};

// Sniffs and reads the header: Unrecognised or Unreadable when that fails.
ImageResult<Encoded> probe(std::string bytes);

// Decoded and scaled with `filter` to fit inside `box`, keeping the aspect
// ratio; a picture that already fits comes back at its own size.
ImageResult<Image> decode_within(const Encoded& picture, ImageSize box, Filter filter);
// Decoded and cut like cover_crop: scaled to cover `box`, its middle kept.
ImageResult<Image> decode_cover(const Encoded& picture, ImageSize box, Filter filter);
// The whole picture as encode_png writes it, streamed from the decoder,
// after a first streamed pass that checks every pixel decodes.
ImageResult<std::string> transcode_png(const Encoded& picture);
// Decodes every pixel and keeps none: a broken picture fails here.
ImageResult<void> check_decodes(const Encoded& picture);

// PNG, 8-bit RGBA (an opaque alpha added when there is none).
ImageResult<std::string> encode_png(const Image& picture);
// JPEG, 8-bit RGB (any alpha band dropped); quality 1 to 100.
ImageResult<std::string> encode_jpeg(const Image& picture, int quality);
// Lossless WebP, 8-bit RGBA.
ImageResult<std::string> encode_webp_lossless(const Image& picture);

}  // namespace orbel::image
