#pragma once
// Steam's application-information cache, "appinfo.vdf" in the folder
// "appcache" of the Steam folder: what Steam knows of every application it
// has seen (names, types, workshop support), little-endian throughout.
//
//   0   magic and version: 0x07564427 (27), 0x07564428 (28), 0x07564429 (29)
//   4   universe
//   8   version 29: where the key-string table starts (8 bytes)
//   then entries: app id (4; 0 ends the list), size N (4), N bytes of data:
//       a fixed header (40 bytes in 27, 60 in 28 and 29), then one binary
//       key-values object (binary_vdf.hpp)
//   version 29, at the table: a count (4), then that many NUL-ended keys
//
// Only the wanted applications' objects are read: the file holds every
// application Steam knows, some 150 MB of them.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orbel {

struct SteamAppInfo {
  std::string name;               // as found
  std::string type;               // lower case: "game", "tool", "dlc", ...
  bool workshop_visible = false;  // "workshop_visible" is "1"
  friend bool operator==(const SteamAppInfo&, const SteamAppInfo&) = default;
};

using SteamAppInfoMap = std::map<std::uint32_t, SteamAppInfo>;

// The entries of the file's bytes whose app id is in `wanted` (sorted
// ascending), or every entry when it is null; an entry whose object is
// unreadable or has no "appinfo" -> "common" is left out, a later entry
// replaces an earlier one of the same id. Another magic value, a short file
// or a broken key table give an empty map.
SteamAppInfoMap parse_appinfo(std::string_view file, const std::vector<std::uint32_t>* wanted);

}  // namespace orbel
