#pragma once
// JSON for state files, command arguments and web API bodies.
//
// Values keep their members in insertion order, so declared records come out
// in declaration order; free maps are passed through `sorted` before writing.
// Finding a member takes the same time in a large object as in a small one
// (json_object.hpp).

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "orbel/base/json_object.hpp"

namespace orbel {

using Json = nlohmann::basic_json<IndexedObject>;

struct JsonParseError {
  std::string message;
};

// Deepest nesting a state file may have; deeper documents are refused.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Where a key given twice spoils a strict document. `place` names the object:
// the member names and "[]" for list items leading to it, empty for the root.
// True: the document is invalid; false: the last value wins (a free map, a
// value kept as it came).
using DuplicateKeyPolicy = std::function<bool(const std::vector<std::string>& place)>;

// Strict reading: a UTF-8 byte-order mark, text after the value, invalid
// UTF-8 or nesting deeper than kMaxJsonDepth make it invalid, and so does a
// key given twice wherever `duplicate_is_fatal` says (everywhere when empty).
std::expected<Json, JsonParseError> parse_json_strict(std::string_view text,
                                                      const DuplicateKeyPolicy& duplicate_is_fatal = {});

// Lenient-but-safe reading for bodies from peers (web API answers, IPC
// payloads): a duplicate key keeps the last value, a BOM is refused.
std::expected<Json, JsonParseError> parse_json(std::string_view text);
// The same, adding to `repeated` each key given more than once, as a JSON
// pointer ("/files/0/field"): the value keeps only the last of them, and a
// reader of records refuses what it cannot see otherwise.
std::expected<Json, JsonParseError> parse_json(std::string_view text, std::vector<std::string>& repeated);

// One reference token of a JSON pointer: "~" as "~0", "/" as "~1".
std::string json_pointer_token(std::string_view key);

// Two-space pretty form, no trailing newline.
std::string dump_pretty(const Json& value);
// Compact form.
std::string dump_compact(const Json& value);

// A deep copy with every object's members in ascending byte order of key.
Json sorted(const Json& value);

// Describes a value the way argument errors name it: null, boolean `true`,
// integer `5`, floating point `1.5`, string "yes", sequence, map.
std::string describe_json_value(const Json& value);

}  // namespace orbel
