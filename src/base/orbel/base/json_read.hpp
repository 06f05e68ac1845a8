#pragma once
// Typed reading of JSON values.
//
// Lenient getters for what others write (web API answers, other programs'
// files, page options): a missing key, a value of another type or a number
// out of range reads as none. They take any value, so lookups chain through
// something that is not an object:
//
//   const Json* error = get_object(reply, "error");
//   auto code = error ? get_text(*error, "code") : std::nullopt;
//
// `JsonRecordReader` for our own records and for arguments: every present
// value must have its form; the first that does not is kept as the error.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbel/base/json.hpp"

namespace orbel {

// ---- Lenient ----

// The member, or null when `object` is not an object or has no such key.
const Json* find_member(const Json& object, std::string_view key);

std::optional<std::string> get_text(const Json& object, std::string_view key);
// Integers only (a fraction or an exponent is not one), within range.
std::optional<std::int64_t> get_i64(const Json& object, std::string_view key);
std::optional<std::uint64_t> get_u64(const Json& object, std::string_view key);
std::optional<bool> get_bool(const Json& object, std::string_view key);
// Objects and arrays are not copied: a pointer, null when missing or of
// another type (std::optional cannot hold a reference).
const Json* get_object(const Json& object, std::string_view key);
const Json* get_array(const Json& object, std::string_view key);

// Follows a path of member names: get_text_at(reply, {"error", "code"}).
const Json* find_path(const Json& value, std::initializer_list<std::string_view> keys);
std::optional<std::string> get_text_at(const Json& value, std::initializer_list<std::string_view> keys);

// The value pointed to, or a null value to go on reading from (every getter
// then finds nothing).
const Json& value_or_null(const Json* value);

// The same tests on a value itself.
std::optional<std::string> text_value(const Json& value);
std::optional<std::int64_t> i64_value(const Json& value);
std::optional<std::uint64_t> u64_value(const Json& value);
std::optional<bool> bool_value(const Json& value);

// ---- Wording of reading errors (the same as argument errors) ----

// "invalid type: string \"x\", expected a boolean"
std::string invalid_type_text(const Json& found, std::string_view expected);
// "invalid value: integer `-1`, expected u16"
std::string invalid_value_text(const Json& found, std::string_view expected);
// "missing field `path`"
std::string missing_field_text(std::string_view key);

// ---- Strict ----

// Reads one record straight through and is checked once at the end: after
// the first failure every read still answers (a default value, an empty
// object to walk), so a reader needs no error branch per field.
//
//   JsonRecordReader r;
//   for (const auto& [key, v] : r.object(root).items()) {
//     if (key == "lang") s.lang = r.text(v);
//     else if (key == "port") s.port = static_cast<std::uint16_t>(r.u64(v, 65535, "u16"));
//   }
//   if (!r.ok()) return std::unexpected(*r.error());
class JsonRecordReader {
 public:
  std::string text(const Json& v);
  bool boolean(const Json& v);
  // Integers only; `expected` names the kind in the error ("i64", "u16"…).
  std::int64_t i64(const Json& v, std::string_view expected = "i64");
  std::uint64_t u64(const Json& v, std::uint64_t max = std::numeric_limits<std::uint64_t>::max(),
                    std::string_view expected = "u64");
  // Null reads as none.
  std::optional<std::string> opt_text(const Json& v);
  std::optional<std::int64_t> opt_i64(const Json& v, std::string_view expected = "i64");
  std::vector<std::string> text_list(const Json& v);

  // The value when it has that form, else an empty one of the form.
  const Json& object(const Json& v, std::string_view expected = "a map");
  const Json& array(const Json& v, std::string_view expected = "a sequence");
  // A member that must be there; null (and the error) when it is not.
  const Json& member(const Json& object, std::string_view key);

  // Each item of an array through `read_one(reader, item)`.
  template <class F>
  auto list(const Json& v, F&& read_one) {
    using T = std::decay_t<decltype(read_one(*this, v))>;
    std::vector<T> out;
    const Json& items = array(v);
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(read_one(*this, item));
    return out;
  }

  // Keeps `message` unless an earlier failure is kept.
  void fail(std::string message);
  bool ok() const { return !error_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  std::optional<std::string> error_;
};

// Runs `read(reader, value)` and gives its result, or the first error.
template <class F>
auto read_json_record(const Json& value, F&& read)
    -> std::expected<std::decay_t<decltype(read(std::declval<JsonRecordReader&>(), value))>, std::string> {
  JsonRecordReader reader;
  auto out = read(reader, value);
  if (!reader.ok()) return std::unexpected(*reader.error());
  return out;
}

}  // namespace orbel
