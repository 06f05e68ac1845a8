#include "orbel/image/header.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "orbel/base/endian.hpp"
#include "orbel/base/files.hpp"

namespace orbel::image {
namespace {

// Where the header bytes come from: a buffer, or a file read piece by piece
// so that a JPEG's large segments are skipped rather than read.
class Source {
 public:
  virtual ~Source() = default;
  // Up to `n` bytes from `offset`; fewer at the end.
  virtual std::string read(std::uint64_t offset, std::size_t n) = 0;
};

class BytesSource final : public Source {
 public:
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
  std::string read(std::uint64_t offset, std::size_t n) override {
    if (offset >= bytes_.size()) return {};
    return std::string(bytes_.substr(static_cast<std::size_t>(offset), n));
  }

 private:
  std::string_view bytes_;
};

// A file read through an open descriptor. Its first block is read once and
// serves every read inside it: most headers lie there, and each read of the
// file is a system call.
class FileSource final : public Source {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  std::string read(std::uint64_t offset, std::size_t n) override {
    if (!head_read_) {
      head_ = pread_at(0, kHeadBytes);
      head_read_ = true;
    }
    // A short head is the whole file.
    if (head_.size() < kHeadBytes || offset + n <= head_.size()) {
      if (offset >= head_.size()) return {};
      return head_.substr(static_cast<std::size_t>(offset), n);
    }
    return pread_at(offset, n);
  }

 private:
  static constexpr std::size_t kHeadBytes = 4096;

  std::string pread_at(std::uint64_t offset, std::size_t n) const {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return {};
    std::string out(n, '\0');
    std::size_t have = 0;
    while (have < n) {
      const ssize_t got = ::pread(fd_, out.data() + have, n - have, static_cast<off_t>(offset + have));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      have += static_cast<std::size_t>(got);
    }
    out.resize(have);
    return out;
  }

  int fd_;
  std::string head_;
  bool head_read_ = false;
};

// The size from two header fields, unreadable when either is missing.
template <typename W, typename H>
ImageSize size_from(const std::optional<W>& w, const std::optional<H>& h) {
  if (!w || !h) return {};
  return {static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
}

// PNG: signature, then the IHDR chunk (length, type, width, height; big-endian).
namespace png {
constexpr std::size_t kChunkType = 12;
constexpr std::size_t kWidth = 16;
constexpr std::size_t kHeight = 20;
constexpr std::size_t kHeaderEnd = 24;
constexpr std::uint32_t kMaxDimension = 0x7FFFFFFF;  // the format's own limit
}  // namespace png

ImageSize png_size(Source& src) {
  const std::string h = src.read(0, png::kHeaderEnd);
  if (h.size() < png::kHeaderEnd || std::string_view(h).substr(png::kChunkType, 4) != "IHDR") return {};
  const auto w = read_be32(h, png::kWidth);
  const auto ht = read_be32(h, png::kHeight);
  if (!w || !ht || *w > png::kMaxDimension || *ht > png::kMaxDimension) return {};
  return {*w, *ht};
}

// JPEG: markers 0xFF xx; most carry a big-endian length that counts itself.
namespace jpeg {
constexpr unsigned char kMarkerPrefix = 0xFF;
constexpr unsigned char kSof0 = 0xC0;
constexpr unsigned char kSof15 = 0xCF;
constexpr unsigned char kDht = 0xC4;  // in the SOF range, but Huffman tables
constexpr unsigned char kJpg = 0xC8;  // reserved extension
constexpr unsigned char kDac = 0xCC;  // arithmetic coding conditioning
constexpr unsigned char kRst0 = 0xD0;
constexpr unsigned char kRst7 = 0xD7;
constexpr unsigned char kSoi = 0xD8;
constexpr unsigned char kEoi = 0xD9;
constexpr unsigned char kSos = 0xDA;
constexpr unsigned char kTem = 0x01;
constexpr std::uint64_t kFirstMarker = 2;  // after SOI
// SOF body: length(2) precision(1) height(2) width(2).
constexpr std::size_t kSofHeight = 3;
constexpr std::size_t kSofWidth = 5;
constexpr std::size_t kSofMinLength = 8;
// Far more than any real file has before its frame header; bounds the work
// a crafted file of tiny segments can cause.
constexpr int kMaxSteps = 65536;

bool is_sof(unsigned char m) { return m >= kSof0 && m <= kSof15 && m != kDht && m != kJpg && m != kDac; }
bool stands_alone(unsigned char m) { return m == kTem || m == kSoi || (m >= kRst0 && m <= kRst7); }
}  // namespace jpeg

// Where the frame header's body starts (its length first); none when the
// file has none before its first scan.
std::optional<std::uint64_t> jpeg_frame(Source& src) {
  std::uint64_t pos = jpeg::kFirstMarker;
  for (int step = 0; step < jpeg::kMaxSteps; ++step) {
    const std::string m = src.read(pos, 2);
    if (m.size() < 2 || static_cast<unsigned char>(m[0]) != jpeg::kMarkerPrefix) return {};
    const auto marker = static_cast<unsigned char>(m[1]);
    if (marker == jpeg::kMarkerPrefix) {  // fill byte before a marker
      pos += 1;
      continue;
    }
    pos += 2;
    if (jpeg::stands_alone(marker)) continue;
    if (marker == jpeg::kEoi || marker == jpeg::kSos) return std::nullopt;
    if (jpeg::is_sof(marker)) return pos;
    const auto length = read_be16(src.read(pos, 2), 0);
    if (!length || *length < 2) return std::nullopt;
    pos += *length;
  }
  return std::nullopt;
}

ImageSize jpeg_size(Source& src) {
  const auto frame = jpeg_frame(src);
  if (!frame) return {};
  const std::string body = src.read(*frame, jpeg::kSofMinLength);
  const auto length = read_be16(body, 0);
  if (!length || *length < jpeg::kSofMinLength) return {};
  return size_from(read_be16(body, jpeg::kSofWidth), read_be16(body, jpeg::kSofHeight));
}

// The bytes of every DCT coefficient of the frame, as a decoder that keeps
// them all (progressive or multi-scan) holds them: two bytes each, every
// component at its own sampling, in whole blocks of whole MCUs. Zero when
// the frame header cannot be read.
std::uint64_t jpeg_coefficient_bytes(std::string_view bytes) {
  BytesSource src(bytes);
  const auto frame = jpeg_frame(src);
  if (!frame) return 0;
  const std::string body = src.read(*frame, jpeg::kSofMinLength + 1);
  const auto length = read_be16(body, 0);
  const auto height = read_be16(body, jpeg::kSofHeight);
  const auto width = read_be16(body, jpeg::kSofWidth);
  if (!length || !height || !width || body.size() <= jpeg::kSofMinLength) return 0;
  const std::size_t count = static_cast<unsigned char>(body[jpeg::kSofMinLength]);
  constexpr std::size_t kComponentBytes = 3;  // id, sampling (H << 4 | V), table
  const std::string components = src.read(*frame + jpeg::kSofMinLength + 1, count * kComponentBytes);
  if (count == 0 || components.size() < count * kComponentBytes ||
      *length < jpeg::kSofMinLength + count * kComponentBytes)
    return 0;
  const auto sampling = [&](std::size_t i, bool vertical) {
    const auto byte = static_cast<unsigned char>(components[i * kComponentBytes + 1]);
    return std::uint64_t{vertical ? (byte & 0x0Fu) : (byte >> 4u)};
  };
  std::uint64_t most_h = 1;
  std::uint64_t most_v = 1;
  for (std::size_t i = 0; i < count; ++i) {
    most_h = std::max(most_h, sampling(i, false));
    most_v = std::max(most_v, sampling(i, true));
  }
  const auto ceil_div = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
  constexpr std::uint64_t kBlock = 8;
  constexpr std::uint64_t kCoefficientBytes = 2 * kBlock * kBlock;
  // Whole MCUs across and down; each holds H × V blocks of a component.
  const std::uint64_t mcus_across = ceil_div(*width, kBlock * most_h);
  const std::uint64_t mcus_down = ceil_div(*height, kBlock * most_v);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t h = std::max<std::uint64_t>(1, sampling(i, false));
    const std::uint64_t v = std::max<std::uint64_t>(1, sampling(i, true));
    total += mcus_across * h * mcus_down * v * kCoefficientBytes;
  }
  return total;
}

// GIF: signature, then the logical screen's width and height (little-endian).
namespace gif {
constexpr std::size_t kWidth = 6;
constexpr std::size_t kHeight = 8;
constexpr std::size_t kHeaderEnd = 10;
}  // namespace gif

ImageSize gif_size(Source& src) {
  const std::string h = src.read(0, gif::kHeaderEnd);
  return size_from(read_le16(h, gif::kWidth), read_le16(h, gif::kHeight));
}

// WebP: "RIFF" size "WEBP", then the first chunk's type and size, then its data.
namespace webp {
constexpr std::size_t kChunkType = 12;
constexpr std::size_t kData = 20;
constexpr std::size_t kHeaderEnd = 30;
// VP8 (lossy): frame tag (3), start code 9D 01 2A, 14-bit width and height.
constexpr std::string_view kVp8StartCode = "\x9d\x01\x2a";
constexpr std::size_t kVp8StartCodeAt = kData + 3;
constexpr std::size_t kVp8Width = kData + 6;
constexpr std::size_t kVp8Height = kData + 8;
constexpr std::uint32_t kVp8DimensionMask = 0x3FFF;
// VP8L (lossless): signature byte, then width-1 and height-1 in 14 bits each.
constexpr unsigned char kVp8lSignature = 0x2F;
constexpr std::size_t kVp8lBits = kData + 1;
constexpr int kVp8lDimensionBits = 14;
// VP8X (extended): flags (4), then canvas width-1 and height-1 in 24 bits each.
constexpr std::size_t kVp8xWidth = kData + 4;
constexpr std::size_t kVp8xHeight = kData + 7;
}  // namespace webp

std::optional<std::uint32_t> read_le24(std::string_view bytes, std::size_t offset) {
  const auto low = read_le16(bytes, offset);
  if (!low || offset + 2 >= bytes.size()) return std::nullopt;
  return *low | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + 2])) << 16;
}

ImageSize webp_size(Source& src) {
  const std::string h = src.read(0, webp::kHeaderEnd);
  const std::string_view hv(h);
  if (hv.size() < webp::kHeaderEnd) return {};
  const std::string_view type = hv.substr(webp::kChunkType, 4);
  if (type == "VP8 ") {
    if (hv.substr(webp::kVp8StartCodeAt, 3) != webp::kVp8StartCode) return {};
    const auto w = read_le16(hv, webp::kVp8Width);
    const auto ht = read_le16(hv, webp::kVp8Height);
    if (!w || !ht) return {};
    return {*w & webp::kVp8DimensionMask, *ht & webp::kVp8DimensionMask};
  }
  if (type == "VP8L") {
    if (static_cast<unsigned char>(hv[webp::kData]) != webp::kVp8lSignature) return {};
    const auto bits = read_le32(hv, webp::kVp8lBits);
    if (!bits) return {};
    constexpr std::uint32_t mask = (1u << webp::kVp8lDimensionBits) - 1;
    return {(*bits & mask) + 1, ((*bits >> webp::kVp8lDimensionBits) & mask) + 1};
  }
  if (type == "VP8X") {
    const auto w = read_le24(hv, webp::kVp8xWidth);
    const auto ht = read_le24(hv, webp::kVp8xHeight);
    if (!w || !ht) return {};
    return {*w + 1, *ht + 1};
  }
  return {};
}

// BMP: a 14-byte file header, then the DIB header whose size tells its form:
// the 12-byte core header with unsigned 16-bit sizes, or the info headers
// with signed 32-bit ones (a negative height stores the rows top-down).
namespace bmp {
constexpr std::size_t kDibSize = 14;
constexpr std::size_t kWidth = 18;
constexpr std::size_t kCoreHeight = 20;
constexpr std::size_t kInfoHeight = 22;
constexpr std::size_t kHeaderEnd = 26;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSizes[] = {16, 40, 52, 56, 64, 108, 124};
}  // namespace bmp

ImageSize bmp_size(Source& src) {
  const std::string h = src.read(0, bmp::kHeaderEnd);
  const auto dib = read_le32(h, bmp::kDibSize);
  if (!dib) return {};
  if (*dib == bmp::kCoreHeaderSize) return size_from(read_le16(h, bmp::kWidth), read_le16(h, bmp::kCoreHeight));
  if (std::ranges::find(bmp::kInfoHeaderSizes, *dib) == std::end(bmp::kInfoHeaderSizes)) return {};
  const auto w = read_le32(h, bmp::kWidth);
  const auto ht = read_le32(h, bmp::kInfoHeight);
  if (!w || !ht) return {};
  const auto width = static_cast<std::int32_t>(*w);
  const auto height = static_cast<std::int32_t>(*ht);
  if (width <= 0 || height == std::numeric_limits<std::int32_t>::min()) return {};
  return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height < 0 ? -height : height)};
}

// ICO: reserved (0), type (1), count, then 16-byte entries whose first two
// bytes are the width and height (0 standing for 256).
namespace ico {
constexpr std::size_t kType = 2;
constexpr std::size_t kCount = 4;
constexpr std::size_t kEntries = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint16_t kIconType = 1;
constexpr std::uint32_t kZeroMeans = 256;
}  // namespace ico

ImageSize ico_size(Source& src) {
  const std::string h = src.read(0, ico::kEntries);
  const auto type = read_le16(h, ico::kType);
  const auto count = read_le16(h, ico::kCount);
  if (!type || *type != ico::kIconType || !count || *count == 0) return {};
  const std::size_t table = std::size_t{*count} * ico::kEntrySize;
  const std::string entries = src.read(ico::kEntries, table);
  if (entries.size() < table) return {};  // a truncated directory spoils the file
  ImageSize best;
  std::uint64_t best_area = 0;
  for (std::size_t at = 0; at < table; at += ico::kEntrySize) {
    const auto side = [&](std::size_t i) -> std::uint32_t {
      const auto v = static_cast<unsigned char>(entries[at + i]);
      return v == 0 ? ico::kZeroMeans : v;
    };
    const ImageSize size{side(0), side(1)};
    const std::uint64_t area = std::uint64_t{size.width} * size.height;
    if (area > best_area) {
      best = size;
      best_area = area;
    }
  }
  return best;
}

// PNG's IHDR after width and height: bit depth, colour type, compression,
// filter, interlace method.
namespace png {
constexpr std::size_t kBitDepth = 24;
constexpr std::size_t kColourType = 25;
constexpr std::size_t kInterlace = 28;
constexpr std::size_t kIhdrEnd = 29;
}  // namespace png

PixelStorage png_storage(std::string_view h) {
  PixelStorage out;
  if (h.size() < png::kIhdrEnd || h.substr(png::kChunkType, 4) != "IHDR") return {.interlaced = true};
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(h[at]); };
  // Samples per pixel once decoded; grey, RGB and palette can gain a tRNS alpha.
  std::uint32_t samples = 4;
  switch (byte(png::kColourType)) {
    case 0: samples = 2; break;  // grey
    case 4: samples = 2; break;  // grey and alpha
    case 2: samples = 4; break;  // RGB
    case 3: samples = 4; break;  // palette, expanded to RGB
    default: break;
  }
  out.pixel_bytes = samples * (byte(png::kBitDepth) == 16 ? 2 : 1);
  out.interlaced = byte(png::kInterlace) != 0;
  return out;
}

// WebP's extended form: VP8X flags, then more chunks, each a type, a
// little-endian size and its data padded to an even length.
namespace webp {
constexpr unsigned char kAnimationFlag = 0x02;
constexpr std::size_t kChunkHeader = 8;
// Far more chunks than a real file has before its image data.
constexpr int kMaxChunks = 64;
}  // namespace webp

PixelStorage webp_storage(std::string_view h) {
  constexpr PixelStorage kCostliest{.lossless = true, .alpha_plane = true};
  if (h.size() < webp::kHeaderEnd) return kCostliest;
  const std::string_view first = h.substr(webp::kChunkType, 4);
  if (first == "VP8 ") return {};
  if (first == "VP8L") return {.lossless = true};
  if (first != "VP8X") return kCostliest;
  if ((static_cast<unsigned char>(h[webp::kData]) & webp::kAnimationFlag) != 0) return {.lossless = true};
  PixelStorage out;
  std::uint64_t at = webp::kChunkType;
  for (int i = 0; i < webp::kMaxChunks && at + webp::kChunkHeader <= h.size(); ++i) {
    const std::string_view type = h.substr(static_cast<std::size_t>(at), 4);
    const auto size = read_le32(h, static_cast<std::size_t>(at + 4));
    if (!size) break;
    if (type == "ALPH") out.alpha_plane = true;
    if (type == "VP8L") return {.lossless = true};
    if (type == "VP8 ") return out;
    at += webp::kChunkHeader + *size + (*size & 1);
  }
  return kCostliest;
}

ImageSize size_of(Source& src, ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return png_size(src);
    case ImageFormat::Jpeg: return jpeg_size(src);
    case ImageFormat::Gif: return gif_size(src);
    case ImageFormat::WebP: return webp_size(src);
    case ImageFormat::Bmp: return bmp_size(src);
    case ImageFormat::Ico: return ico_size(src);
  }
  return {};
}

ImageSize sniffed_size(Source& src) {
  const auto format = sniff(src.read(0, kSniffBytes));
  if (!format) return {};
  const ImageSize size = size_of(src, *format);
  return size.unreadable() ? ImageSize{} : size;
}

}  // namespace

ImageSize header_size_as(std::string_view bytes, ImageFormat format) {
  BytesSource src(bytes);
  const ImageSize size = size_of(src, format);
  return size.unreadable() ? ImageSize{} : size;
}

ImageSize header_size(std::string_view bytes) {
  BytesSource src(bytes);
  return sniffed_size(src);
}

PixelStorage pixel_storage(std::string_view bytes, ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return png_storage(bytes);
    case ImageFormat::WebP: return webp_storage(bytes);
    case ImageFormat::Jpeg: return {.coefficient_bytes = jpeg_coefficient_bytes(bytes)};
    default: return {};
  }
}

ImageSize file_header_size(const std::filesystem::path& file) {
  // Only a regular file is read: a FIFO in a picture's place must not block.
  const auto fd = open_regular_file(file);
  return fd ? fd_header_size(fd->get()) : ImageSize{};
}

ImageSize fd_header_size(int fd) {
  FileSource src(fd);
  return sniffed_size(src);
}

}  // namespace orbel::image
