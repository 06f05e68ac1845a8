#pragma once
// A program's DisplayIcon registry value ("\"C:\Games\X\x.exe\",-101") taken
// apart into the file it names and the icon index. One reader for the program
// list, the store readers and the icons, which differ only in how many quote
// characters come off the ends.

#include <cstdint>
#include <string>
#include <string_view>

namespace orbel {

enum class IconQuotes {
  All,      // every '"' at the start and at the end
  OnePair,  // at most one '"' at each end
};

struct DisplayIcon {
  std::string path;        // Windows text, as the value gives it
  std::int32_t index = 0;  // 0 when the value names none
};

// Trims white space and quotes; when the text after the last comma is a
// signed 32-bit decimal ("0", "-101", "+3"), cuts there and takes it as the
// index; trims white space and quotes again. "C:\a,b\x.exe" keeps its comma.
DisplayIcon parse_display_icon(std::string_view value, IconQuotes quotes);

}  // namespace orbel
