// Valid 11000 × 11000 pictures of under a few megabytes (484 MB or more
// once decoded as RGBA), thumbnailed and used as a replacement picture by
// orbel-invoke: the program's peak resident memory grows with the output,
// not the picture, whatever the kind (RGB, RGBA, 16-bit, grey and alpha,
// palette with transparency, JPEG). And a picture that the decoder would
// have to hold whole beyond the bounds (an interlaced PNG, a progressive
// JPEG, lossless WebP, any WebP at its full size) is refused with the
// commands' own errors.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vips/vips.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "orbel/image/format.hpp"
#include "picture_app.hpp"

namespace fs = std::filesystem;
using namespace orbel::testing;
using orbel::Json;
namespace image = orbel::image;

extern char** environ;

namespace {

constexpr std::uint32_t kSmallSide = 1000;
constexpr std::uint32_t kSide = 11000;
// What the 11000-pixel picture may add to the peak of the same command on a
// 1000-pixel one: far below the 484 MB it takes decoded, and within 200 MiB
// in all beside the release build's 45 to 60 MiB for the small one (more
// threads decode at once on a machine of more cores). Measured against the
// same command, so that the sanitizers' own memory does not count.
constexpr long kGrowthLimitKiB = 140 * 1024;

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

// How a PNG of the test stores its pixels: IHDR's colour type and depth,
// and each row as its first pixel (shaded down the rows) and what every
// next pixel adds to the one on its left.
struct PngKind {
  const char* name;
  char colour_type;
  char bit_depth;
  std::function<std::string(unsigned char shade)> first;
  std::string step;
};

const PngKind kRgb{"RGB", 2, 8,
                   [](unsigned char v) {
                     return std::string{0, static_cast<char>(v), '\x80'};
                   },
                   std::string("\x01\x00\x00", 3)};
const PngKind kRgba{"RGBA", 6, 8,
                    [](unsigned char v) {
                      return std::string{0, static_cast<char>(v), '\x80', static_cast<char>(255 - v / 2)};
                    },
                    std::string("\x01\x00\x00\x00", 4)};
const PngKind kRgba16{"16-bit RGBA", 6, 16,
                      [](unsigned char v) {
                        return std::string{0, 0, static_cast<char>(v), 0, '\x80', 0, static_cast<char>(255 - v / 2), 0};
                      },
                      std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8)};
const PngKind kGreyAlpha{"grey and alpha", 4, 8,
                         [](unsigned char v) {
                           return std::string{static_cast<char>(v), static_cast<char>(255 - v / 2)};
                         },
                         std::string("\x01\x00", 2)};
const PngKind kPalette{"palette with transparency", 3, 8,
                       [](unsigned char v) { return std::string(1, static_cast<char>(v)); }, std::string("\x01", 1)};

// A side × side PNG of `kind`. Each row is "Sub"-filtered, so it compresses
// to almost nothing; a palette comes with a tRNS chunk, every entry of its
// own transparency.
std::string big_png(std::uint32_t side, const PngKind& kind = kRgb) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, Z_DEFAULT_COMPRESSION), Z_OK);
  std::string packed;
  std::vector<unsigned char> out(1 << 16);
  auto feed = [&](int flush) {
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      packed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  std::string rest;
  for (std::uint32_t x = 1; x < side; ++x) rest += kind.step;
  for (std::uint32_t y = 0; y < side; ++y) {
    // Sub: each byte is its difference from the pixel to its left.
    const std::string row = "\x01" + kind.first(static_cast<unsigned char>(y * 255 / side)) + rest;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    z.avail_in = static_cast<uInt>(row.size());
    feed(Z_NO_FLUSH);
  }
  feed(Z_FINISH);
  deflateEnd(&z);
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) +
                    png_chunk("IHDR", be32(side) + be32(side) + kind.bit_depth + kind.colour_type +
                                          std::string("\x00\x00\x00", 3));
  if (kind.colour_type == 3) {
    std::string palette;
    std::string alpha;
    for (int i = 0; i < 256; ++i) {
      palette += {static_cast<char>(i), static_cast<char>(255 - i), '\x80'};
      alpha += static_cast<char>(i);
    }
    png += png_chunk("PLTE", palette) + png_chunk("tRNS", alpha);
  }
  constexpr std::size_t kIdat = 1 << 20;
  for (std::size_t at = 0; at < packed.size(); at += kIdat) png += png_chunk("IDAT", packed.substr(at, kIdat));
  return png + png_chunk("IEND", "");
}

// A side × side picture of `bands` bands (the last 200 when there are
// four), shaded across and down, saved by libvips with `save`, which gives
// 0 on success.
template <typename Save>
std::string big_vips(std::uint32_t side, int bands, Save save) {
  VipsImage* xyz = nullptr;
  VipsImage* shaded = nullptr;
  VipsImage* samples = nullptr;
  VipsImage* bytes = nullptr;
  void* buffer = nullptr;
  std::size_t length = 0;
  const double scale[] = {255.0 / side, 255.0 / side, 0.0, 0.0};
  const double offset[] = {0.0, 0.0, 128.0, 200.0};
  const std::array<double, 2> zeros = {0.0, 0.0};
  const int ok = vips_xyz(&xyz, static_cast<int>(side), static_cast<int>(side), nullptr) == 0 &&
                 vips_bandjoin_const(xyz, &shaded, const_cast<double*>(zeros.data()), bands - 2, nullptr) == 0 &&
                 vips_linear(shaded, &samples, scale, offset, bands, nullptr) == 0 &&
                 vips_cast_uchar(samples, &bytes, nullptr) == 0 && save(bytes, &buffer, &length) == 0;
  for (VipsImage* i : {xyz, shaded, samples, bytes}) {
    if (i != nullptr) g_object_unref(i);
  }
  EXPECT_TRUE(ok) << vips_error_buffer();
  std::string out(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return out;
}

// A side × side JPEG; progressive when asked.
std::string big_jpeg(std::uint32_t side, bool progressive = false) {
  return big_vips(side, 3, [&](VipsImage* in, void** buffer, std::size_t* length) {
    return vips_jpegsave_buffer(in, buffer, length, "Q", 85, "interlace", progressive, nullptr);
  });
}

// A side × side lossy WebP with alpha.
std::string big_webp(std::uint32_t side) {
  return big_vips(side, 4, [](VipsImage* in, void** buffer, std::size_t* length) {
    return vips_webpsave_buffer(in, buffer, length, "Q", 75, "effort", 0, nullptr);
  });
}

struct Measured {
  int status = -1;
  long peak_kib = 0;
  std::string out;
};

// Runs orbel-invoke COMMAND ARGS in a process of its own: its answer and
// its peak resident memory. Freed memory counts at once (no sanitizer
// quarantine), as it does in the program users run. The peak is taken by a
// small parent that forks the program: a child of posix_spawn shares this
// test's memory until it runs the program, and the kernel counts that
// memory in the child's peak, which would hide the command's own.
Measured invoke(const fs::path& scratch, const std::vector<std::string>& args) {
  static constexpr const char* kMeasure = R"(import os, sys
pid = os.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])
_, status, usage = os.wait4(pid, 0)
with open(sys.argv[1], "w") as peak:
    peak.write(str(usage.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status))
)";
  const fs::path out = scratch / "answer.txt";
  const fs::path peak = scratch / "peak.txt";
  std::vector<std::string> all = {"/usr/bin/python3", "-c", kMeasure, peak.string(), ORBEL_INVOKE_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("ASAN_OPTIONS=")) env_text.emplace_back(*e);
  }
  env_text.emplace_back("ASAN_OPTIONS=quarantine_size_mb=0:detect_leaks=0");
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  fs::remove(peak);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Measured m;
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0) {
    while (::waitpid(pid, &m.status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  m.out = read_bytes(out);
  const std::string kib = read_bytes(peak);
  m.peak_kib = kib.empty() ? 0 : std::stol(kib);
  return m;
}

class BigPicture : public PictureApp {
 protected:
  // The peaks of a 360-pixel thumbnail of a side × side picture of the
  // cache, "big." and `extension`, and of its use as the replacement of a
  // 512 × 256 one.
  // A replacement refused (`refused`, the start of its message) gives no
  // peak.
  std::pair<long, long> peaks(std::uint32_t side, const std::string& picture, const std::string& extension,
                              const std::string& refused = {}) {
    const std::string name = "big." + extension;
    write_bytes(cms.files() / name, picture);
    fs::remove_all(app.data() / "cache");
    const fs::path chosen = app.scratch("pictures") / ("mine." + extension);
    write_bytes(chosen, picture);
    const fs::path scratch = app.scratch("invoke");

    const fs::path thumb = scratch / "thumb.jpg";
    const Measured t = invoke(scratch,
                              {"--out", thumb.string(), "fortnite_image", Json{{"file", name}, {"max", 360}}.dump()});
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_EQ(decoded(read_bytes(thumb)).size(), (image::ImageSize{360, 360}));

    const Measured r = invoke(
        scratch, {"fortnite_image_replace", Json{{"file", "lobby.png"}, {"source", chosen.string()}}.dump()});
    if (!refused.empty()) {
      std::printf("peak resident memory from a %u × %u %s: thumbnail %ld KiB, replacement refused\n", side, side,
                  extension.c_str(), t.peak_kib);
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.out.find(refused), std::string::npos) << r.out;
      return {t.peak_kib, 0};
    }
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(decoded(read_bytes(cms.files() / "lobby.png")).size(), (image::ImageSize{512, 256}));
    std::printf("peak resident memory from a %u × %u %s: thumbnail %ld KiB, replacement %ld KiB\n", side, side,
                extension.c_str(), t.peak_kib, r.peak_kib);
    return {t.peak_kib, r.peak_kib};
  }
};

// A kind of picture: how to make one of a side, its extension, the side of
// the big one.
struct Kind {
  const char* name;  // the test's name
  std::function<std::string(std::uint32_t side)> make;
  const char* extension;
  std::uint32_t side = kSide;
  // A big one is refused as a replacement with this message: libwebp
  // decodes a lossy picture whole at its full size.
  std::string refused = {};
};

// Named by its name in the test list.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

std::function<std::string(std::uint32_t)> png_of(const PngKind& kind) {
  return [&kind](std::uint32_t side) { return big_png(side, kind); };
}

const Kind kKinds[] = {
    {"Rgb", png_of(kRgb), "png"},
    {"Rgba", png_of(kRgba), "png"},
    {"Rgba16", png_of(kRgba16), "png"},
    {"GreyAlpha", png_of(kGreyAlpha), "png"},
    {"PaletteWithTransparency", png_of(kPalette), "png"},
    {"Jpeg", [](std::uint32_t side) { return big_jpeg(side); }, "jpg"},
    // A photo of 24 million pixels, saved progressive: its coefficients are
    // held whole, at its chroma's own sampling.
    {"ProgressiveJpeg", [](std::uint32_t side) { return big_jpeg(side, true); }, "jpg", 4900},
    // libwebp decodes the alpha plane whole (115 MiB here) even when it
    // shrinks the colours.
    {"LossyWebpWithAlpha", big_webp, "webp", kSide, "image trop grande pour être décodée d'un bloc"},
};

// One test a kind: each runs its eight commands in a few seconds' time.
class BigPictureKind : public BigPicture, public ::testing::WithParamInterface<Kind> {};

TEST_P(BigPictureKind, MemoryFollowsTheOutputNotThePicture) {
  const Kind& kind = GetParam();
  cached("lobby.png", "-size 512x256 xc:gray", "https://cdn2.unrealengine.com/Lobby-Season-512x256.png");
  const std::string big = kind.make(kind.side);
  ASSERT_LT(big.size(), 4u << 20);
  const auto [small_thumb, small_replace] = peaks(kSmallSide, kind.make(kSmallSide), kind.extension);
  const auto [big_thumb, big_replace] = peaks(kind.side, big, kind.extension, kind.refused);
  EXPECT_LT(big_thumb - small_thumb, kGrowthLimitKiB);
  if (kind.refused.empty()) {
    EXPECT_LT(big_replace - small_replace, kGrowthLimitKiB);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BigPictureKind, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// `side` × `side` declared by a PNG's header, with no pixels behind it: a
// PNG cannot shrink while it decodes, and an interlaced one is decoded whole.
std::string png_declaring(std::uint32_t side, bool interlaced = false) {
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         png_chunk("IHDR", be32(side) + be32(side) + std::string("\x08\x06\x00\x00", 4) +
                               static_cast<char>(interlaced ? 1 : 0)) +
         png_chunk("IDAT", std::string("\x78\x9c\x03", 3)) + png_chunk("IEND", "");
}

// A WebP whose only chunk declares `side` × `side`, lossy (VP8: a key frame
// header) or lossless (VP8L), with no picture behind it.
std::string webp_declaring(std::uint32_t side, bool lossless) {
  std::string data;
  if (lossless) {
    data = "\x2f" + le32((side - 1) | (side - 1) << 14);
  } else {
    // Frame tag: a key frame, shown, its first partition 1 byte long.
    data = std::string("\x30\x00\x00\x9d\x01\x2a", 6) + static_cast<char>(side) + static_cast<char>(side >> 8) +
           static_cast<char>(side) + static_cast<char>(side >> 8);
  }
  data += std::string(data.size() % 2 == 0 ? 16 : 17, '\0');  // chunks are of even length
  const std::string chunk = (lossless ? "VP8L" : "VP8 ") + le32(static_cast<std::uint32_t>(data.size())) + data;
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunk.size())) + "WEBP" + chunk;
}

// Beyond the bound on decoded pixels (16384 × 16384 RGBA is 1 GiB), or on
// what a decoder holds whole (an interlaced PNG, a progressive JPEG, a
// lossless WebP, any WebP at its full size: 128 MiB), a picture is refused
// before any pixel is decoded, each command with its own message, and
// nothing is written. A lossy WebP still gives thumbnails: libwebp shrinks
// it while it decodes.
TEST_F(BigPicture, PicturesBeyondTheBoundsAreRefusedWithTheCommandsErrors) {
  cached("lobby.png", "-size 512x256 xc:gray", "https://cdn2.unrealengine.com/Lobby-Season-512x256.png");
  const std::string lobby = read_bytes(cms.files() / "lobby.png");
  const fs::path fine = app.scratch("pictures") / "fine.png";
  make_picture(fine, "-size 40x40 xc:red");
  const std::string held = "image trop grande pour être décodée d'un bloc : ";

  struct Picture {
    const char* what;
    std::string name;
    std::string bytes;
    std::string message;
    bool thumbnail_refused = true;
  };
  const Picture pictures[] = {
      {"16384 × 16384 RGBA", "huge.png", png_declaring(16384), "image trop grande : 16384 × 16384 pixels"},
      {"an interlaced PNG", "adam7.png", png_declaring(kSide, true), held + "11000 × 11000 pixels"},
      {"a progressive JPEG", "progressive.jpg", big_jpeg(9000, true), held + "9000 × 9000 pixels"},
      {"a lossless WebP", "lossless.webp", webp_declaring(kSide, true), held + "11000 × 11000 pixels"},
      {"a lossy WebP", "lossy.webp", webp_declaring(kSide, false), held + "11000 × 11000 pixels", false},
  };
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.what);
    write_bytes(cms.files() / p.name, p.bytes);
    cms.download("key-" + p.name, p.name, "https://cdn2.unrealengine.com/Huge-" + p.name);
    cms.write_index();
    const fs::path pick = app.scratch("pictures") / p.name;
    write_bytes(pick, p.bytes);

    struct Case {
      const char* what;
      const char* command;
      Json args;
      std::string message;
    };
    std::vector<Case> cases = {
        {"a chosen picture",
         "fortnite_image_replace",
         {{"file", "lobby.png"}, {"source", pick.string()}},
         "Format d'image non pris en charge : " + p.message},
        {"a cache picture replaced",
         "fortnite_image_replace",
         {{"file", p.name}, {"source", fine.string()}},
         "Image d'origine illisible : " + p.message},
    };
    if (p.thumbnail_refused) {
      cases.push_back(
          {"a thumbnail", "fortnite_image", {{"file", p.name}, {"max", 360}}, "Image illisible : " + p.message});
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const auto r = app.call(c.command, c.args);
      const std::string message = rejection(r).value("message", "");
      EXPECT_EQ(code_of(r), "image");
      EXPECT_TRUE(message.starts_with(c.message)) << message;
    }
    EXPECT_EQ(read_bytes(cms.files() / p.name), p.bytes);
  }
  EXPECT_EQ(read_bytes(cms.files() / "lobby.png"), lobby);
  EXPECT_FALSE(fs::exists(app.data() / "fortnite_images" / "state.json"));
  EXPECT_FALSE(fs::exists(app.data() / "cache" / "fortnite_thumbs"));
}

}  // namespace
