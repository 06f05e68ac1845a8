// The Epic launcher's bytes: a game folder's ".manifest" (JSON, or binary
// with its header checks, zlib inflate and length-prefixed strings) and the
// launcher's JSON documents with their byte-order marks.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orbel/base/ascii.hpp"
#include "orbel/library/stores/epic/epic_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (const auto manifest = orbel::read_egstore_manifest(bytes)) {
    if (manifest->app_name.empty()) __builtin_trap();
    const auto first = bytes.find_first_not_of("\t\n\r ");
    const bool json = first != std::string_view::npos && bytes[first] == '{';
    if (!json) {
      // A binary AppName is 1 to 120 bytes of [A-Za-z0-9_.-].
      if (manifest->app_name.size() > orbel::kMaxEpicAppNameBytes) __builtin_trap();
      for (char c : manifest->app_name) {
        if (!orbel::is_ascii_alnum(c) && c != '_' && c != '-' && c != '.') __builtin_trap();
      }
    }
  }

  (void)orbel::parse_json_bytes(bytes);

  // Strings one after another: each read moves on, and stays within its
  // bound (a replaced byte or a UTF-16 unit is at most three bytes of UTF-8).
  std::size_t at = 0;
  while (true) {
    const std::size_t before = at;
    const auto text = orbel::read_fstring(bytes, at);
    if (!text) {
      if (at != before) __builtin_trap();
      break;
    }
    if (at < before + 4 || at > bytes.size() || text->size() > 3 * orbel::kMaxFStringBytes) __builtin_trap();
  }
  return 0;
}
