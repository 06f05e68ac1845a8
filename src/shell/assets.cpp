/*
 * Serves the page's files from a compiled-in table of Brotli-compressed assets. serve normalises a
 * request path and finds an asset by binary search, with fallbacks ending at the index page. It
 * then decompresses the asset and attaches a MIME type and, for HTML, a content security policy.
 * That policy is base_policy's text with the table's global and per-page script hashes inserted by
 * policy_for_page.
 */
#include "orbel/shell/assets.hpp"

#include <algorithm>

#include <brotli/decode.h>

#include "orbel/base/ascii.hpp"

namespace orbel::shell {

// Binary search: table.assets must be sorted ascending by path, or lower_bound can miss entries.
// Returns null unless a path matches exactly.
const Asset* find_asset(const AssetTable& table, std::string_view path) {
  auto it = std::lower_bound(table.assets.begin(), table.assets.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  if (it == table.assets.end() || it->path != path) return nullptr;
  return &*it;
}

std::expected<std::string, std::string> decompress(const Asset& asset) {
  // Sized from the recorded original size. The decoder writes at most the capacity passed in size
  // and reports the bytes it wrote back through it.
  std::string out(asset.original_size, '\0');
  std::size_t size = out.size();
  // One spare byte so that a stream longer than recorded is caught.
  out.push_back('\0');
  size = out.size();
  const auto result = BrotliDecoderDecompress(asset.size, asset.data, &size, reinterpret_cast<uint8_t*>(out.data()));
  // Fails on any non-success result, including output too large for the buffer, and on any length
  // other than the recorded one, e.g. 99 bytes decoded where 100 were recorded.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.original_size) {
    return std::unexpected("damaged asset " + std::string(asset.path));
  }
  // Drops the spare byte, leaving exactly original_size bytes.
  out.resize(size);
  return out;
}

std::string_view mime_type(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory, not the file: "/a.b/readme" has no
  // extension and gets the generic type.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // Compared in lower case, so "LOGO.PNG" maps to image/png. Unknown extensions fall through to
  // the generic type.
  const std::string ext = to_lower_ascii(path.substr(dot + 1));
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},        {"htm", "text/html"},         {"css", "text/css"},    {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"json", "application/json"}, {"png", "image/png"},   {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},         {"webp", "image/webp"}, {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},      {"woff2", "font/woff2"},      {"woff", "font/woff"},  {"ttf", "font/ttf"},
      {"otf", "font/otf"},          {"txt", "text/plain"},        {"mp3", "audio/mpeg"},  {"ogg", "audio/ogg"},
      {"wasm", "application/wasm"},
  };
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

std::string base_policy(std::string_view site_origin) {
  std::string origin(site_origin);
  std::string bare = origin;
  if (const auto scheme = bare.find("://"); scheme != std::string::npos && bare.compare(scheme + 3, 4, "www.") == 0) {
    bare.erase(scheme + 3, 4);
  }
  std::string media = "'self' " + origin;
  if (bare != origin) media += " " + bare;
  return "default-src 'self'; img-src 'self' https: data: blob:; style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; script-src 'self'; connect-src 'self' ipc: http://ipc.localhost; media-src " +
         media + "; frame-src https://www.youtube-nocookie.com https://www.youtube.com";
}

// Inserts hashes right after "script-src 'self'": first every table-wide script hash, then those
// listed for this exact path. A base without that directive is returned unchanged.
std::string policy_for_page(const AssetTable& table, std::string_view base, std::string_view path) {
  std::string extra;
  for (auto h : table.script_hashes) extra += " " + std::string(h);
  for (const auto& page : table.page_hashes) {
    if (page.path != path) continue;
    for (auto h : page.hashes) extra += " " + std::string(h);
  }
  std::string policy(base);
  static constexpr std::string_view kDirective = "script-src 'self'";
  if (auto at = policy.find(kDirective); at != std::string::npos) policy.insert(at + kDirective.size(), extra);
  return policy;
}

std::optional<Served> serve(const AssetTable& table, std::string_view request_path, std::string_view base) {
  std::string_view path = request_path;
  // Query and fragment are cut and leading slashes stripped before one slash is put back, so
  // "//docs?x=1" becomes "/docs" and an empty path becomes "/index.html".
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const std::string key = path.empty() ? "/index.html" : "/" + std::string(path);

  // Tried in order: the exact key, key plus ".html", the key's index.html as a directory, then the
  // root index. Unknown paths therefore get the index page, and nothing is served only when
  // "/index.html" is missing.
  const Asset* found = find_asset(table, key);
  if (found == nullptr) found = find_asset(table, key + ".html");
  if (found == nullptr) found = find_asset(table, key.back() == '/' ? key + "index.html" : key + "/index.html");
  if (found == nullptr) found = find_asset(table, "/index.html");
  if (found == nullptr) return std::nullopt;

  auto body = decompress(*found);
  // A damaged asset is answered as not found.
  if (!body) return std::nullopt;
  Served out;
  out.path = std::string(found->path);
  out.mime = mime_type(found->path);
  out.body = std::move(*body);
  // The policy uses the served asset's path, which after fallbacks may differ from the requested
  // one.
  if (out.path.ends_with(".html")) out.policy = policy_for_page(table, base, found->path);
  return out;
}

}  // namespace orbel::shell
