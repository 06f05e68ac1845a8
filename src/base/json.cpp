/*
 * Parses JSON through nlohmann's SAX interface into a value built by StrictSax, which keeps a
 * stack of open containers, limits nesting to kMaxJsonDepth, and can refuse or record duplicate
 * keys; parse_with also refuses a leading byte-order mark and any NUL byte. The public parse
 * functions differ only in how they handle duplicates. The rest serialises values with invalid
 * UTF-8 replaced, escapes JSON Pointer tokens, copies values with keys sorted and describes a
 * value's type for error messages.
 */
#include "orbel/base/json.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace orbel {
namespace {

// Builds the value itself so that duplicate keys and depth can be checked,
// which nlohmann's own DOM parser does not do.
class StrictSax {
 public:
  // refuse_duplicates makes a repeated key an error, policy narrows which places that applies to,
  // and repeated, when given, collects a pointer to each repeated key.
  StrictSax(bool refuse_duplicates, const DuplicateKeyPolicy* policy, std::vector<std::string>* repeated = nullptr)
      : refuse_duplicates_(refuse_duplicates), policy_(policy), repeated_(repeated) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }

  // When a duplicate is neither refused nor fatal by policy, put later assigns over the earlier
  // member, so the last value wins.
  bool key(std::string& k) {
    Frame& f = stack_.back();
    if (refuse_duplicates_ || repeated_ != nullptr) {
      // The object's own index answers: members are added as they are read.
      const bool again = f.value.get_ref<const Json::object_t&>().contains(k);
      // A null policy makes every duplicate fatal; otherwise the policy sees the frame's place,
      // which is the keys leading to this object with "[]" for each array step.
      if (again && refuse_duplicates_ && (policy_ == nullptr || (*policy_)(f.place))) {
        return fail(fmt::format("duplicate key \"{}\"", k));
      }
      if (again && repeated_ != nullptr) repeated_->push_back(f.pointer + "/" + json_pointer_token(k));
    }
    f.key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) error_ = ex.what();
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // One open container: the value being filled, the key waiting for its value, and the place and
  // pointer that lead to it.
  struct Frame {
    Json value;
    std::string key;
    std::vector<std::string> place;  // kept only when a policy asks for it
    std::string pointer;             // kept only when repeated keys are asked for
  };

  bool fail(std::string msg) {
    if (error_.empty()) error_ = std::move(msg);
    return false;
  }

  bool put(Json v) {
    // With no container open, the value is the whole document.
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& f = stack_.back();
    if (f.value.is_object()) {
      f.value[std::move(f.key)] = std::move(v);
    } else {
      f.value.push_back(std::move(v));
    }
    return true;
  }

  bool open(Json container) {
    // The check runs before the push, so at most kMaxJsonDepth containers are ever open at once.
    if (stack_.size() >= kMaxJsonDepth) return fail("nesting too deep");
    std::vector<std::string> place;
    if (policy_ != nullptr && !stack_.empty()) {
      const Frame& parent = stack_.back();
      place = parent.place;
      place.push_back(parent.value.is_object() ? parent.key : "[]");
    }
    std::string pointer;
    // An array child's index is the parent's size before the child is added: in [1, {"a":1,"a":2}]
    // the object's pointer is "/1" and its repeated key is reported as "/1/a".
    if (repeated_ != nullptr && !stack_.empty()) {
      const Frame& parent = stack_.back();
      pointer = parent.pointer + "/" +
                (parent.value.is_object() ? json_pointer_token(parent.key) : std::to_string(parent.value.size()));
    }
    stack_.push_back(Frame{std::move(container), {}, std::move(place), std::move(pointer)});
    return true;
  }

  // Pops the finished container and adds it to its parent, or makes it the root when it was the
  // outermost.
  bool close() {
    Json v = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(v));
  }

  bool refuse_duplicates_;
  const DuplicateKeyPolicy* policy_;
  std::vector<std::string>* repeated_;
  std::vector<Frame> stack_;
  Json root_;
  std::string error_;
};

std::expected<Json, JsonParseError> parse_with(std::string_view text, bool refuse_duplicates,
                                               const DuplicateKeyPolicy* policy,
                                               std::vector<std::string>* repeated = nullptr) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF) {
    return std::unexpected(JsonParseError{"byte-order mark before the value"});
  }
  // The lexer takes a NUL byte for the end of the input, so `{}\0junk` would
  // read as `{}`. A raw NUL is never valid JSON, inside a string or out.
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(JsonParseError{"NUL byte in the text"});
  }
  StrictSax sax(refuse_duplicates, policy, repeated);
  bool ok = false;
  try {
    // The final true asks for strict parsing, so text after the value fails instead of being
    // ignored.
    ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& ex) {
    return std::unexpected(JsonParseError{ex.what()});
  }
  if (!ok) {
    // An error recorded by the handler wins; with none recorded, a generic message is used.
    return std::unexpected(JsonParseError{sax.error().empty() ? "invalid JSON" : sax.error()});
  }
  return sax.take();
}

}  // namespace

// An empty policy is passed on as null, which makes every duplicate key fatal.
std::expected<Json, JsonParseError> parse_json_strict(std::string_view text,
                                                      const DuplicateKeyPolicy& duplicate_is_fatal) {
  return parse_with(text, true, duplicate_is_fatal ? &duplicate_is_fatal : nullptr);
}

// Duplicates are accepted and the last one wins.
std::expected<Json, JsonParseError> parse_json(std::string_view text) { return parse_with(text, false, nullptr); }

std::expected<Json, JsonParseError> parse_json(std::string_view text, std::vector<std::string>& repeated) {
  return parse_with(text, false, nullptr, &repeated);
}

// Escapes per JSON Pointer rules, one character at a time: "a/b~c" becomes "a~1b~0c".
std::string json_pointer_token(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// error_handler_t::replace puts U+FFFD in place of invalid UTF-8 instead of throwing.
std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Returns a deep copy whose object members are inserted in byte order of their keys at every
// level; arrays keep their order.
Json sorted(const Json& value) {
  if (value.is_object()) {
    std::vector<const Json::object_t::value_type*> members;
    members.reserve(value.size());
    for (const auto& m : value.get_ref<const Json::object_t&>()) members.push_back(&m);
    std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    Json out = Json::object();
    for (const auto* m : members) out[m->first] = sorted(m->second);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(sorted(item));
    return out;
  }
  return value;
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string: return fmt::format("string {}", value.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace orbel
