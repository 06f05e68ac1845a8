// Program icons from arbitrary bytes: the PE reader (sections, the resource
// directory, icon groups), each group written out as an .ico image, then the
// icon reader and the bitmap decoder behind it. The bytes are also read as
// an .ico file and as a .bmp file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orbel/image/image.hpp"
#include "orbel/library/programs/icons/byte_source.hpp"
#include "orbel/library/programs/icons/icon_png.hpp"
#include "orbel/library/programs/icons/pe_icons.hpp"

using namespace orbel;

namespace {
// Groups decoded per input; listing them all is still checked.
constexpr std::size_t kGroupsDecoded = 3;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const icons::MemorySource source(bytes);
  if (const auto pe = icons::PeImage::open(source)) {
    const auto groups = pe->icon_groups();
    if (groups.size() > icons::kMaxIconGroups) __builtin_trap();
    for (std::size_t i = 0; i < groups.size() && i < kGroupsDecoded; ++i) {
      const std::string ico = pe->group_ico(groups[i]);
      // The header is the group's own; one 16-byte entry per member.
      if (std::string_view(ico).substr(0, 6) != std::string_view(groups[i].directory).substr(0, 6)) __builtin_trap();
      const std::size_t members = (groups[i].directory.size() - 6) / 14;
      if (ico.size() < 6 + 16 * members) __builtin_trap();
      (void)icons::ico_to_png(ico);
    }
  }
  (void)icons::ico_to_png(bytes);
  (void)image::decode_as(bytes, image::ImageFormat::Bmp);
  return 0;
}
