#pragma once
// The byte formats of the Epic launcher's files, read from memory: its JSON
// documents (which may be UTF-16 with a byte-order mark), and the game
// manifests of a game's ".egstore" folder (JSON, or the launcher's binary
// form, zlib-compressed or not). Nothing here touches the file system.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orbel/base/json.hpp"

namespace orbel {

// Larger manifest files are not read, and inflated payloads are cut there.
inline constexpr std::uintmax_t kMaxEpicManifestBytes = std::uintmax_t{64} << 20;
// The longest AppName taken from a binary manifest or a shortcut.
inline constexpr std::size_t kMaxEpicAppNameBytes = 120;
// The longest text a binary manifest string may carry.
inline constexpr std::size_t kMaxFStringBytes = 4096;

// One JSON value: FF FE starts UTF-16LE, FE FF UTF-16BE (an odd last byte
// dropped); anything else is UTF-8. Ill-formed text is replaced, leading
// U+FEFF and surrounding white space dropped. None when it is not JSON.
std::optional<Json> parse_json_bytes(std::string_view bytes);

// One length-prefixed string of a binary manifest at `position`, which moves
// past it: a signed 32-bit length L, then L bytes of UTF-8 (L > 0) or -L
// UTF-16LE units (L < 0), at most 4096 bytes; trailing NULs dropped. None
// when the length or the text does not fit or the length is out of range.
std::optional<std::string> read_fstring(std::string_view data, std::size_t& position);

struct EgstoreManifest {
  std::string app_name;
  std::optional<std::string> launch_exe;  // when the manifest names one
};

// What a ".manifest" file of a game's ".egstore" folder says: a JSON one
// (first non-blank byte "{") gives AppNameString or AppName and
// LaunchExeString; a binary one its header-checked payload, inflated when
// flagged, whose AppName (1 to 120 bytes of [A-Za-z0-9_.-]) and build version
// must read. None otherwise.
std::optional<EgstoreManifest> read_egstore_manifest(std::string_view bytes);

}  // namespace orbel
