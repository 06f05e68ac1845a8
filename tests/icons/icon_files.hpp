#pragma once
// The icon tests' files, made once per test program by make_fixtures.sh with
// the real tools, and the helpers that read pictures back as RGBA.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <vips/vips.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/image/image.hpp"
#include "private_home.hpp"

namespace orbel::testing {

// The folder of fixture files; made on first use, removed at exit.
inline const std::filesystem::path& icon_files() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orbel-icons-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::string script = std::string(std::getenv("ORBEL_SOURCE_DIR")) + "/tests/icons/make_fixtures.sh";
    const std::string command = "'" + script + "' '" + tmpl + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("make_fixtures.sh failed");
    static const std::string removal = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removal, ec);
    });
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

inline std::string icon_file(std::string_view name) { return read_bytes(icon_files() / name); }

// Runs a shell command; false when it fails.
inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A decoded picture as width, height and RGBA rows.
struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  // The pixel at (x, y) as 0xRRGGBBAA.
  std::uint32_t at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = pixels.data() + (std::size_t{y} * width + x) * 4;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }
  std::uint32_t centre() const { return at(width / 2, height / 2); }
  friend bool operator==(const Rgba&, const Rgba&) = default;
  friend void PrintTo(const Rgba& p, std::ostream* os) {
    *os << p.width << " x " << p.height;
    if (!p.pixels.empty()) *os << ", centre " << std::hex << p.centre() << std::dec;
  }
};

inline Rgba rgba_of(const image::Image& picture) {
  Rgba out{picture.width(), picture.height(), {}};
  auto png = image::encode_png(picture);  // always 4 bands
  EXPECT_TRUE(png);
  if (!png) return out;
  // Read back through the PNG loader: 8-bit RGBA rows.
  auto back = image::decode_as(*png, image::ImageFormat::Png);
  EXPECT_TRUE(back);
  if (!back) return out;
  std::size_t size = 0;
  void* mem = vips_image_write_to_memory(back->vips(), &size);
  out.pixels.assign(static_cast<std::uint8_t*>(mem), static_cast<std::uint8_t*>(mem) + size);
  g_free(mem);
  return out;
}

// A picture's bytes (PNG, JPEG, BMP, ICO...) decoded to RGBA; empty when it
// does not decode.
inline Rgba rgba_of(std::string_view bytes) {
  auto picture = image::decode(bytes);
  EXPECT_TRUE(picture) << picture.error().message;
  return picture ? rgba_of(*picture) : Rgba{};
}

}  // namespace orbel::testing
