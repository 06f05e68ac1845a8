/*
 * Turns the URL of a cached image into a display label, a kind and a grouping key. A URL whose
 * query has a "d=" parameter is decoded, first percent and then base64. If that yields UTF-8 text
 * with a "type:name" part, the image is a cosmetic, labelled by a French type name and the item
 * name. Other URLs are labelled from the words of their file name, minus size words and trailing
 * hash words. They are art when the host contains the game's name or a configured domain.
 * cms_image_key follows the same two paths to build a lower-case key.
 */
#include "orbel/creator/fortnite/classify.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "orbel/base/ascii.hpp"
#include "orbel/base/utf8.hpp"

namespace orbel::fortnite {
namespace {

struct TypeLabel {
  // Must be lower case, because type_label compares against the lowered input.
  std::string_view type;  // lower case
  std::string_view label;
};

constexpr std::array kTypeLabels{
    TypeLabel{"athenacharacter", "Tenue"},
    TypeLabel{"athenabackpack", "Sac à dos"},
    TypeLabel{"athenapickaxe", "Pioche"},
    TypeLabel{"athenaglider", "Planeur"},
    TypeLabel{"athenadance", "Emote"},
    TypeLabel{"athenaitemwrap", "Revêtement"},
    TypeLabel{"athenaskydivecontrail", "Traînée"},
    TypeLabel{"athenamusicpack", "Musique"},
    TypeLabel{"athenaloadingscreen", "Écran de chargement"},
    TypeLabel{"athenaitemshopofferdisplaydata", "Boutique"},
    TypeLabel{"bannertoken", "Bannière"},
    TypeLabel{"sparksguitar", "Instrument"},
    TypeLabel{"sparksbass", "Instrument"},
    TypeLabel{"sparksdrum", "Instrument"},
    TypeLabel{"sparkskeyboard", "Instrument"},
    TypeLabel{"sparksmicrophone", "Instrument"},
};
constexpr std::string_view kVehiclePrefix = "vehiclecosmetics";
constexpr std::string_view kVehicleLabel = "Véhicule";
constexpr std::string_view kNoTypeLabel = "Objet";
constexpr std::string_view kLabelSeparator = " \xC2\xB7 ";  // space, middle dot, space

// Hosts containing one of these hold the game's art; the two web-site domains
// are a build setting, "fortnite" is the game's own.
constexpr std::string_view kArtHostsSetting = ORBEL_ART_HOSTS;
constexpr std::string_view kFortniteHost = "fortnite";

// A trailing hexadecimal word longer than this is a content hash.
constexpr std::size_t kMaxKeptHexWord = 5;
// The longest extension url_file_stem removes, with its dot.
constexpr std::size_t kMaxExtension = 5;

// Matching ignores ASCII case: "AthenaCharacter" gives "Tenue". Any type starting with
// "vehiclecosmetics" gives "Véhicule". An empty type gives "Objet". An unknown type is returned as
// given, in its own case.
std::string_view type_label(std::string_view type) {
  const std::string lower = to_lower_ascii(type);
  for (const auto& t : kTypeLabels) {
    if (t.type == lower) return t.label;
  }
  if (lower.starts_with(kVehiclePrefix)) return kVehicleLabel;
  if (type.empty()) return kNoTypeLabel;
  return type;
}

// The value of one character of base64, standard or URL-safe; -1 for others.
int base64_value(char c) {
  if (is_ascii_upper(c)) return c - 'A';
  if (is_ascii_lower(c)) return c - 'a' + 26;
  if (is_ascii_digit(c)) return c - '0' + 52;
  // Both alphabets are accepted at once, so text mixing them still decodes.
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// Skips characters outside both alphabets, stops at "=", refuses "%";
// leftover bits are dropped, so padding is optional.
std::optional<std::string> decode_base64_tolerant(std::string_view text) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    if (c == '%') return std::nullopt;
    const int v = base64_value(c);
    if (v < 0) continue;
    // Every character adds 6 bits, and a byte is written once 8 are held. Four characters give 24
    // bits and three bytes; two characters give 12 bits, one byte and 4 dropped bits.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
      // Only the bits not yet written are kept, so acc stays below 2^13 and cannot overflow.
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}

// Empty pieces are kept: "a,,b" gives "a", "", "b". An empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const auto end = text.find(at, start);
    out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

std::string join(const std::vector<std::string>& words, std::string_view with) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += with;
    out += w;
  }
  return out;
}

// "1a2b3c" (six hex digits) counts as a hash; "cafe" (four) is kept as a word.
bool is_hex_tail(std::string_view word) {
  return word.size() > kMaxKeptHexWord && std::ranges::all_of(word, is_ascii_hex_digit);
}

// The text between the first "://" and the next "/" or "://"; empty without one.
std::string_view host_of(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  const std::string_view rest = url.substr(scheme + 3);
  // npos is the largest size_t, so min picks whichever delimiter comes first, or the rest when
  // there is neither.
  return rest.substr(0, std::min(rest.find('/'), rest.find("://")));
}

bool is_art_host(std::string_view host) {
  // A substring match anywhere in the host, not a suffix match.
  if (host.find(kFortniteHost) != std::string_view::npos) return true;
  for (std::string_view domain : split(kArtHostsSetting, ',')) {
    // Empty entries from stray commas are skipped, since find("") would match every host.
    if (!domain.empty() && host.find(domain) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string_view kind_name(CmsImageKind kind) {
  switch (kind) {
    case CmsImageKind::Art: return "art";
    case CmsImageKind::Cosmetic: return "cosmetic";
    case CmsImageKind::Other: return "other";
  }
  // Reached only for a value outside the enum's named cases.
  return "other";
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it, as in "%zz", is kept literally. The bytes are then
    // made valid UTF-8 by utf8_lossy.
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return utf8_lossy(bytes);
}

std::optional<std::string> cms_cosmetic_param(std::string_view url) {
  const auto question = url.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  for (std::string_view piece : split(url.substr(question + 1), '&')) {
    // The match is case-sensitive and needs the piece to start exactly with "d=".
    if (!piece.starts_with("d=")) continue;
    // Only the first "d=" piece counts, even when it yields nothing.
    const auto bytes = decode_base64_tolerant(percent_decode(piece.substr(2)));
    // A "%" still present after percent-decoding makes the base64 decoder refuse, which drops the
    // whole parameter.
    if (!bytes || !valid_utf8(*bytes)) return std::nullopt;
    for (std::string_view part : split(*bytes, '/')) {
      // The first slash-separated part holding a colon wins: "x/Type:Name/y" gives "Type:Name".
      if (part.find(':') != std::string_view::npos) return std::string(part);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::string url_file_stem(std::string_view url) {
  // The query and fragment are cut before taking the last path component.
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path = path.substr(slash + 1);
  std::string name = percent_decode(path);
  // Only a short extension, at most five bytes with its dot, is removed: "icon.jpeg" gives "icon",
  // while "a.backup1" stays whole.
  if (const auto dot = name.rfind('.'); dot != std::string::npos && name.size() - dot <= kMaxExtension) {
    name.resize(dot);
  }
  return name;
}

bool is_size_word(std::string_view word) {
  const std::string lower = to_lower_ascii(word);
  const auto x = lower.find('x');
  if (x == std::string::npos) return false;
  const std::string_view before = std::string_view(lower).substr(0, x);
  const std::string_view after = std::string_view(lower).substr(x + 1);
  // "512x512" and "1024X768" are size words; "x512" and "512x" are not.
  return !before.empty() && !after.empty() && std::ranges::all_of(before, is_ascii_digit) &&
         std::ranges::all_of(after, is_ascii_digit);
}

std::vector<std::string> label_words(std::string_view stem) {
  std::vector<std::string> words;
  std::size_t start = 0;
  // Running i up to stem.size() flushes the last word. Separators in a row yield no empty words.
  for (std::size_t i = 0; i <= stem.size(); ++i) {
    if (i == stem.size() || stem[i] == '-' || stem[i] == '_' || stem[i] == ' ' || stem[i] == '.') {
      if (i > start) words.emplace_back(stem.substr(start, i - start));
      start = i + 1;
    }
  }
  while (!words.empty() && (is_hex_tail(words.back()) || is_size_word(words.back()))) words.pop_back();
  std::erase_if(words, [](const std::string& w) { return is_size_word(w); });
  return words;
}

CmsImageClass classify_cms_image(std::string_view url) {
  if (const auto item = cms_cosmetic_param(url)) {
    // A colon is always present, because cms_cosmetic_param only returns parts that hold one.
    const auto colon = item->find(':');
    const std::string_view type = std::string_view(*item).substr(0, colon);
    // The name starts after the first colon, so any later colons stay in it.
    const std::string_view name = std::string_view(*item).substr(colon + 1);
    std::string label(type_label(type));
    label += kLabelSeparator;
    label += name;
    return {std::move(label), CmsImageKind::Cosmetic};
  }
  const std::string stem = url_file_stem(url);
  const auto words = label_words(stem);
  // When every word is filtered out, the raw stem becomes the label.
  return {words.empty() ? stem : join(words, " "), is_art_host(host_of(url)) ? CmsImageKind::Art : CmsImageKind::Other};
}

std::string cms_image_key(std::string_view url) {
  if (const auto item = cms_cosmetic_param(url)) {
    std::string_view file = url.substr(0, url.find('?'));
    if (const auto slash = file.rfind('/'); slash != std::string_view::npos) file = file.substr(slash + 1);
    // The item is lowered, but the file name keeps its case and loses its query.
    return "cosmetic:" + unicode_lower(*item) + ":" + std::string(file);
  }
  const auto words = label_words(url_file_stem(url));
  // Words are joined with "-", and the whole key is lowered.
  if (!words.empty()) return unicode_lower("art:" + join(words, "-"));
  // With no usable words, the URL itself is the key, unchanged.
  return std::string(url);
}

}  // namespace orbel::fortnite
