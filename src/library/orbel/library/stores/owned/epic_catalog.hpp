#pragma once
// The Epic launcher's catalogue cache, "catcache.bin": one JSON document,
// as text (UTF-8, or UTF-16LE with or without its byte-order mark) or as
// Base64 of that text, listing the catalogue items of the user's games.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "orbel/base/json.hpp"

namespace orbel {

// Larger catalogue files are not read.
inline constexpr std::uintmax_t kMaxCatalogBytes = std::uintmax_t{128} << 20;

// The document of a catalogue file's bytes; none when it is not JSON.
std::optional<Json> decode_catalog(std::string_view bytes);

// The items of a document: the array itself; an object's "elements" (else
// "items") when that is an array; else the object's members that are
// objects, in ascending key order.
std::vector<const Json*> catalog_items(const Json& document);

// The first usable picture of the item's "keyImages" for the first type that
// has one: an https:// URL of the first image of that type.
std::optional<std::string> pick_key_image(const Json& item, std::initializer_list<std::string_view> types);

// The owned game of one catalogue item, {cover, header, id, install_url,
// name, store}; none for add-ons, DLC, engines and other non-games, items
// without a Windows release with an app id, and app ids (lower-cased) that
// `seen_app_ids` already holds, to which the item's is added.
std::optional<Json> epic_owned_game(const Json& item, std::unordered_set<std::string>& seen_app_ids);

}  // namespace orbel
