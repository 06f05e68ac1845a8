/*
 * Checks the embedded asset tables. Every file of a source folder must be found under its
 * "/"-rooted key and must decompress to the same bytes. serve must map a request path to a file
 * and a MIME type, and must attach a Content-Security-Policy only to HTML. The policy tests
 * recompute each script hash with OpenSSL and count the hash sources in the served policy. The
 * last tests cover a table built from an empty folder and decompress given damaged copies of a
 * stored asset.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "orbel/shell/assets.hpp"

const orbel::shell::AssetTable& orbel_test_page_assets();
const orbel::shell::AssetTable& orbel_empty_page_assets();

namespace {

namespace fs = std::filesystem;
using orbel::shell::AssetTable;

// Reads in binary mode, so NUL bytes and line endings come back unchanged; a file that cannot be
// opened yields an empty string.
std::string read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Builds a hash source as 'sha256-<Base64 of the digest>'. The 32-byte digest encodes to 44
// characters, and the zeroed 64-byte buffer has room for them plus the terminating NUL that
// EVP_EncodeBlock writes.
std::string policy_hash(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// Every file of the folder is in the table and decompresses to its bytes.
void expect_round_trip(const AssetTable& table, const fs::path& dir) {
  // The count lets the final check prove the table holds nothing beyond the folder. A missing
  // folder leaves it at zero, so the table must then be empty.
  std::size_t files = 0;
  if (fs::is_directory(dir)) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      // For example, <dir>/docs/index.html becomes the key "/docs/index.html", with forward
      // slashes on every platform.
      const std::string key = "/" + fs::relative(entry.path(), dir).generic_string();
      const auto* asset = orbel::shell::find_asset(table, key);
      ASSERT_NE(asset, nullptr) << key;
      auto bytes = orbel::shell::decompress(*asset);
      ASSERT_TRUE(bytes.has_value()) << key;
      EXPECT_TRUE(*bytes == read_bytes(entry.path())) << key << " differs";
    }
  }
  EXPECT_EQ(table.assets.size(), files);
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  // Each search restarts one character past the previous hit, so overlapping matches are counted
  // too.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Assets, EveryFileOfTheFrontendRoundTrips) {
  const char* source = std::getenv("ORBEL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  expect_round_trip(orbel::shell::frontend_assets(), fs::path(source) / "frontend");
}

TEST(Assets, EveryFileOfTheTestPageRoundTrips) {
  expect_round_trip(orbel_test_page_assets(), ORBEL_TEST_PAGE_DIR);
  EXPECT_GT(orbel_test_page_assets().assets.size(), 5u);
}

TEST(Assets, FallbacksAndPolicyOnlyOnHtml) {
  const auto& table = orbel_test_page_assets();
  const std::string base = orbel::shell::base_policy("https://www.kavrin.example");
  struct Case {
    const char* request;
    const char* served;
    const char* mime;
  } cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/page.js", "/page.js", "text/javascript"},
      {"/page.js?v=2#top", "/page.js", "text/javascript"},
      {"/style.css", "/style.css", "text/css"},
      {"/dot.png", "/dot.png", "image/png"},
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/settings", "/index.html", "text/html"},
      {"/Lang/de.js", "/Lang/de.js", "text/javascript"},
      {"/lang/de.js", "/index.html", "text/html"},  // another key: letter case counts
      {"/../index.html", "/index.html", "text/html"},
  };
  // Query and fragment are cut off. A path without an extension tries "<path>.html" and then
  // "<path>/index.html", and any other unknown path falls back to "/index.html". Keys are matched
  // with their letter case, and "/.." cannot climb out of the folder.
  for (const auto& c : cases) {
    auto served = orbel::shell::serve(table, c.request, base);
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_EQ(served->path, c.served) << c.request;
    EXPECT_EQ(served->mime, c.mime) << c.request;
    EXPECT_EQ(served->policy.has_value(), std::string(c.served).ends_with(".html")) << c.request;
    // substr(1) drops the leading slash, because std::filesystem replaces the base folder when it
    // is joined with an absolute path.
    EXPECT_EQ(served->body, read_bytes(fs::path(ORBEL_TEST_PAGE_DIR) / std::string(c.served).substr(1))) << c.request;
  }
}

TEST(Assets, PolicyCarriesTheInjectedScriptsAndThePagesOwnHashes) {
  const auto& table = orbel_test_page_assets();
  const std::string base = orbel::shell::base_policy("https://www.kavrin.example");
  ASSERT_FALSE(table.scripts.empty());
  ASSERT_EQ(table.script_hashes.size(), table.scripts.size());
  for (std::size_t i = 0; i < table.scripts.size(); ++i) {
    EXPECT_EQ(table.script_hashes[i], policy_hash(std::string(table.scripts[i].source)));
  }
  EXPECT_EQ(table.scripts.front().name, "core");

  auto index = orbel::shell::serve(table, "/", base);
  ASSERT_TRUE(index && index->policy);
  const std::string& p = *index->policy;
  // index.html has no inline script of its own, so its policy holds exactly one hash source per
  // injected script.
  EXPECT_EQ(count(p, "'sha256-"), static_cast<int>(table.scripts.size()));
  EXPECT_NE(p.find("script-src 'self' 'sha256-"), std::string::npos);
  EXPECT_NE(p.find("style-src 'self' 'unsafe-inline';"), std::string::npos);  // never touched
  EXPECT_NE(p.find("media-src 'self' https://www.kavrin.example https://kavrin.example;"), std::string::npos);
  EXPECT_NE(p.find("connect-src 'self' ipc: http://ipc.localhost;"), std::string::npos);
  EXPECT_NE(p.find("frame-src https://www.youtube-nocookie.com https://www.youtube.com"), std::string::npos);

  // about.html ships an inline script: its hash joins the injected ones.
  auto about = orbel::shell::serve(table, "/about.html", base);
  ASSERT_TRUE(about && about->policy);
  EXPECT_EQ(count(*about->policy, "'sha256-"), static_cast<int>(table.scripts.size()) + 1);
  EXPECT_NE(about->policy->find(policy_hash("console.log('a')")), std::string::npos);
}

TEST(Assets, EmptyFolderGivesAnEmptyTable) {
  const auto& table = orbel_empty_page_assets();
  EXPECT_TRUE(table.assets.empty());
  EXPECT_FALSE(table.scripts.empty());
  // With no index.html to fall back on, even "/" yields no response.
  EXPECT_FALSE(orbel::shell::serve(table, "/", "default-src 'self'").has_value());
}

TEST(Assets, DamagedStreamIsRefused) {
  const auto* asset = orbel::shell::find_asset(orbel_test_page_assets(), "/style.css");
  ASSERT_NE(asset, nullptr);
  std::string bytes(reinterpret_cast<const char*>(asset->data), asset->size);
  // The flipped middle byte may make decompress refuse the stream or return something. Only output
  // equal to the original file counts as a failure.
  bytes[bytes.size() / 2] ^= 0x55;
  // The damaged asset points into the local string bytes, which must outlive the decompress call.
  orbel::shell::Asset damaged{asset->path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                              asset->original_size};
  auto out = orbel::shell::decompress(damaged);
  if (out) {
    EXPECT_NE(*out, read_bytes(fs::path(ORBEL_TEST_PAGE_DIR) / "style.css"));
  }
  // Half of the compressed bytes, with the original size still claimed, must never decode.
  orbel::shell::Asset truncated{asset->path, asset->data, asset->size / 2, asset->original_size};
  EXPECT_FALSE(orbel::shell::decompress(truncated).has_value());
}

}  // namespace
