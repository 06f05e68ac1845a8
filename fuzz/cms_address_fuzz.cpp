// Addresses from Fortnite's cache index through the classification: the
// percent and base64 decoders, the stem and word splitting. No crash, and
// every answer is well-formed UTF-8 (the page receives it as JSON text).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orbel/base/utf8.hpp"
#include "orbel/creator/fortnite/classify.hpp"

using namespace orbel::fortnite;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The index is read with replacement, so addresses are always UTF-8.
  const std::string url = orbel::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  const CmsImageClass c = classify_cms_image(url);
  const std::string key = cms_image_key(url);
  if (!orbel::valid_utf8(c.label) || !orbel::valid_utf8(key)) __builtin_trap();
  if (const auto item = cms_cosmetic_param(url); item && item->find(':') == std::string::npos) __builtin_trap();
  return 0;
}
