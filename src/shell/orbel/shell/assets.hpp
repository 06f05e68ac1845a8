#pragma once
// The page's files, stored Brotli-compressed inside the program, and how the
// window's requests for the application's own origin are answered from them.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orbel::shell {

struct Asset {
  std::string_view path;  // "/index.html", "/js/app.js"
  const unsigned char* data;
  std::size_t size;
  std::size_t original_size;
};

// The inline-script hashes of one HTML file.
struct PageHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

struct InjectedScript {
  std::string_view name;
  std::string_view source;
};

struct AssetTable {
  std::span<const Asset> assets;                    // sorted by path bytes
  std::span<const std::string_view> script_hashes;  // of `scripts`, "'sha256-…'"
  std::span<const PageHashes> page_hashes;
  std::span<const InjectedScript> scripts;  // in injection order
};

// The table of frontend/, generated at build time.
const AssetTable& frontend_assets();

// Exact, case-sensitive lookup; no allocation.
const Asset* find_asset(const AssetTable& table, std::string_view path);

std::expected<std::string, std::string> decompress(const Asset& asset);

// The MIME type of a path's extension.
std::string_view mime_type(std::string_view path);

// The page's security policy without the script hashes.
std::string base_policy(std::string_view site_origin);

// The policy served with one HTML file: `script-src` gains the injected
// scripts' hashes and the page's own; nothing else changes.
std::string policy_for_page(const AssetTable& table, std::string_view base, std::string_view path);

struct Served {
  std::string path;  // the asset answered, after the fallbacks
  std::string_view mime;
  std::string body;
  std::optional<std::string> policy;  // only on HTML answers
};

// Answers a request path (query and fragment are dropped): the file itself,
// else the path + ".html", else the path + "/index.html", else "/index.html".
// Nothing when even that is missing, or when a stored stream is damaged.
std::optional<Served> serve(const AssetTable& table, std::string_view request_path, std::string_view base);

}  // namespace orbel::shell
