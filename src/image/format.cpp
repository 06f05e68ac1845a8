/*
 * Recognises an image's format from its first bytes and gives each format a short name. sniff
 * compares the input with each entry of kSignatures in array order and returns the first match.
 */
#include "orbel/image/format.hpp"

#include <array>

namespace orbel::image {
namespace {

struct Signature {
  ImageFormat format;
  // Because magic is a string_view built from sv literals, NUL bytes inside a signature count in
  // its length.
  std::string_view magic;  // at offset 0
};

using namespace std::string_view_literals;

// A RIFF container is WebP only with "WEBP" at 8, checked below.
constexpr std::array kSignatures{
    Signature{ImageFormat::Png, "\x89PNG\r\n\x1a\n"sv},
    Signature{ImageFormat::Jpeg, "\xff\xd8\xff"sv},
    Signature{ImageFormat::Gif, "GIF87a"sv},
    Signature{ImageFormat::Gif, "GIF89a"sv},
    Signature{ImageFormat::WebP, "RIFF"sv},
    Signature{ImageFormat::Bmp, "BM"sv},
    Signature{ImageFormat::Ico, "\0\0\1\0"sv},
};

// The length is tested first, so a short input never reaches substr past its end and simply fails
// to match.
bool has_at(std::string_view bytes, std::size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

}  // namespace

std::optional<ImageFormat> sniff(std::string_view bytes) {
  for (const auto& s : kSignatures) {
    if (!has_at(bytes, 0, s.magic)) continue;
    // A RIFF file without "WEBP" at offset 8 matches no later signature either, so it yields none.
    if (s.format == ImageFormat::WebP && !has_at(bytes, 8, "WEBP")) continue;
    return s.format;
  }
  return std::nullopt;
}

std::string_view format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "png";
    case ImageFormat::Jpeg: return "jpeg";
    case ImageFormat::WebP: return "webp";
    case ImageFormat::Gif: return "gif";
    case ImageFormat::Bmp: return "bmp";
    case ImageFormat::Ico: return "ico";
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}

}  // namespace orbel::image
