// Any bytes as a Steam key-value text: parse it, then look every key up again
// in another letter case and read every node as text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "orbel/base/ascii.hpp"
#include "orbel/library/stores/steam/vdf.hpp"

namespace {

// The root block is depth 0; no block is deeper than kMaxVdfDepth (a text
// inside the deepest block is one further, and fine).
void walk(const orbel::VdfNode& node, std::size_t depth) {
  (void)orbel::vdf_text(&node);
  if (!node.is_object()) return;
  if (depth > orbel::kMaxVdfDepth) std::abort();
  const std::string* previous = nullptr;
  std::size_t looked_up = 0;
  for (const auto& [key, child] : node.get_ref<const orbel::Json::object_t&>()) {
    if (previous != nullptr && !(*previous < key)) std::abort();  // byte order, each key once
    previous = &key;
    if (looked_up++ < 16 && orbel::vdf_get(node, orbel::to_upper_ascii(key)) == nullptr) std::abort();
    walk(child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const orbel::VdfNode tree = orbel::parse_vdf(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tree.is_object()) std::abort();
  walk(tree, 0);
  (void)orbel::vdf_get(tree, "AppState");
  return 0;
}
