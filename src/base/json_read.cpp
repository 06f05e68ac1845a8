/*
 * Reads values out of parsed JSON. The free functions return null or nullopt for a missing member,
 * a non-object or a wrong type. JsonRecordReader instead records only the first error and hands
 * back a default (empty text, false, 0, an empty container or null), so a whole record can be read
 * without checking each field.
 */
#include "orbel/base/json_read.hpp"

#include <fmt/format.h>

namespace orbel {

const Json* find_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Each step must be an object holding the key; an empty key list returns the value itself.
const Json* find_path(const Json& value, std::initializer_list<std::string_view> keys) {
  const Json* at = &value;
  for (auto key : keys) {
    at = find_member(*at, key);
    if (at == nullptr) return nullptr;
  }
  return at;
}

std::optional<std::string> get_text_at(const Json& value, std::initializer_list<std::string_view> keys) {
  const Json* v = find_path(value, keys);
  return v ? text_value(*v) : std::nullopt;
}

// The static null gives callers a reference to return for a missing value.
const Json& value_or_null(const Json* value) {
  static const Json null_value(nullptr);
  return value ? *value : null_value;
}

std::optional<std::string> text_value(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get_ref<const std::string&>();
}

// Unsigned values above INT64_MAX, and every floating-point value, 1.0 included, give nullopt.
std::optional<std::int64_t> i64_value(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// Negative integers give nullopt.
std::optional<std::uint64_t> u64_value(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

std::optional<bool> bool_value(const Json& v) {
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

std::optional<std::string> get_text(const Json& object, std::string_view key) {
  const Json* v = find_member(object, key);
  return v ? text_value(*v) : std::nullopt;
}

std::optional<std::int64_t> get_i64(const Json& object, std::string_view key) {
  const Json* v = find_member(object, key);
  return v ? i64_value(*v) : std::nullopt;
}

std::optional<std::uint64_t> get_u64(const Json& object, std::string_view key) {
  const Json* v = find_member(object, key);
  return v ? u64_value(*v) : std::nullopt;
}

std::optional<bool> get_bool(const Json& object, std::string_view key) {
  const Json* v = find_member(object, key);
  return v ? bool_value(*v) : std::nullopt;
}

const Json* get_object(const Json& object, std::string_view key) {
  const Json* v = find_member(object, key);
  return v && v->is_object() ? v : nullptr;
}

const Json* get_array(const Json& object, std::string_view key) {
  const Json* v = find_member(object, key);
  return v && v->is_array() ? v : nullptr;
}

// Gives messages such as: invalid type: string "x", expected a boolean.
std::string invalid_type_text(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

std::string invalid_value_text(const Json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_json_value(found), expected);
}

std::string missing_field_text(std::string_view key) { return fmt::format("missing field `{}`", key); }

namespace {

const Json& empty_object() {
  static const Json value = Json::object();
  return value;
}

const Json& empty_array() {
  static const Json value = Json::array();
  return value;
}

}  // namespace

// Only the first message is kept, so the error names the field that went wrong first.
void JsonRecordReader::fail(std::string message) {
  if (!error_) error_ = std::move(message);
}

std::string JsonRecordReader::text(const Json& v) {
  if (v.is_string()) return v.get_ref<const std::string&>();
  fail(invalid_type_text(v, "a string"));
  return {};
}

bool JsonRecordReader::boolean(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  fail(invalid_type_text(v, "a boolean"));
  return false;
}

// An integer that does not fit is an invalid value and anything else is an invalid type: 2^63
// gives "invalid value: integer `9223372036854775808`, expected ...".
std::int64_t JsonRecordReader::i64(const Json& v, std::string_view expected) {
  if (auto n = i64_value(v)) return *n;
  fail(v.is_number_integer() ? invalid_value_text(v, expected) : invalid_type_text(v, expected));
  return 0;
}

// With max 255, both 300 and -1 are invalid values, while "5" is an invalid type.
std::uint64_t JsonRecordReader::u64(const Json& v, std::uint64_t max, std::string_view expected) {
  if (auto n = u64_value(v); n && *n <= max) return *n;
  fail(v.is_number_integer() ? invalid_value_text(v, expected) : invalid_type_text(v, expected));
  return 0;
}

// Null means absent and records nothing; any other non-string still fails.
std::optional<std::string> JsonRecordReader::opt_text(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return text(v);
}

std::optional<std::int64_t> JsonRecordReader::opt_i64(const Json& v, std::string_view expected) {
  if (v.is_null()) return std::nullopt;
  return i64(v, expected);
}

std::vector<std::string> JsonRecordReader::text_list(const Json& v) {
  // The lambda reads an item with text, so a non-string item records an invalid-type error.
  return list(v, [](JsonRecordReader& r, const Json& item) { return r.text(item); });
}

// The shared empty object lets chained member calls go on; their missing-field errors are dropped
// because one error is already kept.
const Json& JsonRecordReader::object(const Json& v, std::string_view expected) {
  if (v.is_object()) return v;
  fail(invalid_type_text(v, expected));
  return empty_object();
}

const Json& JsonRecordReader::array(const Json& v, std::string_view expected) {
  if (v.is_array()) return v;
  fail(invalid_type_text(v, expected));
  return empty_array();
}

// A missing key in an object and a value that is not an object are reported differently; both
// yield the shared null.
const Json& JsonRecordReader::member(const Json& object, std::string_view key) {
  if (const Json* v = find_member(object, key)) return *v;
  if (object.is_object()) fail(missing_field_text(key));
  else fail(invalid_type_text(object, "a map"));
  return value_or_null(nullptr);
}

}  // namespace orbel
