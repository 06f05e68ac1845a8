// Any bytes as Steam's "appinfo.vdf": the whole walk (header, key-string
// table, entries, each entry's binary key-values) under the file's own
// version and, when it names one, under the other two as well; then the
// bytes as one binary key-values object.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orbel/base/endian.hpp"
#include "orbel/library/stores/steam/appinfo.hpp"
#include "orbel/library/stores/steam/binary_vdf.hpp"

namespace {

// Objects lie at most one level below the deepest that may hold them; maps
// keep their keys in byte order, each once.
void check(const orbel::VdfNode& node, std::size_t depth) {
  if (!node.is_object()) {
    if (!node.is_string() && !node.is_number_unsigned()) __builtin_trap();
    return;
  }
  if (depth > orbel::kMaxBinaryVdfDepth + 1) __builtin_trap();
  const std::string* previous = nullptr;
  for (const auto& [key, child] : node.get_ref<const orbel::Json::object_t&>()) {
    if (previous != nullptr && !(*previous < key)) __builtin_trap();
    previous = &key;
    check(child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const auto magic = orbel::read_le32(bytes, 0);
  if (magic && (*magic & 0xFFFFFF00u) == 0x07564400u && (*magic & 0xFF) >= 0x27 && (*magic & 0xFF) <= 0x29) {
    std::string file(bytes);
    for (const std::uint32_t version : {0x07564427u, 0x07564428u, 0x07564429u}) {
      std::string head;
      orbel::append_le32(head, version);
      file.replace(0, 4, head);
      for (const auto& [id, info] : orbel::parse_appinfo(file, nullptr)) {
        if (id == 0) __builtin_trap();  // app id 0 ends the list
        for (const char c : info.type) {
          if (c >= 'A' && c <= 'Z') __builtin_trap();
        }
      }
    }
  } else {
    (void)orbel::parse_appinfo(bytes, nullptr);
  }

  std::size_t position = 0;
  if (const auto node = orbel::parse_binary_vdf(bytes, position, nullptr)) {
    if (position > bytes.size()) __builtin_trap();
    check(*node, 0);
  }
  return 0;
}
