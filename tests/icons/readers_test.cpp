// Our own readers of outside bytes: the bitmap decoder against icotool and
// ImageMagick, the icon directory, and the PE resource reader against
// wrestool and icotool.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "icon_files.hpp"
#include "orbel/base/endian.hpp"
#include "orbel/image/dib.hpp"
#include "orbel/image/ico.hpp"
#include "orbel/library/programs/icons/byte_source.hpp"
#include "orbel/library/programs/icons/icon_png.hpp"
#include "orbel/library/programs/icons/pe_icons.hpp"

namespace orbel::testing {
namespace {

using image::ImageErrorKind;

Rgba rgba_of_pixels(const image::Rgba8Pixels& p) { return Rgba{p.width, p.height, p.pixels}; }

// The data of the image at `index` (0-based, directory order) of an .ico.
std::string_view raw_entry(std::string_view ico, std::size_t index) {
  const std::size_t at = 6 + index * 16;
  return ico.substr(*read_le32(ico, at + 12), *read_le32(ico, at + 8));
}

// icotool's own reading of one image (1-based index) of an .ico.
Rgba icotool_image(const std::filesystem::path& ico, std::size_t index, const std::filesystem::path& scratch) {
  const auto png = scratch / (ico.stem().string() + "-" + std::to_string(index) + ".png");
  EXPECT_TRUE(run("icotool -x -i " + std::to_string(index) + " -o '" + png.string() + "' '" + ico.string() + "'"));
  return rgba_of(read_bytes(png));
}

// The icon groups of an executable, by name.
std::vector<std::string> group_names(const icons::PeImage& pe) {
  std::vector<std::string> out;
  for (const auto& g : pe.icon_groups()) out.push_back(g.id ? std::to_string(*g.id) : g.name);
  return out;
}

class Readers : public ::testing::Test {
 protected:
  PrivateHome home{"icons-readers"};
};

TEST_F(Readers, EveryBitDepthDecodesAsIcotoolReadsIt) {
  // 1, 4, 8, 24 bits with a transparent block in the mask, 32 bits with
  // alpha; 40 pixels wide, so rows are padded.
  const std::string ico = icon_file("depths.ico");
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    auto ours = image::decode_icon_dib(raw_entry(ico, i));
    ASSERT_TRUE(ours) << ours.error().message;
    const Rgba theirs = icotool_image(icon_files() / "depths.ico", i + 1, home.root());
    EXPECT_EQ(rgba_of_pixels(*ours), theirs);
    if (i < 4) {
      EXPECT_EQ(rgba_of_pixels(*ours).at(5, 8) & 0xFF, 0u) << "the mask's block is transparent";
    }
  }
}

TEST_F(Readers, BmpFilesDecodeToThePicturesTheyWereMadeFrom) {
  struct Case {
    const char* name;
    const char* args;  // convert's options before the output
  };
  const Case cases[] = {
      {"24", "BMP3:"},
      {"8", "-type palette -compress none BMP3:"},
      {"1", "-type bilevel BMP3:"},
      {"32 with alpha", "-alpha set -channel A -fx 'i/w' +channel BMP:"},
      {"top-down", "-define bmp:top-down=true BMP3:"},
      {"core header", "BMP2:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto png = home.root() / "source.png";
    const auto bmp = home.root() / "picture.bmp";
    const bool bilevel = std::string_view(c.args).find("bilevel") != std::string_view::npos;
    ASSERT_TRUE(run(std::string("convert -size 37x23 ") + (bilevel ? "pattern:checkerboard" : "gradient:red-blue") +
                    " " + c.args + "'" + bmp.string() + "'"));
    ASSERT_TRUE(run("convert '" + bmp.string() + "' PNG32:'" + png.string() + "'"));
    auto ours = image::decode_bmp(read_bytes(bmp));
    ASSERT_TRUE(ours) << ours.error().message;
    EXPECT_EQ(rgba_of_pixels(*ours), rgba_of(read_bytes(png)));
  }
}

// A 40-byte bitmap header.
std::string info_header(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression = 0,
                        std::uint32_t colours = 0) {
  std::string out;
  append_le32(out, 40);
  append_le32(out, static_cast<std::uint32_t>(w));
  append_le32(out, static_cast<std::uint32_t>(h));
  append_le16(out, 1);
  append_le16(out, bits);
  append_le32(out, compression);
  out.append(12, '\0');
  append_le32(out, colours);
  append_le32(out, 0);
  return out;
}

TEST_F(Readers, BitmapHeadersAreCheckedBeforeAnythingIsAllocated) {
  struct Case {
    const char* name;
    std::string dib;
    ImageErrorKind kind;
  };
  const Case cases[] = {
      // 30000 × 30000 × 4 is over 512 MiB: refused from the header alone,
      // although the file holds no pixel at all.
      {"too large", info_header(30000, 60000, 32), ImageErrorKind::TooLarge},
      {"pixels cut short", info_header(16, 32, 32) + std::string(100, '\0'), ImageErrorKind::Corrupt},
      {"palette cut short", info_header(16, 32, 8) + std::string(100, '\0'), ImageErrorKind::Corrupt},
      {"palette larger than the bits allow", info_header(16, 32, 4, 0, 17) + std::string(5000, '\0'),
       ImageErrorKind::Corrupt},
      {"run-length compressed", info_header(16, 32, 8, 1) + std::string(5000, '\0'), ImageErrorKind::Unsupported},
      {"embedded PNG", info_header(16, 32, 32, 5) + std::string(5000, '\0'), ImageErrorKind::Unsupported},
      {"bit count 7", info_header(16, 32, 7) + std::string(5000, '\0'), ImageErrorKind::Unsupported},
      {"height INT32_MIN", info_header(16, INT32_MIN, 32) + std::string(5000, '\0'), ImageErrorKind::Unreadable},
      {"width 0", info_header(0, 32, 32), ImageErrorKind::Unreadable},
      {"one stored row: no height left", info_header(16, 1, 32) + std::string(5000, '\0'), ImageErrorKind::Unreadable},
      {"OS/2 header", std::string("\x40\0\0\0", 4) + std::string(5000, '\0'), ImageErrorKind::Unsupported},
      {"three bytes", std::string("\x28\0\0", 3), ImageErrorKind::Unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = image::decode_icon_dib(c.dib);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, c.kind) << decoded.error().message;
  }
  // A 32-bit image whose alpha is all 0 takes its mask instead: here the
  // mask clears the first pixel only.
  std::string dib = info_header(1, 4, 32);
  append_le32(dib, 0x00112233);  // bottom row
  append_le32(dib, 0x00445566);  // top row
  append_le32(dib, 0x00000000);  // mask, bottom row: opaque
  append_le32(dib, 0x00000080);  // mask, top row: its first bit set
  auto masked = image::decode_icon_dib(dib);
  ASSERT_TRUE(masked) << masked.error().message;
  EXPECT_EQ(rgba_of_pixels(*masked).at(0, 0), 0x44556600u);
  EXPECT_EQ(rgba_of_pixels(*masked).at(0, 1), 0x112233FFu);
}

TEST_F(Readers, TheIconDirectoryIsReadBestFirstAndBounded) {
  const auto entry = [](unsigned char w, unsigned char h, std::uint16_t bits) {
    std::string e{static_cast<char>(w), static_cast<char>(h), 0, 0};
    append_le16(e, 1);
    append_le16(e, bits);
    append_le32(e, 4);
    append_le32(e, 0);
    return e;
  };
  const auto ico = [](std::uint16_t count, const std::string& entries) {
    std::string out("\0\0\1\0", 4);
    append_le16(out, count);
    return out + entries;
  };
  // 0 means 256; area first, then bits; equal ones in directory order.
  const std::string four = entry(48, 48, 8) + entry(0, 0, 32) + entry(48, 48, 32) + entry(64, 40, 32);
  auto dir = image::read_ico_directory(ico(4, four));
  ASSERT_TRUE(dir);
  std::vector<std::pair<std::uint32_t, std::uint16_t>> order;
  for (const auto& e : *dir) order.emplace_back(e.width, e.bit_count);
  EXPECT_EQ(order, (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{256, 32}, {64, 32}, {48, 32}, {48, 8}}));
  // One entry short of the count spoils the whole file.
  EXPECT_FALSE(image::read_ico_directory(ico(5, four)));
  EXPECT_FALSE(image::read_ico_directory(std::string("\0\0\1\0\1", 5)));
  // Entries past 64 are never read: a count of 1000 with 64 entries is fine.
  std::string many;
  for (int i = 0; i < 64; ++i) many += entry(16, 16, 32);
  dir = image::read_ico_directory(ico(1000, many));
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->size(), 64u);
}

TEST_F(Readers, GroupsAreListedInDirectoryOrderAndWrittenOutAsTheIconFilesTheyCameFrom) {
  // Each group, written out, is byte for byte the .ico file windres read.
  struct Case {
    const char* file;
    std::vector<std::pair<std::string, std::string>> groups;  // name, .ico
  };
  const Case cases[] = {
      {"tool.exe", {{"MAIN", "mixed.ico"}, {"2", "depths.ico"}, {"5", "red.ico"}}},
      {"tool32.exe", {{"MAIN", "mixed.ico"}, {"2", "depths.ico"}, {"5", "red.ico"}}},
      {"multi.dll",
       {{"NAMED", "red.ico"}, {"1", "lime.ico"}, {"3", "blue.ico"}, {"5", "broken.ico"}, {"7", "yellow.ico"}}},
      {"damaged.exe", {{"1", "damaged.ico"}}},
      {"plain.exe", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = icon_file(c.file);
    const icons::MemorySource source(bytes);
    const auto pe = icons::PeImage::open(source);
    ASSERT_TRUE(pe);
    EXPECT_EQ(pe->is_pe32_plus(), std::string_view(c.file) != "tool32.exe");
    const auto groups = pe->icon_groups();
    std::vector<std::string> names;
    for (const auto& [name, ico] : c.groups) names.push_back(name);
    ASSERT_EQ(group_names(*pe), names);
    for (std::size_t i = 0; i < groups.size(); ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_TRUE(pe->group_ico(groups[i]) == icon_file(c.groups[i].second));
    }
  }
}

TEST_F(Readers, EachGroupGivesIcotoolsReadingOfItsLargestImage) {
  for (const char* file : {"tool.exe", "multi.dll"}) {
    const std::string bytes = icon_file(file);
    const icons::MemorySource source(bytes);
    const auto pe = icons::PeImage::open(source);
    ASSERT_TRUE(pe);
    for (const auto& g : pe->icon_groups()) {
      const std::string name = g.id ? std::to_string(*g.id) : g.name;
      if (std::string_view(file) == "multi.dll" && name == "5") continue;  // no picture in it
      SCOPED_TRACE(std::string(file) + " " + name);
      const auto ico = home.root() / (name + ".ico");
      ASSERT_TRUE(
          run("wrestool -x -t14 -n " + name + " -o '" + ico.string() + "' '" + (icon_files() / file).string() + "'"));
      // The largest image (area, then bits, the first of equals), by its
      // 1-based place in directory order.
      const std::string ico_bytes = read_bytes(ico);
      const auto dir = image::read_ico_directory(ico_bytes);
      ASSERT_TRUE(dir);
      std::size_t position = 0;
      for (std::size_t i = 0; i < dir->size() && position == 0; ++i) {
        if (*read_le32(ico_bytes, 6 + i * 16 + 12) == dir->front().offset) position = i + 1;
      }
      const auto png = icons::ico_to_png(pe->group_ico(g));
      ASSERT_TRUE(png);
      EXPECT_EQ(rgba_of(*png), icotool_image(ico, position, home.root()));
    }
  }
}

TEST_F(Readers, Pe32AndPe32PlusBuildsGiveTheSamePng) {
  const std::string plus = icon_file("tool.exe");
  const std::string pe32 = icon_file("tool32.exe");
  for (std::int32_t index : {0, 1, 2, -2, -5}) {
    SCOPED_TRACE(index);
    const auto a = icons::pe_icon_png(icons::MemorySource(plus), index);
    const auto b = icons::pe_icon_png(icons::MemorySource(pe32), index);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
  }
}

TEST_F(Readers, DamagedExecutablesGiveNothingAndNeverReadOutside) {
  const std::string tool = icon_file("tool.exe");
  const icons::MemorySource whole(tool);
  const auto pe = icons::PeImage::open(whole);
  ASSERT_TRUE(pe);
  // Every cut of the file: no crash, and never more groups than the whole.
  for (std::size_t cut = 0; cut < tool.size(); cut += 97) {
    const std::string part = tool.substr(0, cut);
    const icons::MemorySource source(part);
    if (const auto cut_pe = icons::PeImage::open(source)) {
      EXPECT_LE(cut_pe->icon_groups().size(), 3u);
      for (const auto& g : cut_pe->icon_groups()) (void)cut_pe->group_ico(g);
    }
  }
  const std::uint32_t pe_at = *read_le32(tool, 0x3C);
  const std::size_t optional_at = pe_at + 24;
  const auto patched = [&](std::size_t at, std::string_view with) {
    std::string copy = tool;
    copy.replace(at, with.size(), with);
    return copy;
  };
  std::string two;
  append_le32(two, 2);
  std::string sections;
  append_le16(sections, 97);
  // Two data directories declared: no resource slot.
  EXPECT_FALSE(icons::PeImage::open(icons::MemorySource(patched(optional_at + 108, two))));
  // More sections than Windows loads.
  EXPECT_FALSE(icons::PeImage::open(icons::MemorySource(patched(pe_at + 6, sections))));
  // Neither PE32+ nor PE32.
  EXPECT_FALSE(icons::PeImage::open(icons::MemorySource(patched(optional_at, "\x07\x01"))));
  EXPECT_FALSE(icons::PeImage::open(icons::MemorySource(patched(pe_at, "PX"))));

  // A group header of type 3, or with reserved 1, is left out.
  const auto groups = pe->icon_groups();
  const std::string red_group = groups[2].directory;  // "5": one member
  const std::size_t red_at = tool.find(red_group);
  ASSERT_NE(red_at, std::string::npos);
  for (std::string_view bad : {std::string_view("\0\0\3\0", 4), std::string_view("\1\0\1\0", 4)}) {
    const std::string copy = patched(red_at, bad);
    const icons::MemorySource source(copy);
    EXPECT_EQ(group_names(*icons::PeImage::open(source)), (std::vector<std::string>{"MAIN", "2"}));
  }
}

}  // namespace
}  // namespace orbel::testing
