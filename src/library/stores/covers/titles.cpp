// Simplified titles, and picture addresses inside store answers.

#include <unicode/uchar.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "orbel/base/ascii.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/library/stores/covers/store_covers.hpp"

namespace orbel::covers {
namespace {

constexpr int kMaxUrlDepth = 7;
constexpr std::string_view kHttps = "https://";
constexpr std::string_view kLeadingArticle = "the ";

// An object's members in ascending byte order of their keys.
std::vector<std::pair<std::string_view, const Json*>> sorted_members(const Json& object) {
  std::vector<std::pair<std::string_view, const Json*>> out;
  for (const auto& [key, child] : object.items()) out.emplace_back(key, &child);
  std::ranges::stable_sort(out, {}, &std::pair<std::string_view, const Json*>::first);
  return out;
}

bool kept(char32_t c) {
  // ASCII keeps only letters and digits; other code points are kept when alphabetic or numeric, so
  // "é" and "²" stay.
  if (c < 0x80) return is_ascii_alnum(static_cast<char>(c));
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

// Lowercases the title, keeps letters and numbers, turns each run of other characters or invalid
// bytes into one space, trims trailing spaces and drops a single leading "the ". For example, "The
// Witcher 3: Wild Hunt" gives "witcher 3 wild hunt".
std::string normalize_title(std::string_view title) {
  const std::string lower = unicode_lower(title);
  std::string out;
  for (std::size_t at = 0; at < lower.size();) {
    const Utf8Decoded d = decode_utf8(lower, at);
    if (d.valid && kept(d.code_point)) {
      out.append(lower, at, d.length);
    } else if (!out.empty() && out.back() != ' ') {
      out.push_back(' ');
    }
    at += d.length;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Checked after trimming, so a bare "The" stays "the".
  if (out.starts_with(kLeadingArticle)) out.erase(0, kLeadingArticle.size());
  return out;
}

std::optional<std::string> find_https_url(const Json& value, std::string_view member, int depth) {
  // The root is depth 0, so objects and arrays at depths 0 to 6 are searched, and anything deeper
  // is never seen.
  if (depth >= kMaxUrlDepth) return std::nullopt;
  if (value.is_object()) {
    const auto found = value.find(std::string(member));
    // The object's own member is tried before its children. A string that is not https is skipped,
    // and the search goes on below, the member included.
    if (found != value.end() && found->is_string()) {
      const auto& text = found->get_ref<const std::string&>();
      if (text.starts_with(kHttps)) return text;
    }
    // Members in ascending key order, whatever order the answer had.
    for (const auto& [key, child] : sorted_members(value)) {
      if (auto url = find_https_url(*child, member, depth + 1)) return url;
    }
    return std::nullopt;
  }
  if (value.is_array()) {
    for (const Json& child : value) {
      if (auto url = find_https_url(child, member, depth + 1)) return url;
    }
  }
  return std::nullopt;
}

}  // namespace orbel::covers
