/*
 * Reads an Epic launcher catalogue cache and turns its items into owned-game records.
 * decode_catalog accepts UTF-16LE or UTF-8 text, with byte order marks, holding either JSON or
 * base64 that decodes to JSON. catalog_items then finds the list of items in the parsed document.
 * epic_owned_game keeps only base games with a Windows release, builds their cover, header, id and
 * launcher install address, and skips app ids already in the caller's set.
 */
#include "orbel/library/stores/owned/epic_catalog.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "orbel/base/ascii.hpp"
#include "orbel/base/base64.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/library/stores/store_game.hpp"

namespace orbel {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Category paths of catalogue items that are not games.
constexpr std::array<std::string_view, 7> kNonGameCategories = {"addons", "digitalextras", "engines", "plugins",
                                                                "dlc",    "assets",        "software"};

// UTF-16LE when it says so (FF FE) or when every second byte of its start is
// zero, as ASCII text in UTF-16 is.
bool looks_utf16le(std::string_view bytes) {
  if (bytes.size() <= 2) return false;
  if (static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) return true;
  // Only the first 64 code units are tested: "{\0[\0" has zeros at both odd offsets and passes,
  // while the UTF-8 text "[{ " fails at once because its second byte is not zero.
  const std::size_t units = std::min<std::size_t>(64, bytes.size() / 2);
  for (std::size_t i = 0; i < units; ++i) {
    if (bytes[2 * i + 1] != '\0') return false;
  }
  return true;
}

// Tab, line feed, form feed, carriage return, space.
bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool has_path_prefix(std::string_view path, std::string_view word) {
  // The word must be the whole path or be followed by "/": "games/edition" has the prefix "games",
  // while "gamesx" does not.
  return path == word || (path.size() > word.size() && path.starts_with(word) && path[word.size()] == '/');
}

// Categories: when the item names any, none may be a non-game one and one
// must be a game one. An item without categories passes.
bool game_categories(const Json& item) {
  const Json* categories = get_array(item, "categories");
  if (categories == nullptr) return true;
  std::vector<std::string> paths;
  for (const auto& category : *categories) {
    if (auto path = get_text(category, "path")) paths.push_back(unicode_lower(*path));
  }
  if (paths.empty()) return true;
  for (const auto& path : paths) {
    for (const auto word : kNonGameCategories) {
      // A non-game category rejects the item even when another of its paths is "games".
      if (has_path_prefix(path, word)) return false;
    }
  }
  return std::any_of(paths.begin(), paths.end(), [](const std::string& p) { return has_path_prefix(p, "games"); });
}

// The first release for Windows decides which app the item installs.
const Json* windows_release(const Json& item) {
  const Json* releases = get_array(item, "releaseInfo");
  if (releases == nullptr) return nullptr;
  for (const auto& release : *releases) {
    const Json* platforms = get_array(release, "platform");
    if (platforms == nullptr) continue;
    if (std::any_of(platforms->begin(), platforms->end(),
                    [](const Json& p) { return p.is_string() && p.get_ref<const std::string&>() == "Windows"; })) {
      return &release;
    }
  }
  return nullptr;
}

// A piece of the launcher's address: letters, digits and "-._~" stay, every
// other byte is written %XX, so a catalogue text cannot add a query or a
// path to the address.
std::string url_piece(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

}  // namespace

std::optional<Json> decode_catalog(std::string_view bytes) {
  std::string text = looks_utf16le(bytes) ? utf16le_to_utf8(bytes) : std::string(bytes);
  std::string_view view = text;
  // At most two leading byte order marks are dropped before the first character is looked at.
  for (int i = 0; i < 2 && view.starts_with(kUtf8ByteOrderMark); ++i) view.remove_prefix(kUtf8ByteOrderMark.size());
  const auto first = std::find_if_not(view.begin(), view.end(), is_blank);
  std::string decoded;
  // Text that is empty, or does not start with "[" or "{" after blanks, is taken as base64; one
  // byte order mark at the start of the decoded bytes is dropped too.
  if (first == view.end() || (*first != '[' && *first != '{')) {
    decoded = decode_base64_lenient(view);
    if (std::string_view(decoded).starts_with(kUtf8ByteOrderMark)) decoded.erase(0, kUtf8ByteOrderMark.size());
    view = decoded;
  }
  auto document = parse_json(view);
  // The result is nullopt when neither the text nor its base64 decoding parses as JSON.
  if (!document) return std::nullopt;
  return std::move(*document);
}

std::vector<const Json*> catalog_items(const Json& document) {
  std::vector<const Json*> items;
  const Json* list = &document;
  if (document.is_object()) {
    // If "elements" exists but is not an array, "items" is not tried and the object's members are
    // used instead.
    list = find_member(document, "elements");
    if (list == nullptr) list = find_member(document, "items");
  }
  if (list != nullptr && list->is_array()) {
    for (const auto& item : *list) items.push_back(&item);
    return items;
  }
  if (!document.is_object()) return items;
  // Without a list, each object-valued member becomes an item, ordered by its key; members that
  // are not objects are skipped.
  std::vector<const Json::object_t::value_type*> members;
  for (const auto& member : document.get_ref<const Json::object_t&>()) {
    if (member.second.is_object()) members.push_back(&member);
  }
  std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* member : members) items.push_back(&member->second);
  return items;
}

std::optional<std::string> pick_key_image(const Json& item, std::initializer_list<std::string_view> types) {
  const Json* images = get_array(item, "keyImages");
  if (images == nullptr) return std::nullopt;
  for (const auto type : types) {
    const auto image = std::find_if(images->begin(), images->end(),
                                    [&](const Json& i) { return get_text(i, "type") == std::optional(type); });
    if (image == images->end()) continue;
    auto url = get_text(*image, "url");
    if (url && url->size() >= 8 && url->starts_with("https://")) return url;
  }
  return std::nullopt;
}

std::optional<Json> epic_owned_game(const Json& item, std::unordered_set<std::string>& seen_app_ids) {
  if (!item.is_object() || !game_categories(item)) return std::nullopt;
  if (const Json* main_game = find_member(item, "mainGameItem"); main_game != nullptr && !main_game->is_null()) {
    return std::nullopt;
  }
  const auto catalog_namespace = get_text(item, "namespace");
  const auto item_id = get_text(item, "id");
  const auto title = get_text(item, "title");
  if (!catalog_namespace || catalog_namespace->empty() || !item_id || item_id->empty() || !title) return std::nullopt;
  std::string name = trim_unicode_space(*title);
  if (name.empty() || *catalog_namespace == "ue") return std::nullopt;
  const Json* release = windows_release(item);
  if (release == nullptr) return std::nullopt;
  const auto app_id = get_text(*release, "appId");
  // The lowercased app id is recorded only after every other check has passed, so a rejected item
  // does not hide a later item of the same app. An id seen before, in any letter case, drops this
  // item.
  if (!app_id || app_id->empty() || !seen_app_ids.insert(unicode_lower(*app_id)).second) return std::nullopt;

  Json game = Json::object();
  game["cover"] = optional_string(
      pick_key_image(item, {"DieselGameBoxTall", "OfferImageTall", "DieselGameBox", "Thumbnail"}));
  game["header"] = optional_string(pick_key_image(item, {"DieselGameBox", "OfferImageWide", "DieselGameBoxTall"}));
  game["id"] = "epic:" + *app_id;
  // Each piece is escaped with url_piece; for example, an id "a b/c" becomes "a%20b%2Fc".
  game["install_url"] = fmt::format("com.epicgames.launcher://apps/{}:{}:{}?action=install",
                                    url_piece(*catalog_namespace), url_piece(*item_id), url_piece(*app_id));
  game["name"] = std::move(name);
  game["store"] = "epic";
  return game;
}

}  // namespace orbel
