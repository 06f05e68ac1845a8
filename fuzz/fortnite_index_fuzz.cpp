// Any bytes as Fortnite's "DownloadCache.json": the index's own streaming
// reader must take exactly the documents the JSON library takes (after the
// same repair of bad UTF-8 and byte-order marks, and within the same depth),
// and keep the same names, addresses and times from them.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "orbel/base/utf8.hpp"
#include "orbel/creator/fortnite/cache.hpp"

namespace {

namespace fs = std::filesystem;
using orbel::fortnite::CmsCacheEntry;

constexpr std::size_t kMaxDepth = 128;

const fs::path& cache_folder() {
  static const fs::path dir = [] {
    // Memory-backed when the machine has it: the index is written on every run.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "orbel-fuzz-cms.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    ::setenv("ORBLN_FORTNITE_CMS", tmpl.c_str(), 1);
    return fs::path(tmpl);
  }();
  return dir;
}

// Containers nested deepest in the value, counted without recursion.
std::size_t depth(const nlohmann::json& root) {
  std::vector<std::pair<const nlohmann::json*, std::size_t>> todo{{&root, 0}};
  std::size_t deepest = 0;
  while (!todo.empty()) {
    const auto [v, d] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, d + 1);
    for (const auto& child : *v) todo.emplace_back(&child, d + 1);
  }
  return deepest;
}

bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// What the index means, read through the JSON library's whole document.
std::vector<CmsCacheEntry> expected_entries(std::string_view bytes) {
  std::string text = orbel::utf8_lossy(bytes);
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::size_t skip = 0;
  while (std::string_view(text).substr(skip).starts_with(kBom)) skip += kBom.size();
  text.erase(0, skip);
  if (text.find('\0') != std::string::npos) return {};
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || depth(doc) > kMaxDepth || !doc.is_object()) return {};
  const auto cache = doc.find("cache");
  if (cache == doc.end() || !cache->is_object()) return {};
  std::vector<CmsCacheEntry> out;
  for (const auto& [key, member] : cache->items()) {  // keys in byte order, the last of a repeated key
    if (!member.is_object()) continue;
    const auto path = member.find("filePath");
    if (path == member.end() || !path->is_string()) continue;
    std::string file = path->get<std::string>();
    const auto cut = file.find_last_of("/\\");
    if (cut != std::string::npos) file.erase(0, cut + 1);
    if (!valid_name(file)) continue;
    const auto text_of = [&](const char* name) -> std::optional<std::string> {
      const auto it = member.find(name);
      if (it == member.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    out.push_back(CmsCacheEntry{.file = std::move(file),
                                .url = text_of("sourceUrl").value_or(key),
                                .last_access = text_of("lastAccessTime").value_or("")});
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(cache_folder() / "DownloadCache.json", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
  }
  if (orbel::fortnite::read_fortnite_index_names() != expected_entries(bytes)) std::abort();
  return 0;
}
