// Any bytes as the Epic launcher's "catcache.bin": the text test (UTF-16LE or
// not), byte-order marks, lenient Base64, JSON, the item list and every
// item's filter and pictures.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "orbel/library/stores/owned/epic_catalog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto document = orbel::decode_catalog(bytes);
  if (!document) return 0;
  std::unordered_set<std::string> seen;
  for (const orbel::Json* item : orbel::catalog_items(*document)) {
    const auto game = orbel::epic_owned_game(*item, seen);
    if (!game) continue;
    // The launcher's address keeps its own shape whatever the texts hold.
    const std::string& url = game->at("install_url").get_ref<const std::string&>();
    if (!url.starts_with("com.epicgames.launcher://apps/") || !url.ends_with("?action=install")) __builtin_trap();
    if (url.find('?') != url.size() - 15 || url.find('#') != std::string::npos) __builtin_trap();
    if (game->at("name").get_ref<const std::string&>().empty()) __builtin_trap();
    for (const char* key : {"cover", "header"}) {
      const orbel::Json& picture = game->at(key);
      if (!picture.is_null() && !picture.get_ref<const std::string&>().starts_with("https://")) __builtin_trap();
    }
  }
  return 0;
}
