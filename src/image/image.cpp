#include "orbel/image/image.hpp"

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "orbel/image/dib.hpp"
#include "orbel/image/ico.hpp"

namespace orbel::image {
namespace {

// The only loaders that may ever run; every other one stays blocked.
constexpr const char* kAllowedLoaders[] = {
    "VipsForeignLoadPngBuffer",
    "VipsForeignLoadJpegBuffer",
    "VipsForeignLoadWebpBuffer",
    "VipsForeignLoadNsgifBuffer",
};

// Rows decoded per step into the picture's buffer.
constexpr int kDecodeStripRows = 64;

// The library's error text, which is cleared so the next failure starts
// afresh. The buffer is shared by every thread: a message may carry another
// thread's failure too, never lose this one's.
std::string take_vips_error() {
  char* text = vips_error_buffer_copy();
  std::string out = text != nullptr ? text : "";
  g_free(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  if (out.empty()) out = "erreur inconnue de la bibliothèque d'images";
  return out;
}

ImageError vips_failure(ImageErrorKind kind) { return {kind, take_vips_error()}; }

ImageError unrecognised() { return {ImageErrorKind::Unrecognised, "format d'image inconnu"}; }

ImageError unreadable_header(ImageFormat format) {
  return {ImageErrorKind::Unreadable, fmt::format("en-tête {} illisible", format_name(format))};
}

// Starts libvips once for the process: loaders locked down, no operation
// cache (every picture is decoded once and the cache would only hold memory),
// one thread per picture (commands already run side by side, and each of the
// library's workers holds its own strips of a wide picture: an 11000-pixel
// PNG took 50 MiB more with a worker per core, and no less time).
const std::string* vips_start_error() {
  static std::once_flag once;
  static std::string error;
  std::call_once(once, [] {
    if (VIPS_INIT("orbel") != 0) {
      error = take_vips_error();
      return;
    }
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* name : kAllowedLoaders) vips_operation_block_set(name, FALSE);
  });
  return error.empty() ? nullptr : &error;
}

std::expected<void, ImageError> start_vips() {
  if (const std::string* error = vips_start_error()) {
    return std::unexpected(ImageError{ImageErrorKind::Failed, *error});
  }
  return {};
}

// Runs one libvips operation that writes its result to `out`.
template <typename Op>
ImageResult<Image> run(ImageErrorKind kind, Op op) {
  VipsImage* out = nullptr;
  if (op(&out) != 0) {
    if (out != nullptr) g_object_unref(out);
    return std::unexpected(vips_failure(kind));
  }
  return Image::adopt(out);
}

// 8-bit sRGB with 3 or 4 bands, whatever the file held (palette, grey, 16-bit,
// CMYK), without the orientation tag that later steps could act on.
ImageResult<Image> normalise(Image in) {
  vips_image_remove(in.vips(), VIPS_META_ORIENTATION);
  if (vips_image_get_interpretation(in.vips()) != VIPS_INTERPRETATION_sRGB ||
      vips_image_get_format(in.vips()) != VIPS_FORMAT_UCHAR) {
    auto srgb = run(ImageErrorKind::Corrupt, [&](VipsImage** out) {
      return vips_colourspace(in.vips(), out, VIPS_INTERPRETATION_sRGB, nullptr);
    });
    if (!srgb) return srgb;
    in = std::move(*srgb);
  }
  if (vips_image_get_format(in.vips()) != VIPS_FORMAT_UCHAR) {
    auto cast = run(ImageErrorKind::Corrupt, [&](VipsImage** out) { return vips_cast_uchar(in.vips(), out, nullptr); });
    if (!cast) return cast;
    in = std::move(*cast);
  }
  if (in.bands() != 3 && in.bands() != 4) {
    return std::unexpected(
        ImageError{ImageErrorKind::Corrupt, fmt::format("{} canaux de couleur inattendus", in.bands())});
  }
  return in;
}

// How much a decoder is asked to shrink while it decodes: JPEG by a whole
// factor (libjpeg's scaled DCT), WebP by any scale; PNG and GIF cannot.
struct Shrink {
  int jpeg = 1;
  double webp = 1.0;
  bool any() const { return jpeg != 1 || webp != 1.0; }
};

// The largest shrink that still leaves every side at least twice `need`: a
// decoder's shrink is a rough block average, and the filter that follows
// should do the last factor of two.
Shrink shrink_for(ImageFormat format, ImageSize declared, ImageSize need) {
  Shrink s;
  if (need.unreadable() || declared.unreadable()) return s;
  const double room = std::min(static_cast<double>(declared.width) / need.width,
                               static_cast<double>(declared.height) / need.height) /
                      2.0;
  if (format == ImageFormat::Jpeg) {
    for (const int k : {8, 4, 2}) {
      if (room >= k) {
        s.jpeg = k;
        break;
      }
    }
  } else if (format == ImageFormat::WebP && room > 1.0) {
    s.webp = 1.0 / room;
  }
  return s;
}

// The most a decoder asked for `shrink` may hand back.
ImageSize shrunk_size(ImageSize declared, Shrink shrink) {
  const auto side = [&](std::uint32_t v) -> std::uint32_t {
    if (shrink.jpeg != 1) return (v + shrink.jpeg - 1) / shrink.jpeg;
    if (shrink.webp != 1.0) return std::min<std::uint32_t>(v, static_cast<std::uint32_t>(v * shrink.webp) + 2);
    return v;
  };
  return {side(declared.width), side(declared.height)};
}

// A lazy decoder over `bytes`: only the header is read now. Sequential
// access: rows are decoded once, top to bottom, as later steps ask for them.
ImageResult<Image> load(std::string_view bytes, ImageFormat format, Shrink shrink) {
  void* data = const_cast<char*>(bytes.data());
  const std::size_t length = bytes.size();
  const auto access = VIPS_ACCESS_SEQUENTIAL;
  const auto fail_on = VIPS_FAIL_ON_TRUNCATED;
  return run(ImageErrorKind::Corrupt, [&](VipsImage** out) {
    switch (format) {
      case ImageFormat::Png:
        return vips_pngload_buffer(data, length, out, "access", access, "fail_on", fail_on, nullptr);
      case ImageFormat::Jpeg:
        return vips_jpegload_buffer(data, length, out, "access", access, "fail_on", fail_on, "shrink", shrink.jpeg,
                                    nullptr);
      case ImageFormat::WebP:
        return vips_webpload_buffer(data, length, out, "access", access, "fail_on", fail_on, "scale", shrink.webp,
                                    nullptr);
      case ImageFormat::Gif:
        return vips_gifload_buffer(data, length, out, "access", access, "fail_on", fail_on, nullptr);
      case ImageFormat::Bmp:
      case ImageFormat::Ico: break;
    }
    vips_error("orbel", "%s", "format non décodé");
    return -1;
  });
}

// What a decoder holds whole at once, in bytes, beside the rows it hands on,
// for the picture loaded with `shrink`: an interlaced PNG (every decoded
// row), a progressive or multi-scan JPEG (every coefficient, two bytes each,
// at each component's sampling), a GIF (the frame and the library's copy of
// it), a WebP (the frame at the shrunk size twice, libwebp's and libvips',
// libwebp's whole ARGB picture for lossless data and its alpha plane beside
// lossy data). Zero for decoders that stream rows.
std::uint64_t held_bytes(std::string_view bytes, ImageFormat format, const Image& loaded, ImageSize declared) {
  const std::uint64_t pixels = std::uint64_t{declared.width} * declared.height;
  switch (format) {
    case ImageFormat::Png: {
      const PixelStorage storage = pixel_storage(bytes, format);
      return storage.interlaced ? pixels * storage.pixel_bytes : 0;
    }
    case ImageFormat::Jpeg: {
      if (vips_image_get_typeof(loaded.vips(), "interlaced") == 0) return 0;
      const std::uint64_t coefficients = pixel_storage(bytes, format).coefficient_bytes;
      return coefficients != 0 ? coefficients : pixels * 2 * static_cast<std::uint64_t>(loaded.bands());
    }
    case ImageFormat::Gif: return pixels * 8;
    case ImageFormat::WebP: {
      const PixelStorage storage = pixel_storage(bytes, format);
      const ImageSize frame = loaded.size();
      return std::uint64_t{frame.width} * frame.height * 8 + (storage.lossless ? pixels * 4 : 0) +
             (storage.alpha_plane ? pixels : 0);
    }
    default: return 0;
  }
}

void free_pixels(VipsImage*, void* pixels) { g_free(pixels); }

// Computes the picture strip by strip on this thread, top to bottom (what a
// sequential decoder needs), handing each row to `take`. Not
// vips_image_copy_memory: its worker threads sometimes report success for a
// decoder that failed (a truncated JPEG then "decodes").
template <typename Take>
std::expected<void, ImageError> pull_rows(const Image& in, Take take) {
  VipsImage* image = in.vips();
  const int width = vips_image_get_width(image);
  const int height = vips_image_get_height(image);
  VipsRegion* region = vips_region_new(image);
  for (int top = 0; top < height; top += kDecodeStripRows) {
    VipsRect strip{0, top, width, std::min(kDecodeStripRows, height - top)};
    if (vips_region_prepare(region, &strip) != 0) {
      g_object_unref(region);
      return std::unexpected(vips_failure(ImageErrorKind::Corrupt));
    }
    for (int y = top; y < top + strip.height; ++y) take(y, VIPS_REGION_ADDR(region, 0, y));
  }
  g_object_unref(region);
  return {};
}

// Every pixel computed into one buffer of our own.
ImageResult<Image> decode_into_memory(const Image& in) {
  VipsImage* image = in.vips();
  const std::size_t line = VIPS_IMAGE_SIZEOF_LINE(image);
  const int width = vips_image_get_width(image);
  const int height = vips_image_get_height(image);
  auto* pixels = static_cast<unsigned char*>(g_try_malloc(line * static_cast<std::size_t>(height)));
  if (pixels == nullptr) return std::unexpected(ImageError{ImageErrorKind::Failed, "mémoire insuffisante"});
  auto pulled = pull_rows(
      in, [&](int y, const VipsPel* row) { std::memcpy(pixels + static_cast<std::size_t>(y) * line, row, line); });
  if (!pulled) {
    g_free(pixels);
    return std::unexpected(std::move(pulled.error()));
  }
  VipsImage* out = vips_image_new_from_memory(pixels, line * static_cast<std::size_t>(height), width, height,
                                              vips_image_get_bands(image), vips_image_get_format(image));
  if (out == nullptr) {
    g_free(pixels);
    return std::unexpected(vips_failure(ImageErrorKind::Failed));
  }
  g_signal_connect(out, "postclose", G_CALLBACK(free_pixels), pixels);
  out->Type = VIPS_INTERPRETATION_sRGB;
  return Image::adopt(out);
}

ImageResult<Image> with_bands(const Image& in, int bands) {
  if (in.bands() == bands) return in;
  if (bands == 4) {
    return run(ImageErrorKind::Failed,
               [&](VipsImage** out) { return vips_bandjoin_const1(in.vips(), out, 255.0, nullptr); });
  }
  return run(ImageErrorKind::Failed,
             [&](VipsImage** out) { return vips_extract_band(in.vips(), out, 0, "n", bands, nullptr); });
}

template <typename Save>
ImageResult<std::string> encode(const Image& picture, int bands, Save save) {
  if (auto started = start_vips(); !started) return std::unexpected(started.error());
  if (picture.empty()) return std::unexpected(ImageError{ImageErrorKind::Failed, "image vide"});
  auto ready = with_bands(picture, bands);
  if (!ready) return std::unexpected(ready.error());
  void* buffer = nullptr;
  std::size_t length = 0;
  if (save(ready->vips(), &buffer, &length) != 0) {
    g_free(buffer);
    return std::unexpected(vips_failure(ImageErrorKind::Failed));
  }
  std::string out(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return out;
}

// Largest reduction done with the full kernel alone.
constexpr double kMaxKernelReduction = 100.0;

VipsKernel kernel_of(Filter filter) { return filter == Filter::Linear ? VIPS_KERNEL_LINEAR : VIPS_KERNEL_LANCZOS3; }

// Rows of the line cache between the two passes of a reduction.
constexpr int kReducedStripRows = 4;

// The whole factor a box filter takes first, leaving the kernel `gap` times
// the target (no box at all for a gap of 0), as libvips' resize chooses it.
int box_factor(double factor, double gap) {
  if (gap < 1.0) return 1;
  return std::max(1, static_cast<int>(std::floor(factor / gap)));
}

// Runs `op` on `x` and puts its result in `x`'s place.
template <typename Op>
std::expected<void, ImageError> apply(Image& x, Op op) {
  auto next = run(ImageErrorKind::Failed, op);
  if (!next) return std::unexpected(std::move(next.error()));
  x = std::move(*next);
  return {};
}

// One axis of `reduce`: a box filter for the whole factor `gap` leaves, then
// the kernel for the rest.
std::expected<void, ImageError> reduce_axis(Image& x, bool rows, std::uint32_t to, VipsKernel kernel, double gap) {
  const auto have = [&] { return rows ? x.width() : x.height(); };
  if (const int box = box_factor(static_cast<double>(have()) / to, gap); box > 1) {
    auto done = apply(x, [&](VipsImage** out) {
      return rows ? vips_shrinkh(x.vips(), out, box, "ceil", TRUE, nullptr)
                  : vips_shrinkv(x.vips(), out, box, "ceil", TRUE, nullptr);
    });
    if (!done) return done;
  }
  if (have() <= to) return {};
  const double factor = static_cast<double>(have()) / to;
  return apply(x, [&](VipsImage** out) {
    return rows ? vips_reduceh(x.vips(), out, factor, "kernel", kernel, nullptr)
                : vips_reducev(x.vips(), out, factor, "kernel", kernel, nullptr);
  });
}

// Scales down to `to`, rows first: each row is reduced on its own as it is
// decoded, and the vertical pass then works on rows already narrow, which a
// line cache hands it a few at a time. libvips' own resize goes down the
// columns first, and the vertical kernel then holds hundreds of full-width
// rows (an 11000-pixel RGBA picture, premultiplied to floats, took 300 MiB).
ImageResult<Image> reduce(const Image& picture, ImageSize to, VipsKernel kernel, double gap) {
  Image x = picture;
  auto done = reduce_axis(x, true, to.width, kernel, gap);
  if (done) {
    done = apply(x, [&](VipsImage** out) {
      return vips_linecache(x.vips(), out, "tile_height", kReducedStripRows, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    });
  }
  if (done) done = reduce_axis(x, false, to.height, kernel, gap);
  if (!done) return std::unexpected(std::move(done.error()));
  return x;
}

// a × b / c rounded to the nearest integer, at least 1.
std::uint32_t scaled(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const std::uint64_t v = (2 * std::uint64_t{a} * b + c) / (2 * std::uint64_t{c});
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(v, 1, UINT32_MAX));
}

}  // namespace

Image::~Image() {
  if (image_ != nullptr) g_object_unref(image_);
}
Image::Image(const Image& other) : image_(other.image_) {
  if (image_ != nullptr) g_object_ref(image_);
}
Image& Image::operator=(const Image& other) {
  if (this != &other) {
    Image copy(other);
    std::swap(image_, copy.image_);
  }
  return *this;
}
Image::Image(Image&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    Image old(std::move(*this));
    image_ = std::exchange(other.image_, nullptr);
  }
  return *this;
}

Image Image::adopt(VipsImage* image) {
  Image out;
  out.image_ = image;
  return out;
}

ImageSize Image::size() const {
  if (image_ == nullptr) return {};
  return {static_cast<std::uint32_t>(vips_image_get_width(image_)),
          static_cast<std::uint32_t>(vips_image_get_height(image_))};
}
int Image::bands() const { return image_ != nullptr ? vips_image_get_bands(image_) : 0; }
bool Image::has_alpha() const { return image_ != nullptr && vips_image_hasalpha(image_); }

namespace {

// An icon image is a PNG when it starts so; anything else is a bitmap.
constexpr std::string_view kPngStart = "\x89PNG";

ImageResult<Image> from_pixels(ImageResult<Rgba8Pixels> pixels) {
  if (!pixels) return std::unexpected(std::move(pixels.error()));
  return from_rgba8(pixels->width, pixels->height, pixels->pixels);
}

// The first image of the icon, best first, that decodes; else why the
// first one failed.
ImageResult<Image> decode_icon(std::string_view bytes) {
  const auto entries = read_ico_directory(bytes);
  if (!entries) return std::unexpected(ImageError{ImageErrorKind::Unreadable, "répertoire d'icône illisible"});
  std::optional<ImageError> first_error;
  for (const IcoEntry& entry : *entries) {
    const auto data = ico_entry_data(bytes, entry);
    if (!data) {
      if (!first_error) first_error = ImageError{ImageErrorKind::Corrupt, "image d'icône hors du fichier"};
      continue;
    }
    auto picture = data->starts_with(kPngStart) ? decode_as(*data, ImageFormat::Png)
                                                : from_pixels(decode_icon_dib(*data));
    if (picture) return picture;
    if (!first_error) first_error = std::move(picture.error());
  }
  return std::unexpected(first_error.value_or(ImageError{ImageErrorKind::Unreadable, "icône sans image"}));
}

}  // namespace

ImageResult<Image> decode(std::string_view bytes) {
  const auto format = sniff(bytes);
  if (!format) return std::unexpected(unrecognised());
  return decode_as(bytes, *format);
}

std::optional<ImageError> check_decoded_size(ImageSize size) {
  if (std::uint64_t{size.width} * size.height * 4 <= kMaxDecodedBytes) return std::nullopt;
  return ImageError{ImageErrorKind::TooLarge, fmt::format("image trop grande : {} × {} pixels (512 Mio au plus une "
                                                          "fois décodée)",
                                                          size.width, size.height)};
}

namespace {

// What a decoder may hold whole while the rest of the picture streams: with
// the rows in flight, a command's peak stays under 200 MiB.
constexpr std::uint64_t kMaxHeldBytes = std::uint64_t{128} << 20;

std::optional<ImageError> check_held(std::uint64_t held, ImageSize size) {
  if (held <= kMaxHeldBytes) return std::nullopt;
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  return ImageError{
      ImageErrorKind::TooLarge,
      fmt::format("image trop grande pour être décodée d'un bloc : {} × {} pixels ({} Mio, {} Mio au plus)", size.width,
                  size.height, (held + kMiB - 1) / kMiB, kMaxHeldBytes / kMiB)};
}

// Whole: the caller keeps every pixel anyway. Streamed: rows flow on and
// only what the decoder itself holds whole stays (bounded by kMaxHeldBytes).
enum class Use { Whole, Streamed };

// The picture in `bytes` as a lazy, normalised pipeline, its decoder asked
// to shrink as far as `need` allows (no shrink for an unreadable `need`).
// Refused before any decoder runs when what it would hand back is too
// large, and before any pixel is decoded when it would hold more.
ImageResult<Image> open_picture(std::string_view bytes, ImageFormat format, ImageSize need, Use use) {
  if (format == ImageFormat::Bmp) return from_pixels(decode_bmp(bytes));
  if (format == ImageFormat::Ico) return decode_icon(bytes);
  const ImageSize declared = header_size_as(bytes, format);
  if (declared.unreadable()) return std::unexpected(unreadable_header(format));
  const Shrink shrink = shrink_for(format, declared, need);
  const ImageSize most = shrunk_size(declared, shrink);
  if (auto too_large = check_decoded_size(most)) return std::unexpected(std::move(*too_large));
  if (auto started = start_vips(); !started) return std::unexpected(started.error());
  auto loaded = load(bytes, format, shrink);
  if (!loaded) return loaded;
  // The decoder must see the size we checked, or the check meant nothing.
  const ImageSize got = loaded->size();
  if (shrink.any() ? got.width > most.width || got.height > most.height : got != declared) {
    return std::unexpected(ImageError{
        ImageErrorKind::Corrupt, fmt::format("taille incohérente : l'en-tête annonce {} × {}, le décodeur lit {} × {}",
                                             most.width, most.height, got.width, got.height)});
  }
  if (use == Use::Streamed) {
    if (auto too_large = check_held(held_bytes(bytes, format, *loaded, declared), declared)) {
      return std::unexpected(std::move(*too_large));
    }
  }
  return normalise(std::move(*loaded));
}

// `size`, or the largest size that fits `box` when it does not: never enlarged.
ImageSize fit_without_enlarging(ImageSize size, ImageSize box) {
  if (size.width <= box.width && size.height <= box.height) return size;
  return fit_within(size, box);
}

}  // namespace

ImageResult<Image> decode_as(std::string_view bytes, ImageFormat format) {
  auto picture = open_picture(bytes, format, ImageSize{}, Use::Whole);
  if (!picture) return picture;
  // Decode now, while `bytes` is alive, so that a broken file fails here.
  return decode_into_memory(*picture);
}

ImageResult<Encoded> probe(std::string bytes) {
  const auto format = sniff(bytes);
  if (!format) return std::unexpected(unrecognised());
  const ImageSize size = header_size_as(bytes, *format);
  if (size.unreadable()) return std::unexpected(unreadable_header(*format));
  return Encoded{std::move(bytes), *format, size};
}

ImageResult<Image> decode_within(const Encoded& picture, ImageSize box, Filter filter) {
  ImageSize target = fit_without_enlarging(picture.size, box);
  auto in = open_picture(picture.bytes, picture.format, target, Use::Streamed);
  if (!in) return in;
  // An icon whose best image did not decode gives a smaller one: still
  // never enlarged.
  if (in->width() < target.width || in->height() < target.height) target = fit_without_enlarging(in->size(), box);
  auto out = resize(*in, target, filter);
  if (!out) return out;
  return decode_into_memory(*out);
}

ImageResult<Image> decode_cover(const Encoded& picture, ImageSize box, Filter filter) {
  auto in = open_picture(picture.bytes, picture.format, cover_size(picture.size, box), Use::Streamed);
  if (!in) return in;
  auto cut = cover_crop(*in, box, filter);
  if (!cut) return cut;
  return decode_into_memory(*cut);
}

ImageResult<std::string> transcode_png(const Encoded& picture) {
  // The encoder's threads can take a failed decoder for a finished one: the
  // pixels are checked on this thread first.
  if (auto whole = check_decodes(picture); !whole) return std::unexpected(std::move(whole.error()));
  auto in = open_picture(picture.bytes, picture.format, ImageSize{}, Use::Streamed);
  if (!in) return std::unexpected(std::move(in.error()));
  return encode_png(*in);
}

ImageResult<void> check_decodes(const Encoded& picture) {
  auto in = open_picture(picture.bytes, picture.format, ImageSize{}, Use::Streamed);
  if (!in) return std::unexpected(std::move(in.error()));
  return pull_rows(*in, [](int, const VipsPel*) {});
}

ImageResult<Image> from_rgba8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels) {
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  if (width == 0 || height == 0 || bytes > kMaxDecodedBytes || pixels.size() != bytes) {
    return std::unexpected(
        ImageError{ImageErrorKind::Failed, fmt::format("pixels incohérents pour {} × {} en RGBA", width, height)});
  }
  if (auto started = start_vips(); !started) return std::unexpected(started.error());
  auto raw = run(ImageErrorKind::Failed, [&](VipsImage** out) {
    *out = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), static_cast<int>(width),
                                           static_cast<int>(height), 4, VIPS_FORMAT_UCHAR);
    return *out == nullptr ? -1 : 0;
  });
  if (!raw) return raw;
  return run(ImageErrorKind::Failed, [&](VipsImage** out) {
    return vips_copy(raw->vips(), out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  });
}

ImageSize fit_within(ImageSize picture, ImageSize box) {
  if (picture.unreadable() || box.unreadable()) return {};
  // Compare the aspect ratios exactly: picture.w / picture.h <= box.w / box.h.
  if (std::uint64_t{picture.width} * box.height <= std::uint64_t{box.width} * picture.height) {
    return {scaled(picture.width, box.height, picture.height), box.height};
  }
  return {box.width, scaled(picture.height, box.width, picture.width)};
}

ImageSize cover_size(ImageSize picture, ImageSize box) {
  if (picture.unreadable() || box.unreadable()) return {};
  if (std::uint64_t{picture.width} * box.height <= std::uint64_t{box.width} * picture.height) {
    return {box.width, std::max(box.height, scaled(picture.height, box.width, picture.width))};
  }
  return {std::max(box.width, scaled(picture.width, box.height, picture.height)), box.height};
}

ImageResult<Image> resize(const Image& picture, ImageSize to, Filter filter) {
  if (auto started = start_vips(); !started) return std::unexpected(started.error());
  if (picture.empty() || to.unreadable()) {
    return std::unexpected(ImageError{ImageErrorKind::Failed, "taille de destination vide"});
  }
  if (picture.size() == to) return picture;
  const double hscale = static_cast<double>(to.width) / picture.width();
  const double vscale = static_cast<double>(to.height) / picture.height();
  // Alpha is premultiplied while scaling, so transparent pixels lend no
  // colour to their neighbours.
  const bool alpha = picture.has_alpha();
  Image in = picture;
  if (alpha) {
    auto pre = run(ImageErrorKind::Failed, [&](VipsImage** out) { return vips_premultiply(in.vips(), out, nullptr); });
    if (!pre) return pre;
    in = std::move(*pre);
  }
  // Fast reduces by whole factors with a box filter down to twice the target;
  // the others compute every output pixel from the full kernel, except for
  // reductions beyond the kernel's reach (the library caps its size), which
  // box-reduce first to within four times the target.
  const double factor = std::max(1.0 / hscale, 1.0 / vscale);
  const double gap = filter == Filter::Fast ? 2.0 : factor > kMaxKernelReduction ? 4.0 : 0.0;
  auto scaled_image = hscale <= 1.0 && vscale <= 1.0
                          ? reduce(in, to, kernel_of(filter), gap)
                          : run(ImageErrorKind::Failed, [&](VipsImage** out) {
                              return vips_resize(in.vips(), out, hscale, "vscale", vscale, "kernel", kernel_of(filter),
                                                 "gap", gap, nullptr);
                            });
  if (!scaled_image) return scaled_image;
  Image out = std::move(*scaled_image);
  if (alpha) {
    auto un = run(ImageErrorKind::Failed, [&](VipsImage** o) { return vips_unpremultiply(out.vips(), o, nullptr); });
    if (!un) return un;
    auto cast = run(ImageErrorKind::Failed, [&](VipsImage** o) { return vips_cast_uchar(un->vips(), o, nullptr); });
    if (!cast) return cast;
    out = std::move(*cast);
  }
  // Rounding inside the library can miss the target by a pixel: cut the
  // excess, repeat the last row or column for a shortfall.
  if (out.size() != to) {
    auto exact = run(ImageErrorKind::Failed, [&](VipsImage** o) {
      return vips_embed(out.vips(), o, 0, 0, static_cast<int>(to.width), static_cast<int>(to.height), "extend",
                        VIPS_EXTEND_COPY, nullptr);
    });
    if (!exact) return exact;
    out = std::move(*exact);
  }
  return out;
}

ImageResult<Image> crop(const Image& picture, std::uint32_t left, std::uint32_t top, ImageSize size) {
  if (auto started = start_vips(); !started) return std::unexpected(started.error());
  const ImageSize have = picture.size();
  if (size.unreadable() || std::uint64_t{left} + size.width > have.width ||
      std::uint64_t{top} + size.height > have.height) {
    return std::unexpected(
        ImageError{ImageErrorKind::Failed, fmt::format("découpe {} × {} en ({}, {}) hors de l'image {} × {}",
                                                       size.width, size.height, left, top, have.width, have.height)});
  }
  if (left == 0 && top == 0 && size == have) return picture;
  return run(ImageErrorKind::Failed, [&](VipsImage** out) {
    return vips_extract_area(picture.vips(), out, static_cast<int>(left), static_cast<int>(top),
                             static_cast<int>(size.width), static_cast<int>(size.height), nullptr);
  });
}

ImageResult<Image> cover_crop(const Image& picture, ImageSize box, Filter filter) {
  const ImageSize cover = cover_size(picture.size(), box);
  auto scaled_image = resize(picture, cover, filter);
  if (!scaled_image) return scaled_image;
  return crop(*scaled_image, (cover.width - box.width) / 2, (cover.height - box.height) / 2, box);
}

ImageResult<std::string> encode_png(const Image& picture) {
  return encode(picture, 4, [](VipsImage* in, void** buffer, std::size_t* length) {
    return vips_pngsave_buffer(in, buffer, length, "strip", TRUE, "bitdepth", 8, nullptr);
  });
}

ImageResult<std::string> encode_jpeg(const Image& picture, int quality) {
  const int q = std::clamp(quality, 1, 100);
  return encode(picture, 3, [q](VipsImage* in, void** buffer, std::size_t* length) {
    return vips_jpegsave_buffer(in, buffer, length, "Q", q, "strip", TRUE, nullptr);
  });
}

ImageResult<std::string> encode_webp_lossless(const Image& picture) {
  return encode(picture, 4, [](VipsImage* in, void** buffer, std::size_t* length) {
    return vips_webpsave_buffer(in, buffer, length, "lossless", TRUE, "strip", TRUE, nullptr);
  });
}

}  // namespace orbel::image
