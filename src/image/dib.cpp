/*
 * Decodes uncompressed bitmaps into 8-bit RGBA rows, top row first: either a whole BMP file, or
 * the headerless bitmap stored in an icon. read_layout turns the DIB header into a Layout holding
 * the size, row order, depth, masks and palette position. decode_rows walks the stored rows with
 * it. decode_bmp finds the rows through the file header's offset. decode_icon_dib takes them right
 * after the palette, halves the height and applies the mask that follows the colour rows.
 */
#include "orbel/image/dib.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "orbel/base/endian.hpp"

namespace orbel::image {
namespace {

// BITMAPFILEHEADER: "BM", file size, two reserved words, offset of the rows.
namespace file_header {
// This offset counts from the start of the file, so decode_bmp subtracts kSize to make it an
// offset within the DIB.
constexpr std::size_t kPixelsAt = 10;
constexpr std::size_t kSize = 14;
}  // namespace file_header

// BITMAPCOREHEADER: size, width and height (unsigned 16 bits, rows bottom
// up), planes, bit count; palette entries of 3 bytes.
namespace core {
constexpr std::uint32_t kSize = 12;
constexpr std::size_t kWidthAt = 4;
constexpr std::size_t kHeightAt = 6;
constexpr std::size_t kBitCountAt = 10;
constexpr std::size_t kPaletteEntry = 3;
}  // namespace core

// BITMAPINFOHEADER and its longer forms: size, width and height (signed 32
// bits; a negative height puts the top row first), planes, bit count,
// compression, ..., colours used; then, from 52 bytes on, the colour masks.
namespace info {
constexpr std::uint32_t kSizes[] = {40, 52, 56, 108, 124};
constexpr std::uint32_t kSize = 40;
constexpr std::size_t kWidthAt = 4;
constexpr std::size_t kHeightAt = 8;
constexpr std::size_t kBitCountAt = 14;
constexpr std::size_t kCompressionAt = 16;
constexpr std::size_t kColoursUsedAt = 32;
constexpr std::size_t kMasksAt = 40;  // red, green, blue
constexpr std::uint32_t kAlphaMaskFrom = 56;
constexpr std::size_t kAlphaMaskAt = 52;
constexpr std::size_t kPaletteEntry = 4;
}  // namespace info

enum Compression : std::uint32_t { kRgb = 0, kBitfields = 3, kAlphaBitfields = 6 };

struct Masks {
  std::uint32_t r = 0, g = 0, b = 0, a = 0;
};
// Used for 16- and 32-bit rows unless the header declares bitfields, whose masks then replace
// these.
constexpr Masks kMasks16{0x7C00, 0x03E0, 0x001F, 0};
constexpr Masks kMasks32{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

struct Layout {
  std::uint32_t width = 0;
  std::uint32_t rows = 0;  // as stored: an icon's colour rows and mask rows
  bool top_down = false;
  std::uint16_t bits = 0;
  Masks masks;  // 16 and 32 bits
  std::size_t palette_at = 0;
  std::uint32_t palette_count = 0;
  std::size_t palette_entry = info::kPaletteEntry;
  std::size_t after_palette = 0;  // where an icon's colour rows begin
};

std::unexpected<ImageError> fail(ImageErrorKind kind, std::string message) {
  return std::unexpected(ImageError{kind, std::move(message)});
}

bool known_bit_count(std::uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Returns an error when the header is short, or a size is zero or out of range. It also fails on
// an unknown depth or compression, truncated masks, or a palette that does not fit.
ImageResult<Layout> read_layout(std::string_view dib) {
  const auto header_size = read_le32(dib, 0);
  if (!header_size) return fail(ImageErrorKind::Unreadable, "en-tête bitmap tronqué");
  Layout l;
  std::uint32_t compression = kRgb;
  std::uint32_t colours_used = 0;
  std::size_t after_header = *header_size;
  if (*header_size == core::kSize) {
    const auto w = read_le16(dib, core::kWidthAt);
    const auto h = read_le16(dib, core::kHeightAt);
    const auto bits = read_le16(dib, core::kBitCountAt);
    if (!w || !h || !bits || *w == 0 || *h == 0) return fail(ImageErrorKind::Unreadable, "en-tête bitmap illisible");
    l.width = *w;
    l.rows = *h;
    l.bits = *bits;
    l.palette_entry = core::kPaletteEntry;
  } else if (std::ranges::find(info::kSizes, *header_size) != std::end(info::kSizes)) {
    // The whole header is checked up front, so every read below it, all within the first 40 bytes,
    // finds its bytes and can be dereferenced directly.
    if (dib.size() < *header_size) return fail(ImageErrorKind::Unreadable, "en-tête bitmap tronqué");
    const auto w = static_cast<std::int32_t>(*read_le32(dib, info::kWidthAt));
    const auto h = static_cast<std::int32_t>(*read_le32(dib, info::kHeightAt));
    // The least int32 is refused because negating it overflows. A stored height of -10 gives 10
    // rows with top_down set.
    if (w <= 0 || h == 0 || h == std::numeric_limits<std::int32_t>::min()) {
      return fail(ImageErrorKind::Unreadable, fmt::format("taille bitmap invalide : {} × {}", w, h));
    }
    l.width = static_cast<std::uint32_t>(w);
    l.top_down = h < 0;
    l.rows = static_cast<std::uint32_t>(h < 0 ? -h : h);
    l.bits = *read_le16(dib, info::kBitCountAt);
    compression = *read_le32(dib, info::kCompressionAt);
    colours_used = *read_le32(dib, info::kColoursUsedAt);
  } else {
    return fail(ImageErrorKind::Unsupported,
                fmt::format("en-tête bitmap de {} octets non pris en charge", *header_size));
  }
  if (!known_bit_count(l.bits)) {
    return fail(ImageErrorKind::Unsupported, fmt::format("bitmap de {} bits par pixel non pris en charge", l.bits));
  }

  if (l.bits == 16) l.masks = kMasks16;
  if (l.bits == 32) l.masks = kMasks32;
  if (compression == kBitfields || compression == kAlphaBitfields) {
    if (l.bits != 16 && l.bits != 32) return fail(ImageErrorKind::Corrupt, "masques de couleur sur une palette");
    // A 40-byte header is followed by the masks; longer ones hold them.
    const std::size_t at = *header_size == info::kSize ? after_header : info::kMasksAt;
    // An alpha mask is read when the compression names one or the header is long enough to hold
    // it. Otherwise alpha is 0, and decode_rows then treats the image as opaque.
    const bool alpha = compression == kAlphaBitfields || *header_size >= info::kAlphaMaskFrom;
    const auto r = read_le32(dib, at);
    const auto g = read_le32(dib, at + 4);
    const auto b = read_le32(dib, at + 8);
    const auto a = alpha ? read_le32(dib, *header_size == info::kSize ? at + 12 : info::kAlphaMaskAt)
                         : std::optional<std::uint32_t>(0);
    if (!r || !g || !b || !a) return fail(ImageErrorKind::Corrupt, "masques de couleur tronqués");
    l.masks = Masks{*r, *g, *b, *a};
    // Only the 40-byte header keeps its masks after itself, so only there does the palette move
    // on: to 52 with three masks, or 56 with alpha.
    if (*header_size == info::kSize) after_header += compression == kAlphaBitfields ? 16 : 12;
  } else if (compression != kRgb) {
    return fail(ImageErrorKind::Unsupported,
                fmt::format("bitmap compressé (méthode {}) non pris en charge", compression));
  }

  // Palettes: every colour the bit count allows, unless fewer are declared;
  // above 8 bits a declared palette is only skipped.
  const std::uint32_t possible = l.bits <= 8 ? 1u << l.bits : 256u;
  // A 4-bit image can index at most 16 colours, so declaring 20 fails here. Above 8 bits the bound
  // is 256.
  if (colours_used > possible) {
    return fail(ImageErrorKind::Corrupt, fmt::format("palette de {} couleurs pour {} bits", colours_used, l.bits));
  }
  // 4 bits with colours_used 0 gives 16; 8 bits declaring 10 gives 10; 24 bits with 0 gives 0, so
  // there is nothing to skip.
  const std::uint32_t declared = l.bits <= 8 && colours_used == 0 ? possible : colours_used;
  l.palette_at = after_header;
  l.palette_count = l.bits <= 8 ? declared : 0;
  // With 4-byte entries, 16 colours after a 40-byte header put after_palette at 40 + 64 = 104.
  l.after_palette = after_header + std::size_t{declared} * l.palette_entry;
  // Only a palette that decode_rows will read has to lie inside the DIB.
  if (l.bits <= 8 && l.after_palette > dib.size()) return fail(ImageErrorKind::Corrupt, "palette tronquée");
  return l;
}

// A masked channel scaled to 8 bits.
std::uint8_t channel(std::uint32_t v, std::uint32_t mask) {
  // A zero mask marks an absent channel, which reads as 0. It also keeps the shift and division
  // below from meeting an empty mask.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint64_t max = mask >> shift;
  const std::uint64_t value = (v & mask) >> shift;
  // This rounds to nearest, so a 5-bit channel (max 31) holding 16 gives (16 × 255 + 15) / 31 =
  // 132. The 64-bit math keeps a full 32-bit channel times 255 from overflowing.
  return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

// Stored rows are padded to a multiple of 4 bytes. Width 3 at 24 bits takes (72 + 31) / 32 × 4 =
// 12 bytes, and width 10 at 1 bit takes 4.
std::uint64_t row_bytes(std::uint32_t width, std::uint32_t bits) { return (std::uint64_t{width} * bits + 31) / 32 * 4; }

// `height` rows of colour from `pixels_at`; for an icon, the mask after them.
ImageResult<Rgba8Pixels> decode_rows(std::string_view dib, const Layout& l, std::size_t pixels_at, std::uint32_t height,
                                     bool icon) {
  if (auto too_large = check_decoded_size({l.width, height})) return std::unexpected(std::move(*too_large));
  const std::uint64_t stride = row_bytes(l.width, l.bits);
  const std::uint64_t colour_bytes = stride * height;
  // The subtraction comes after the first test, so pixels_at + colour_bytes is never formed and
  // cannot overflow. Every colour row must be present.
  if (pixels_at > dib.size() || dib.size() - pixels_at < colour_bytes) {
    return fail(ImageErrorKind::Corrupt, "pixels du bitmap tronqués");
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(dib.data());
  const unsigned char* palette = bytes + l.palette_at;

  // The buffer starts zeroed, so a palette index beyond palette_count leaves its pixel black but
  // opaque.
  Rgba8Pixels out{l.width, height, std::vector<std::uint8_t>(std::size_t{l.width} * height * 4)};
  bool any_alpha = false;
  for (std::uint32_t r = 0; r < height; ++r) {
    const unsigned char* src = bytes + pixels_at + r * stride;
    // Stored rows run bottom-up unless top_down is set. With height 4, the first stored row
    // becomes output row 3.
    std::uint8_t* dst = out.pixels.data() + std::size_t{l.top_down ? r : height - 1 - r} * l.width * 4;
    for (std::uint32_t x = 0; x < l.width; ++x, dst += 4) {
      switch (l.bits) {
        case 1:
        case 4:
        case 8: {
          // Pixels fill each byte from its high bits. At 4 bits, x = 2 has bit 8 and shift 4, the
          // upper half of src[1]; x = 3 has shift 0, its lower half.
          const std::uint32_t bit = x * l.bits;
          const unsigned shift = 8 - l.bits - bit % 8;
          const std::uint32_t index = (src[bit / 8] >> shift) & ((1u << l.bits) - 1);
          if (index < l.palette_count) {
            const unsigned char* c = palette + index * l.palette_entry;
            // Palette entries hold blue, green, red in that order. Core entries of 3 bytes and
            // info entries of 4 bytes both start this way.
            dst[0] = c[2], dst[1] = c[1], dst[2] = c[0];
          }
          dst[3] = 255;
          break;
        }
        case 16:
        case 32: {
          const std::uint32_t v = l.bits == 16 ? load_le16(src + x * 2) : load_le32(src + x * 4);
          dst[0] = channel(v, l.masks.r), dst[1] = channel(v, l.masks.g), dst[2] = channel(v, l.masks.b);
          dst[3] = channel(v, l.masks.a);
          any_alpha = any_alpha || dst[3] != 0;
          break;
        }
        default:  // 24
          dst[0] = src[x * 3 + 2], dst[1] = src[x * 3 + 1], dst[2] = src[x * 3];
          dst[3] = 255;
      }
    }
  }
  // Real alpha is kept as it is, and any icon mask is then ignored.
  if (any_alpha) return out;

  // No alpha of its own: opaque, but for what an icon's mask clears.
  for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  const std::uint64_t mask_stride = row_bytes(l.width, 1);
  const std::size_t mask_at = pixels_at + colour_bytes;
  // The mask applies only to icons, and a truncated mask is ignored as a whole, leaving the image
  // opaque. mask_at cannot pass dib.size(), because the colour rows were checked to fit.
  if (!icon || dib.size() - mask_at < mask_stride * height) return out;
  for (std::uint32_t r = 0; r < height; ++r) {
    const unsigned char* src = bytes + mask_at + r * mask_stride;
    std::uint8_t* dst = out.pixels.data() + std::size_t{l.top_down ? r : height - 1 - r} * l.width * 4;
    for (std::uint32_t x = 0; x < l.width; ++x) {
      // A set bit, read from each byte's high bit first, makes that pixel fully transparent. Mask
      // rows follow the colour rows' order.
      if ((src[x / 8] >> (7 - x % 8)) & 1) dst[x * 4 + 3] = 0;
    }
  }
  return out;
}

}  // namespace

ImageResult<Rgba8Pixels> decode_bmp(std::string_view file) {
  if (file.size() < file_header::kSize || !file.starts_with("BM")) {
    return fail(ImageErrorKind::Unreadable, "en-tête BMP illisible");
  }
  const std::string_view dib = file.substr(file_header::kSize);
  auto layout = read_layout(dib);
  if (!layout) return std::unexpected(std::move(layout.error()));
  const std::uint32_t pixels = *read_le32(file, file_header::kPixelsAt);
  // An offset inside the file header would point before the DIB. An offset of 54 becomes 40 within
  // the DIB.
  if (pixels < file_header::kSize) return fail(ImageErrorKind::Corrupt, "position des pixels invalide");
  return decode_rows(dib, *layout, pixels - file_header::kSize, layout->rows, false);
}

// Icon bitmaps have no file header: colour rows start right after the palette, and a 1-bit mask
// follows them.
ImageResult<Rgba8Pixels> decode_icon_dib(std::string_view dib) {
  auto layout = read_layout(dib);
  if (!layout) return std::unexpected(std::move(layout.error()));
  // The stored height counts the mask's rows too.
  const std::uint32_t height = layout->rows / 2;
  // A stored height of 1 halves to 0 and is refused.
  if (height == 0) return fail(ImageErrorKind::Unreadable, "hauteur d'icône nulle");
  return decode_rows(dib, *layout, layout->after_palette, height, true);
}

}  // namespace orbel::image
