// orbel-embed: turns a page folder into a C++ source holding every file as one
// Brotli stream (22-bit window), plus the scripts the shell injects and the
// script hashes the page's security policy must allow.
//
//   orbel-embed --name NAME --page DIR --out FILE.cpp [--script FILE.js]...
//
// A missing or empty page folder gives an empty table.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string compress(const std::string& in, int quality) {
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, 22, BROTLI_MODE_GENERIC, in.size(), reinterpret_cast<const uint8_t*>(in.data()),
                             &size, reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli failed");
  }
  out.resize(size);
  return out;
}

// "'sha256-<base64>'", the form a script-src source takes.
std::string policy_hash(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The bodies of the <script> elements that have no src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  const std::string low = lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    const std::size_t after = pos + 7;
    if (after < low.size() && !std::isspace(static_cast<unsigned char>(low[after])) && low[after] != '>') {
      pos = after;
      continue;
    }
    const std::size_t tag_end = low.find('>', after);
    if (tag_end == std::string::npos) break;
    const std::string attrs = low.substr(after, tag_end - after);
    const std::size_t close = low.find("</script", tag_end + 1);
    if (close == std::string::npos) break;
    bool has_src = false;
    for (std::size_t a = attrs.find("src"); a != std::string::npos; a = attrs.find("src", a + 3)) {
      const bool starts = a == 0 || std::isspace(static_cast<unsigned char>(attrs[a - 1]));
      std::size_t e = a + 3;
      while (e < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[e]))) ++e;
      if (starts && e < attrs.size() && attrs[e] == '=') has_src = true;
    }
    if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close + 8;
  }
  return out;
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

// Long texts as a sequence of short literals (each well under the length
// every compiler must accept).
std::string cpp_long_string(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size() || i == 0; i += 2000) {
    out += "\n    " + cpp_string(s.substr(i, 2000));
    if (s.empty()) break;
  }
  return out;
}

struct Entry {
  std::string path;
  std::string data;
  std::size_t original = 0;
  std::vector<std::string> page_hashes;
  bool html = false;
};

int usage() {
  std::cerr << "usage: orbel-embed --name NAME --page DIR --out FILE.cpp [--quality Q] [--script FILE.js]...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name, page, out_path;
  int quality = 11;
  std::vector<std::string> scripts;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string v = argv[++i];
    if (a == "--name") name = v;
    else if (a == "--page") page = v;
    else if (a == "--out") out_path = v;
    else if (a == "--quality") quality = std::stoi(v);
    else if (a == "--script") scripts.push_back(v);
    else return usage();
  }
  if (name.empty() || page.empty() || out_path.empty()) return usage();

  try {
    std::vector<Entry> entries;
    std::error_code ec;
    if (fs::is_directory(page, ec)) {
      for (auto it = fs::recursive_directory_iterator(page); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        Entry e;
        e.path = "/" + fs::relative(it->path(), page).generic_string();
        const std::string bytes = read_all(it->path());
        e.original = bytes.size();
        e.data = compress(bytes, quality);
        const std::string ext = lower(it->path().extension().string());
        e.html = ext == ".html" || ext == ".htm";
        if (e.html) {
          for (const auto& body : inline_scripts(bytes)) e.page_hashes.push_back(policy_hash(body));
        }
        entries.push_back(std::move(e));
      }
    }
    // Lookups search by exact bytes.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

    std::ostringstream o;
    o << "// Generated by orbel-embed; do not edit.\n"
         "#include <array>\n#include <string_view>\n\n#include \"orbel/shell/assets.hpp\"\n\n"
         "namespace {\n\nusing namespace std::string_view_literals;\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      o << "const unsigned char d" << i << "[] = {";
      const std::string& d = entries[i].data;
      for (std::size_t k = 0; k < d.size(); ++k) {
        if (k % 24 == 0) o << "\n  ";
        o << static_cast<unsigned>(static_cast<unsigned char>(d[k])) << ',';
      }
      o << "\n};\n";
      o << "constexpr std::array<std::string_view, " << entries[i].page_hashes.size() << "> h" << i << "{";
      for (const auto& h : entries[i].page_hashes) o << cpp_string(h) << "sv, ";
      o << "};\n";
    }
    o << "\nconstexpr std::array<orbel::shell::Asset, " << entries.size() << "> assets{{\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      o << "  {" << cpp_string(entries[i].path) << "sv, d" << i << ", sizeof d" << i << ", " << entries[i].original
        << "u},\n";
    }
    o << "}};\n\n";
    std::size_t html_count = 0;
    for (const auto& e : entries) html_count += e.html ? 1 : 0;
    o << "constexpr std::array<orbel::shell::PageHashes, " << html_count << "> page_hashes{{\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].html) o << "  {" << cpp_string(entries[i].path) << "sv, h" << i << "},\n";
    }
    o << "}};\n\n";
    o << "constexpr std::array<orbel::shell::InjectedScript, " << scripts.size() << "> scripts{{\n";
    std::vector<std::string> hashes;
    for (const auto& s : scripts) {
      const std::string src = read_all(s);
      hashes.push_back(policy_hash(src));
      o << "  {" << cpp_string(fs::path(s).stem().string()) << "sv, std::string_view(" << cpp_long_string(src) << ", "
        << src.size() << "u)},\n";
    }
    o << "}};\n\n";
    o << "constexpr std::array<std::string_view, " << hashes.size() << "> script_hashes{";
    for (const auto& h : hashes) o << cpp_string(h) << "sv, ";
    o << "};\n\n}  // namespace\n\n";
    o << "const orbel::shell::AssetTable& " << name << "() {\n"
      << "  static const orbel::shell::AssetTable table{assets, script_hashes, page_hashes, scripts};\n"
      << "  return table;\n}\n";

    // Rewrite only on change so that an unchanged page rebuilds nothing.
    const std::string text = o.str();
    std::error_code rc;
    if (fs::exists(out_path, rc) && read_all(out_path) == text) return 0;
    std::ofstream f(out_path, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + out_path);
  } catch (const std::exception& ex) {
    std::cerr << "orbel-embed: " << ex.what() << "\n";
    return 1;
  }
  return 0;
}
