// Pictures made at test time by ImageMagick's convert (make_pictures.sh),
// read by our sniffer and header reader, decoded, scaled and encoded.

#include <vips/vips.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orbel/image/header.hpp"
#include "orbel/image/image.hpp"
#include "picture_difference.hpp"
#include "private_home.hpp"

namespace fs = std::filesystem;
using orbel::testing::mean_difference;
using orbel::testing::read_bytes;
using orbel::testing::write_bytes;
using namespace orbel::image;

namespace {

// All tests in the suite share one folder of pictures made once by the script; `picture` returns a
// file's bytes and `path` its location, for the readers that take a path.
class Pictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps test processes that run at the same time from sharing or
    // deleting each other's pictures.
    dir_ = new fs::path(fs::temp_directory_path() / ("orbel-image-" + std::to_string(::getpid())));
    const std::string script = std::string(std::getenv("ORBEL_SOURCE_DIR")) + "/tests/image/make_pictures.sh";
    const std::string cmd = "'" + script + "' '" + dir_->string() + "' >/dev/null 2>&1";
    // The script's output is discarded, so on failure only the command line is reported; the
    // `ASSERT` ends setup, and the tests run without their pictures.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The `error_code` overload keeps a failed removal from throwing during teardown.
    fs::remove_all(*dir_, ec);
    delete dir_;
  }
  static std::string picture(const std::string& name) { return read_bytes(*dir_ / name); }
  static fs::path path(const std::string& name) { return *dir_ / name; }

  // Allocated in `SetUpTestSuite` and deleted in `TearDownTestSuite`; it is null before the suite
  // starts.
  static fs::path* dir_;
};
fs::path* Pictures::dir_ = nullptr;

// The pixel's bands at (x, y).
std::vector<double> pixel(const Image& img, int x, int y) {
  double* values = nullptr;
  int n = 0;
  // libvips allocates the band array, which is released with `g_free` after copying; a point
  // outside the picture gives an empty vector.
  if (vips_getpoint(img.vips(), &values, &n, x, y, nullptr) != 0) return {};
  std::vector<double> out(values, values + n);
  g_free(values);
  return out;
}

// Most significant byte first, as PNG lengths and CRCs are stored; `le32` below writes the reverse
// order.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  // The CRC covers the chunk type and data but not the length, which counts the data alone.
  const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

// A valid PNG header of the given size (RGBA) with a three-byte IDAT: no
// pixels behind it.
std::string png_declaring(std::uint32_t w, std::uint32_t h, bool interlaced = false) {
  // 13 bytes: width, height, four fixed bytes, then the interlace flag that the last test uses to
  // make a PNG the decoder must hold whole.
  const std::string ihdr = be32(w) + be32(h) + std::string("\x08\x06\x00\x00", 4) +
                           static_cast<char>(interlaced ? 1 : 0);
  // 8 signature bytes + 25 for IHDR + 15 for IDAT + 12 for IEND = 60, the size the bomb test
  // checks.
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
         png_chunk("IDAT", std::string("\x78\x9c\x03", 3)) + png_chunk("IEND", "");
}

// `header` is both what the header readers report and what the decoder must produce; `bands` is
// the count after decoding into sRGB.
struct PictureCase {
  const char* file;
  ImageFormat format;
  ImageSize header;
  int bands;
};

TEST_F(Pictures, EachFormatIsSniffedMeasuredAndDecodedAtItsHeaderSize) {
  const PictureCase cases[] = {
      {"rgba.png", ImageFormat::Png, {64, 48}, 4},      {"palette.png", ImageFormat::Png, {40, 30}, 3},
      {"greyalpha.png", ImageFormat::Png, {40, 30}, 4}, {"deep16.png", ImageFormat::Png, {41, 31}, 3},
      {"photo.jpg", ImageFormat::Jpeg, {120, 80}, 3},   {"progressive.jpg", ImageFormat::Jpeg, {120, 80}, 3},
      {"cmyk.jpg", ImageFormat::Jpeg, {50, 40}, 3},     {"late_sof.jpg", ImageFormat::Jpeg, {70, 60}, 3},
      {"lossy.webp", ImageFormat::WebP, {33, 21}, 3},   {"lossless.webp", ImageFormat::WebP, {34, 22}, 3},
      {"alpha.webp", ImageFormat::WebP, {35, 23}, 4},   {"animated.webp", ImageFormat::WebP, {30, 20}, 3},
      {"animated.gif", ImageFormat::Gif, {30, 20}, 3},  {"info.bmp", ImageFormat::Bmp, {37, 23}, 4},
      {"core.bmp", ImageFormat::Bmp, {38, 24}, 4},      {"three.ico", ImageFormat::Ico, {256, 256}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = picture(c.file);
    // The sniffer, the in-memory header reader and the file header reader must all agree with one
    // another before the decode is checked.
    EXPECT_EQ(sniff(bytes), c.format);
    EXPECT_EQ(header_size(bytes), c.header);
    EXPECT_EQ(file_header_size(path(c.file)), c.header);
    auto decoded = decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->size(), c.header);
    EXPECT_EQ(decoded->bands(), c.bands);
    // Every picture decodes to 8-bit bands, the 16-bit PNG included.
    EXPECT_EQ(vips_image_get_format(decoded->vips()), VIPS_FORMAT_UCHAR);
    // Decoding with the format stated up front must give the same size as decoding with the
    // sniffer's guess.
    auto as = decode_as(bytes, c.format);
    ASSERT_TRUE(as) << as.error().message;
    EXPECT_EQ(as->size(), c.header);
  }
}

TEST_F(Pictures, ColourFormsComeOutAsSrgb) {
  // CMYK blue (full cyan and magenta) stays blue; an animation gives its
  // first frame (red).
  auto cmyk = decode(picture("cmyk.jpg"));
  ASSERT_TRUE(cmyk);
  const auto blue = pixel(*cmyk, 10, 10);
  ASSERT_EQ(blue.size(), 3u);
  // A margin of 50 over both other bands means the CMYK conversion kept the colour blue instead of
  // just passing through a bright pixel.
  EXPECT_GT(blue[2], blue[0] + 50);
  EXPECT_GT(blue[2], blue[1] + 50);
  for (const char* file : {"animated.gif", "animated.webp"}) {
    auto first = decode(picture(file));
    ASSERT_TRUE(first) << file;
    const auto red = pixel(*first, 5, 5);
    EXPECT_GT(red[0], 200) << file;
    EXPECT_LT(red[1], 60) << file;
  }
  // 16-bit values are scaled down, not clipped: the gradient still spans the range.
  auto deep = decode(picture("deep16.png"));
  ASSERT_TRUE(deep);
  // Top row bright, row 30 dark: if the 16-bit values were clipped to 255, both rows would read
  // high.
  EXPECT_GT(pixel(*deep, 0, 0)[0], 200);
  EXPECT_LT(pixel(*deep, 0, 30)[0], 60);
}

TEST_F(Pictures, TopDownBmpCountsByMagnitude) {
  std::string bmp = picture("info.bmp");
  // -23 in two's complement marks a top-down BMP; its magnitude, 23, is the height.
  const std::string down = le32(static_cast<std::uint32_t>(-23));
  // Offset 22 is the height field: 2 bytes of "BM", 12 more of the file header, then 4 of header
  // size and 4 of width, as the negative-width case below lays out.
  bmp.replace(22, 4, down);
  EXPECT_EQ(header_size(bmp), (ImageSize{37, 23}));
  bmp.replace(22, 4, le32(0x80000000u));  // INT32_MIN has no magnitude
  EXPECT_TRUE(header_size(bmp).unreadable());
}

TEST_F(Pictures, HeaderReaderEdgeCases) {
  const std::string soi("\xff\xd8", 2);
  // The frame stores height before width (as `with_frame_size` also writes them), so 0x0020 then
  // 0x0030 means 48 wide and 32 high.
  const std::string sof0 = std::string("\xff\xc0\x00\x11\x08", 5) + std::string("\x00\x20\x00\x30", 4) +
                           std::string(12, '\0');
  const std::string dht = std::string("\xff\xc4\x00\x04\x00\x00", 6);
  const std::string sos = std::string("\xff\xda\x00\x02", 4);
  const std::string ico_head("\0\0\1\0", 4);
  const auto ico_entry = [](unsigned char w, unsigned char h) {
    std::string e(16, '\0');
    e[0] = static_cast<char>(w);
    e[1] = static_cast<char>(h);
    return e;
  };
  struct Case {
    const char* what;
    std::string bytes;
    ImageSize size;
  };
  // In the fill-byte case `sof0.substr(1)` drops the segment's leading 0xFF, since the fill run
  // supplies it. In the VP8L case the packed field holds width−1 in its low 14 bits and height−1
  // in the next 14, so 99 and 49 read back as 100 × 50.
  const Case cases[] = {
      {"JPEG frame after a Huffman table (C4 is not a frame)", soi + dht + sof0, {0x30, 0x20}},
      {"JPEG fill bytes before a marker", soi + std::string("\xff\xff\xff", 3) + sof0.substr(1), {0x30, 0x20}},
      {"JPEG scan before any frame", soi + sos + sof0, {}},
      {"JPEG segment length below 2", soi + std::string("\xff\xe0\x00\x01", 4) + sof0, {}},
      {"JPEG cut inside its frame header", soi + sof0.substr(0, 7), {}},
      {"ICO: 0 means 256, the largest wins",
       ico_head + std::string("\x02\x00", 2) + ico_entry(48, 48) + ico_entry(0, 0),
       {256, 256}},
      {"ICO with a truncated directory", ico_head + std::string("\x02\x00", 2) + ico_entry(48, 48), {}},
      {"ICO without entries", ico_head + std::string("\0\0", 2), {}},
      {"GIF cut before its screen", "GIF89a\x10", {}},
      {"PNG without IHDR first", std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("tEXt", "abcdefgh"), {}},
      {"BMP with an unknown header size", "BM" + std::string(12, '\0') + le32(20) + le32(5) + le32(5), {}},
      {"BMP with a negative width",
       "BM" + std::string(12, '\0') + le32(40) + le32(static_cast<std::uint32_t>(-5)) + le32(5),
       {}},
      {"WebP VP8L",
       std::string("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2f", 21) + le32((99u) | (49u << 14)) + std::string(8, '\0'),
       {100, 50}},
      {"WebP of an unknown chunk", std::string("RIFF\0\0\0\0WEBPVP9 ", 16) + std::string(14, '\0'), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(header_size(c.bytes), c.size) << c.what;
  }
}

TEST_F(Pictures, DocumentsAndTextAreRefusedBeforeAnyLoader) {
  const std::string documents[] = {
      R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="10" height="10"><image xlink:href="file:///etc/passwd" width="10" height="10"/></svg>)",
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [] /Count 0 >> "
      "endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n",
      "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 10 10\nnewpath 0 0 moveto 10 10 lineto stroke showpage\n",
      "just some text, not a picture\n",
  };
  for (const auto& doc : documents) {
    // Each document is turned away by the sniffer itself, and `decode` reports it as
    // `Unrecognised` rather than handing it to a loader.
    EXPECT_EQ(sniff(doc), std::nullopt);
    auto decoded = decode(doc);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, ImageErrorKind::Unrecognised);
  }
  // Behind the sniffer, the library's own guessing finds every other loader
  // blocked: neither the SVG nor a BMP (ImageMagick's loader) opens.
  ASSERT_TRUE(decode(picture("photo.jpg")));  // libvips started
  for (const std::string& bytes : {documents[0], picture("info.bmp")}) {
    // Calls libvips directly with no format named, skipping the sniffer; the earlier decode makes
    // sure libvips is already set up, so a null here comes from loaders being blocked.
    VipsImage* img = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    EXPECT_EQ(img, nullptr);
    if (img != nullptr) g_object_unref(img);
    // Clears the libvips error buffer so these expected failures do not leak into later error
    // messages.
    vips_error_clear();
  }
}

TEST_F(Pictures, ASixtyBytePictureDeclaringFortyThousandSquaredIsRefused) {
  const std::string bomb = png_declaring(40000, 40000);
  EXPECT_EQ(bomb.size(), 60u);
  // The header reader still reports the declared size; only `decode` refuses it.
  EXPECT_EQ(header_size(bomb), (ImageSize{40000, 40000}));
  auto decoded = decode(bomb);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, ImageErrorKind::TooLarge);
  EXPECT_NE(decoded.error().message.find("40000 × 40000"), std::string::npos) << decoded.error().message;
  // Just inside the limit the loader runs (and finds no pixel data).
  auto inside = decode(png_declaring(16384, 8192));
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().kind, ImageErrorKind::Corrupt);
}

TEST_F(Pictures, BrokenPicturesFailWhenDecoded) {
  const std::string photo = picture("photo.jpg");
  auto cut = decode(photo.substr(0, photo.size() / 2));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, ImageErrorKind::Corrupt);
  EXPECT_FALSE(cut.error().message.empty());
  // A JPEG forced through the PNG loader must fail rather than fall back to another loader.
  auto wrong = decode_as(photo, ImageFormat::Png);
  ASSERT_FALSE(wrong);
  // Errors are cleared after use: the next failure carries only its own text.
  auto png_cut = decode(picture("rgba.png").substr(0, 100));
  ASSERT_FALSE(png_cut);
  // If errors were not cleared, the JPEG failures above would show up inside this PNG's message.
  EXPECT_EQ(png_cut.error().message.find("jpeg"), std::string::npos) << png_cut.error().message;

  // The streamed uses fail alike, whichever step first meets the break.
  for (const std::string& whole : {photo, picture("rgba.png")}) {
    // Cutting at two thirds keeps the header whole, so `probe` succeeds and every later step has
    // to notice the break itself.
    auto broken = probe(whole.substr(0, whole.size() * 2 / 3));
    ASSERT_TRUE(broken);  // the header is whole
    EXPECT_FALSE(check_decodes(*broken));
    EXPECT_FALSE(transcode_png(*broken));
    EXPECT_FALSE(decode_within(*broken, {16, 16}, Filter::Linear));
    EXPECT_FALSE(decode_cover(*broken, {16, 16}, Filter::Lanczos3));
  }
  // `probe` classes bytes that are no picture as `Unrecognised`, as `decode` does.
  EXPECT_EQ(probe("just words").error().kind, ImageErrorKind::Unrecognised);
}

// A 1000 × 500 picture: red quarter, green half, blue quarter.
Image three_bands() {
  // 1000 × 500 × 4 = 2,000,000 bytes, one RGBA quadruple per pixel, filled row by row.
  std::vector<std::uint8_t> rgba(1000 * 500 * 4);
  for (int y = 0; y < 500; ++y) {
    for (int x = 0; x < 1000; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * 1000 + x) * 4];
      p[0] = x < 250 ? 255 : 0;
      p[1] = x >= 250 && x < 750 ? 255 : 0;
      p[2] = x >= 750 ? 255 : 0;
      p[3] = 255;
    }
  }
  auto img = from_rgba8(1000, 500, rgba);
  EXPECT_TRUE(img);
  return *img;
}

TEST(ImageGeometry, CoverSizesAcrossAspectRatios) {
  struct Case {
    ImageSize picture, box, cover;
  };
  // The picture scales up or down until it covers the box on both sides; for example 640 × 480
  // into 100 × 100 scales by 100/480, giving 133.3 × 100, which comes out as 133 × 100.
  const Case cases[] = {
      {{1000, 500}, {512, 512}, {1024, 512}},
      {{500, 1000}, {512, 512}, {512, 1024}},
      {{640, 480}, {100, 100}, {133, 100}},
      {{100, 100}, {300, 200}, {300, 300}},
      {{3, 1000}, {7, 5}, {7, 2333}},
      {{1920, 1080}, {1920, 1080}, {1920, 1080}},
      {{1, 1}, {5, 3}, {5, 5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cover_size(c.picture, c.box), c.cover) << c.picture.width << "x" << c.picture.height;
  }
  // Scaling only shrinks the picture to fit inside the box: 400 × 2000 into 256 scales by 0.128,
  // giving 51.2 × 256, which comes out as 51; 5000 × 1 keeps a height of 1 rather than 0.
  EXPECT_EQ(fit_within({1920, 1080}, {480, 480}), (ImageSize{480, 270}));
  EXPECT_EQ(fit_within({400, 2000}, {256, 256}), (ImageSize{51, 256}));
  EXPECT_EQ(fit_within({5000, 1}, {64, 64}), (ImageSize{64, 1}));
}

TEST(ImageGeometry, CoverCropOfAWidePictureIsItsCentreSquare) {
  const Image wide = three_bands();
  // The cover size is 1024 × 512, and the centre 512 columns (256 to 768) are exactly the green
  // half, which spans 250 to 750 scaled by 1.024.
  auto square = cover_crop(wide, {512, 512});
  ASSERT_TRUE(square) << square.error().message;
  EXPECT_EQ(square->size(), (ImageSize{512, 512}));
  // Columns 4 and 507 stay clear of the crop's edges, where a filter may blend in the neighbouring
  // red or blue.
  for (int x : {4, 256, 507}) {
    const auto p = pixel(*square, x, 256);
    EXPECT_LT(p[0], 40) << x;
    EXPECT_GT(p[1], 215) << x;
    EXPECT_LT(p[2], 40) << x;
  }
  // Every filter lands on the exact size, odd ones included.
  for (Filter f : {Filter::Lanczos3, Filter::Linear, Filter::Fast}) {
    for (ImageSize to :
         {ImageSize{333, 77}, ImageSize{1, 1}, ImageSize{1001, 499}, ImageSize{37, 1999}, ImageSize{2, 3000}}) {
      auto r = resize(wide, to, f);
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->size(), to);
      EXPECT_TRUE(encode_png(*r));
    }
    auto c = cover_crop(wide, {97, 131}, f);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->size(), (ImageSize{97, 131}));
  }
  // 900 + 200 runs past the 1000-pixel width, so the crop fails instead of clamping.
  EXPECT_FALSE(crop(wide, 900, 0, {200, 10}));
}

TEST_F(Pictures, EncodedOutputsReadBackWithTheirBands) {
  auto opaque = decode(picture("photo.jpg"));  // 3 bands
  auto clear = decode(picture("rgba.png"));    // 4 bands, alpha from 0 to 1
  ASSERT_TRUE(opaque && clear);

  auto png = encode_png(*opaque);
  ASSERT_TRUE(png);
  auto png_back = decode(*png);
  ASSERT_TRUE(png_back);
  EXPECT_EQ(png_back->bands(), 4);
  // `encode_png` writes four bands even for a 3-band picture, with alpha set to full.
  EXPECT_EQ(pixel(*png_back, 3, 3)[3], 255);  // an opaque alpha was added

  auto jpeg = encode_jpeg(*clear, 75);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(sniff(*jpeg), ImageFormat::Jpeg);
  auto jpeg_back = decode(*jpeg);
  ASSERT_TRUE(jpeg_back);
  EXPECT_EQ(jpeg_back->bands(), 3);
  EXPECT_EQ(jpeg_back->size(), clear->size());
  auto low = encode_jpeg(*opaque, 10);
  auto high = encode_jpeg(*opaque, 95);
  ASSERT_TRUE(low && high);
  // At the same size, a lower quality must give fewer bytes.
  EXPECT_LT(low->size(), high->size());

  auto webp = encode_webp_lossless(*clear);
  ASSERT_TRUE(webp);
  auto webp_back = decode(*webp);
  ASSERT_TRUE(webp_back);
  EXPECT_EQ(webp_back->bands(), 4);
  // Lossless WebP must give back the exact band values, alpha included.
  EXPECT_EQ(pixel(*webp_back, 40, 10), pixel(*clear, 40, 10));  // lossless

  auto scaled = resize(*clear, {16, 12}, Filter::Lanczos3);
  ASSERT_TRUE(scaled);
  auto scaled_png = encode_png(*scaled);
  ASSERT_TRUE(scaled_png);
  EXPECT_EQ(header_size(*scaled_png), (ImageSize{16, 12}));
}

TEST(ImagePixels, FromRgba8ChecksItsBuffer) {
  // 2 × 1 pixels at 4 bytes each is 8 bytes; 3 × 1 would need 12, so that call fails.
  const std::vector<std::uint8_t> two(2 * 1 * 4, 200);
  auto ok = from_rgba8(2, 1, two);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->bands(), 4);
  EXPECT_TRUE(ok->has_alpha());
  EXPECT_FALSE(from_rgba8(3, 1, two));
  // A zero size with an empty buffer is refused, even though the buffer matches its size.
  EXPECT_FALSE(from_rgba8(0, 0, {}));
}

// The streamed uses give what the whole decode followed by the same steps
// gives, for every format.
TEST_F(Pictures, StreamedUsesMatchTheWholeDecode) {
  for (const char* file :
       {"rgba.png", "palette.png", "greyalpha.png", "deep16.png", "photo.jpg", "progressive.jpg", "cmyk.jpg",
        "lossy.webp", "alpha.webp", "animated.webp", "animated.gif", "info.bmp", "three.ico"}) {
    SCOPED_TRACE(file);
    const std::string bytes = picture(file);
    auto whole = decode(bytes);
    auto encoded = probe(bytes);
    ASSERT_TRUE(whole && encoded);
    EXPECT_EQ(encoded->size, whole->size());
    EXPECT_TRUE(check_decodes(*encoded));
    auto png = transcode_png(*encoded);
    ASSERT_TRUE(png);
    auto back = decode(*png);
    // If the whole encode fails, `value_or("")` makes `want` a failed decode, which the assert
    // below catches.
    auto want = decode(encode_png(*whole).value_or(""));
    ASSERT_TRUE(back && want);
    EXPECT_EQ(back->size(), want->size());
    // The streamed transcode must match the whole decode pixel for pixel.
    EXPECT_EQ(mean_difference(*back, *want), 0.0);

    const ImageSize box{24, 24};
    auto within = decode_within(*encoded, box, Filter::Linear);
    // The streamed result is checked against a whole decode resized to the same `fit_within` size
    // with the same filter; a mean difference below 1 allows for rounding.
    auto expected = resize(*whole, fit_within(whole->size(), box), Filter::Linear);
    ASSERT_TRUE(within && expected);
    EXPECT_EQ(within->size(), expected->size());
    EXPECT_LT(mean_difference(*within, *expected), 1.0);
    // Never enlarged.
    auto large_box = decode_within(*encoded, {1000, 1000}, Filter::Linear);
    ASSERT_TRUE(large_box);
    EXPECT_EQ(large_box->size(), whole->size());

    auto cover = decode_cover(*encoded, {20, 30}, Filter::Lanczos3);
    auto cut = cover_crop(*whole, {20, 30}, Filter::Lanczos3);
    ASSERT_TRUE(cover && cut);
    EXPECT_EQ(cover->size(), (ImageSize{20, 30}));
    EXPECT_LT(mean_difference(*cover, *cut), 1.0);
  }
}

// A large JPEG shrinks while it decodes, and still looks like the whole
// decode scaled down.
TEST_F(Pictures, LargeJpegsShrinkWhileTheyDecode) {
  const fs::path big = path("big.jpg");
  // `convert` is run from the PATH; the output goes into the suite folder, so teardown removes it.
  const std::string cmd = "convert -size 4000x3000 gradient:red-blue -quality 90 '" + big.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string bytes = read_bytes(big);
  auto whole = decode(bytes);
  auto encoded = probe(bytes);
  ASSERT_TRUE(whole && encoded);
  auto within = decode_within(*encoded, {360, 360}, Filter::Linear);
  // 4000 × 3000 into a 360 box scales by 0.09, giving 360 × 270.
  auto expected = resize(*whole, {360, 270}, Filter::Linear);
  ASSERT_TRUE(within && expected);
  EXPECT_EQ(within->size(), (ImageSize{360, 270}));
  // The looser bound of 2 allows for the JPEG shrinking while it decodes before the final resize.
  EXPECT_LT(mean_difference(*within, *expected), 2.0);
  auto cover = decode_cover(*encoded, {100, 100}, Filter::Lanczos3);
  auto cut = cover_crop(*whole, {100, 100}, Filter::Lanczos3);
  ASSERT_TRUE(cover && cut);
  EXPECT_LT(mean_difference(*cover, *cut), 2.0);
}

// `bytes` with the size of its first start-of-frame segment set to w × h.
std::string with_frame_size(std::string bytes, std::uint16_t w, std::uint16_t h) {
  // Starts after the start marker; `i + 9 < size` makes sure bytes `i+5` to `i+8` exist before
  // they are written.
  for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
    const auto marker = static_cast<unsigned char>(bytes[i + 1]);
    // Only the first 0xFF 0xC0 or 0xFF 0xC2 pair is changed; the size fields sit 5 to 8 bytes
    // after the marker's 0xFF.
    if (static_cast<unsigned char>(bytes[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
      bytes[i + 5] = static_cast<char>(h >> 8);
      bytes[i + 6] = static_cast<char>(h);
      bytes[i + 7] = static_cast<char>(w >> 8);
      bytes[i + 8] = static_cast<char>(w);
      return bytes;
    }
  }
  // Fails the test but returns the bytes unchanged, so the case goes on and fails on its own
  // checks.
  ADD_FAILURE() << "no frame header";
  return bytes;
}

// The bound on decoded pixels counts what the decoder must produce or hold:
// a baseline JPEG shrinks on load within it, while a progressive JPEG (every
// coefficient held) and a PNG (no shrink) of the same size are refused before
// any pixel is decoded. Streamed, an interlaced PNG within that bound is
// still refused: it would be held whole.
TEST_F(Pictures, TheBoundCountsWhatTheDecoderHolds) {
  // `whole_too_large` is what `decode` reports and `thumbnail_too_large` is what `decode_within`
  // reports for the same bytes.
  struct Case {
    const char* name;
    std::string bytes;
    bool whole_too_large;
    bool thumbnail_too_large;
  };
  const Case cases[] = {
      {"baseline JPEG", with_frame_size(picture("photo.jpg"), 16384, 16384), true, false},
      {"progressive JPEG", with_frame_size(picture("progressive.jpg"), 16384, 16384), true, true},
      {"PNG", png_declaring(16384, 16384), true, true},
      {"PNG within the bound", png_declaring(11000, 11000), false, false},
      {"interlaced PNG within the bound", png_declaring(11000, 11000, true), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto encoded = probe(c.bytes);
    ASSERT_TRUE(encoded);
    auto whole = decode(c.bytes);
    // Every case lacks pixels, so `decode` fails either way; the check is only whether it fails as
    // `TooLarge` before reading any pixels.
    ASSERT_FALSE(whole);  // every case lacks the pixels its header declares
    EXPECT_EQ(whole.error().kind == ImageErrorKind::TooLarge, c.whole_too_large) << whole.error().message;
    // Let through, the decoder may fill in what is missing.
    auto thumb = decode_within(*encoded, {360, 360}, Filter::Linear);
    // The expected value is true only for a failure of kind `TooLarge`; a success, or a failure of
    // another kind, counts as false.
    EXPECT_EQ(!thumb && thumb.error().kind == ImageErrorKind::TooLarge, c.thumbnail_too_large)
        << (thumb ? "decoded" : thumb.error().message);
    if (c.thumbnail_too_large) {
      const std::string& message = thumb.error().message;
      // The message must give the size declared in the header: 16384 × 16384 for the cases over
      // the bound, 11000 × 11000 for the interlaced PNG.
      EXPECT_TRUE(message.starts_with("image trop grande") &&
                  message.find(c.whole_too_large ? "16384 × 16384" : "11000 × 11000") != std::string::npos)
          << message;
    }
  }
}

}  // namespace
