// A valid 11000 × 11000 PNG of under a megabyte (484 MB once decoded as
// RGBA), thumbnailed and used as a replacement picture by orbel-invoke: the
// program's peak resident memory grows with the output, not the picture.
// And a picture that the decoder would have to hold whole beyond the bound
// is refused with the commands' own errors.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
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
// 1000-pixel one: far below the 484 MB it takes decoded. Measured against
// the same command, so that the sanitizers' own memory does not count.
constexpr long kGrowthLimitKiB = 96 * 1024;

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

// An RGB PNG of side × side: red rises along each row, green down the
// rows. Each row is "Sub"-filtered, so it compresses to almost nothing.
std::string big_png(std::uint32_t side) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, Z_DEFAULT_COMPRESSION), Z_OK);
  std::string packed;
  std::vector<unsigned char> row(1 + std::size_t{side} * 3, 0);
  std::vector<unsigned char> out(1 << 16);
  auto feed = [&](int flush) {
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      packed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (std::uint32_t y = 0; y < side; ++y) {
    row[0] = 1;  // Sub: each byte is its difference from the pixel to its left
    row[1] = 0;
    row[2] = static_cast<unsigned char>(y * 255 / side);
    row[3] = 128;
    for (std::size_t x = 1; x < side; ++x) row[1 + x * 3] = 1;
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    feed(Z_NO_FLUSH);
  }
  feed(Z_FINISH);
  deflateEnd(&z);
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) +
                    png_chunk("IHDR", be32(side) + be32(side) + std::string("\x08\x02\x00\x00\x00", 5));
  constexpr std::size_t kIdat = 1 << 20;
  for (std::size_t at = 0; at < packed.size(); at += kIdat) png += png_chunk("IDAT", packed.substr(at, kIdat));
  return png + png_chunk("IEND", "");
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
  // cache, and of its use as the replacement of a 512 × 256 one.
  std::pair<long, long> peaks(std::uint32_t side, const std::string& png) {
    write_bytes(cms.files() / "big.png", png);
    fs::remove_all(app.data() / "cache");
    const fs::path chosen = app.scratch("pictures") / "mine.png";
    write_bytes(chosen, png);
    const fs::path scratch = app.scratch("invoke");

    const fs::path thumb = scratch / "thumb.jpg";
    const Measured t = invoke(scratch, {"--out", thumb.string(), "fortnite_image", R"({"file":"big.png","max":360})"});
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_EQ(decoded(read_bytes(thumb)).size(), (image::ImageSize{360, 360}));

    const Measured r = invoke(
        scratch, {"fortnite_image_replace", Json{{"file", "lobby.png"}, {"source", chosen.string()}}.dump()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(decoded(read_bytes(cms.files() / "lobby.png")).size(), (image::ImageSize{512, 256}));
    std::printf("peak resident memory from a %u × %u PNG: thumbnail %ld KiB, replacement %ld KiB\n", side, side,
                t.peak_kib, r.peak_kib);
    return {t.peak_kib, r.peak_kib};
  }
};

TEST_F(BigPicture, MemoryFollowsTheOutputNotThePicture) {
  const std::string png = big_png(kSide);
  ASSERT_LT(png.size(), 1u << 20);
  cms.download("key-big", "big.png", "https://cdn2.unrealengine.com/Huge-Banner-11000x11000.png");
  cached("lobby.png", "-size 512x256 xc:gray", "https://cdn2.unrealengine.com/Lobby-Season-512x256.png");
  const auto [small_thumb, small_replace] = peaks(kSmallSide, big_png(kSmallSide));
  const auto [big_thumb, big_replace] = peaks(kSide, png);
  EXPECT_LT(big_thumb - small_thumb, kGrowthLimitKiB);
  EXPECT_LT(big_replace - small_replace, kGrowthLimitKiB);
}

// `side` × `side` declared by a PNG's header, with no pixels behind it: a
// PNG cannot shrink while it decodes, so it would be held whole.
std::string png_declaring(std::uint32_t side) {
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         png_chunk("IHDR", be32(side) + be32(side) + std::string("\x08\x06\x00\x00\x00", 5)) +
         png_chunk("IDAT", std::string("\x78\x9c\x03", 3)) + png_chunk("IEND", "");
}

// Beyond the bound on decoded pixels (16384 × 16384 RGBA is 1 GiB), a
// picture is refused before any pixel is decoded, each command with its
// own message, and nothing is written.
TEST_F(BigPicture, PicturesBeyondTheBoundAreRefusedWithTheCommandsErrors) {
  const std::string bound = "image trop grande : 16384 × 16384 pixels";
  cached("lobby.png", "-size 512x256 xc:gray", "https://cdn2.unrealengine.com/Lobby-Season-512x256.png");
  const std::string lobby = read_bytes(cms.files() / "lobby.png");
  write_bytes(cms.files() / "huge.png", png_declaring(16384));
  cms.download("key-huge", "huge.png", "https://cdn2.unrealengine.com/Huge-Banner-16384x16384.png");
  cms.write_index();
  const fs::path pick = app.scratch("pictures") / "huge.png";
  write_bytes(pick, png_declaring(16384));
  const fs::path fine = app.scratch("pictures") / "fine.png";
  make_picture(fine, "-size 40x40 xc:red");

  struct Case {
    const char* what;
    const char* command;
    Json args;
    std::string message;
  };
  const Case cases[] = {
      {"a thumbnail", "fortnite_image", {{"file", "huge.png"}, {"max", 360}}, "Image illisible : " + bound},
      {"a chosen picture",
       "fortnite_image_replace",
       {{"file", "lobby.png"}, {"source", pick.string()}},
       "Format d'image non pris en charge : " + bound},
      {"a cache picture replaced",
       "fortnite_image_replace",
       {{"file", "huge.png"}, {"source", fine.string()}},
       "Image d'origine illisible : " + bound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = app.call(c.command, c.args);
    const std::string message = rejection(r).value("message", "");
    EXPECT_EQ(code_of(r), "image");
    EXPECT_TRUE(message.starts_with(c.message)) << message;
  }
  EXPECT_EQ(read_bytes(cms.files() / "lobby.png"), lobby);
  EXPECT_EQ(read_bytes(cms.files() / "huge.png"), png_declaring(16384));
  EXPECT_FALSE(fs::exists(app.data() / "fortnite_images" / "state.json"));
  EXPECT_FALSE(fs::exists(app.data() / "cache" / "fortnite_thumbs"));
}

}  // namespace
