/*
 * Splits a registry DisplayIcon value into a file path and an optional icon index. The text is
 * trimmed of Unicode space and quotes, a signed 32-bit number after the last comma becomes the
 * index, and what is left is trimmed again. With IconQuotes::OnePair, `"C:\G\g.exe",0` becomes
 * path C:\G\g.exe with index 0.
 */
#include "orbel/library/programs/display_icon.hpp"

#include <limits>
#include <optional>

#include "orbel/base/utf8.hpp"
#include "orbel/library/stores/store_text.hpp"

namespace orbel {
namespace {

// All removes every leading and trailing quote. Otherwise at most one is removed on each side, and
// the two need not form a matching pair.
std::string_view strip_quotes(std::string_view text, IconQuotes quotes) {
  if (quotes == IconQuotes::All) {
    while (text.starts_with('"')) text.remove_prefix(1);
    while (text.ends_with('"')) text.remove_suffix(1);
  } else {
    if (text.starts_with('"')) text.remove_prefix(1);
    if (text.ends_with('"')) text.remove_suffix(1);
  }
  return text;
}

std::string trimmed(std::string_view text, IconQuotes quotes) {
  return std::string(strip_quotes(trim_unicode_space(text), quotes));
}

// An optional sign and one or more digits, within 32 bits; nothing else.
std::optional<std::int32_t> icon_index(std::string_view text) {
  auto value = parse_signed_decimal(text);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*value);
}

}  // namespace

DisplayIcon parse_display_icon(std::string_view value, IconQuotes quotes) {
  std::string text = trimmed(value, quotes);
  DisplayIcon out;
  // When the part after the last comma is not a 32-bit number, the comma stays in the path and the
  // index keeps its default.
  if (const auto comma = text.rfind(','); comma != std::string::npos) {
    if (auto index = icon_index(trim_unicode_space(std::string_view(text).substr(comma + 1)))) {
      out.index = *index;
      text.resize(comma);
    }
  }
  // The second trim drops the quote that closed the path before the comma, e.g. `C:\G\g.exe"` left
  // after cutting ",0".
  out.path = trimmed(text, quotes);
  return out;
}

}  // namespace orbel
