/*
 * Checks two ways of reading parsed JSON. Free getters take a value and a member name or path, and
 * answer std::nullopt or nullptr when the member is missing or of another kind. JsonRecordReader
 * reads a whole record and keeps only its first error text. The getters are tried against one
 * shared sample object. The reader is driven either through read_json_record, which hands a
 * callback the reader and the root and returns a result that converts to bool, or by calling its
 * methods directly and then checking ok() and error(). Error texts take the form "invalid
 * type/invalid value: ..., expected ...".
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "orbel/base/json_read.hpp"

using orbel::Json;

namespace {

// One object with one member of each kind, including the largest u64 and the largest i64, so each
// getter can be tried against every other kind.
Json sample() {
  return Json::parse(R"({"s":"x","neg":-3,"big":18446744073709551615,"i64max":9223372036854775807,
                         "f":1.5,"whole_float":2.0,"b":true,"o":{"k":"v"},"a":[1],"n":null})");
}

}  // namespace

TEST(JsonGetters, MissingOrOtherTypeReadsAsNone) {
  const Json v = sample();
  EXPECT_EQ(orbel::get_text(v, "s"), "x");
  EXPECT_EQ(orbel::get_text(v, "neg"), std::nullopt);
  EXPECT_EQ(orbel::get_text(v, "missing"), std::nullopt);
  EXPECT_EQ(orbel::get_text(v, "n"), std::nullopt);

  // get_i64 accepts only JSON integers within i64 range; a float, even a whole one, reads as none
  // rather than being converted.
  EXPECT_EQ(orbel::get_i64(v, "neg"), -3);
  EXPECT_EQ(orbel::get_i64(v, "i64max"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(orbel::get_i64(v, "big"), std::nullopt);          // past i64
  EXPECT_EQ(orbel::get_i64(v, "f"), std::nullopt);            // a fraction
  EXPECT_EQ(orbel::get_i64(v, "whole_float"), std::nullopt);  // written as a float
  EXPECT_EQ(orbel::get_i64(v, "s"), std::nullopt);

  // The largest i64 is accepted by both integer getters, but the largest u64 only by get_u64, and
  // a negative number never by it.
  EXPECT_EQ(orbel::get_u64(v, "big"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(orbel::get_u64(v, "neg"), std::nullopt);
  EXPECT_EQ(orbel::get_u64(v, "i64max"), 9223372036854775807u);

  EXPECT_EQ(orbel::get_bool(v, "b"), true);
  EXPECT_EQ(orbel::get_bool(v, "s"), std::nullopt);

  // get_object and get_array return pointers into v, or nullptr when the member has the other
  // container kind.
  ASSERT_NE(orbel::get_object(v, "o"), nullptr);
  EXPECT_EQ(orbel::get_text(*orbel::get_object(v, "o"), "k"), "v");
  EXPECT_EQ(orbel::get_object(v, "a"), nullptr);
  ASSERT_NE(orbel::get_array(v, "a"), nullptr);
  EXPECT_EQ(orbel::get_array(v, "o"), nullptr);
}

TEST(JsonGetters, AnythingButAnObjectHasNoMembers) {
  // Null, array, string and number roots all answer as having no members instead of failing. The
  // array even holds "s", which still is not a member.
  for (const Json& v : {Json(nullptr), Json::array({"s"}), Json("s"), Json(5)}) {
    EXPECT_EQ(orbel::find_member(v, "s"), nullptr) << v.dump();
    EXPECT_EQ(orbel::get_text(v, "s"), std::nullopt) << v.dump();
  }
}

TEST(JsonRecordReader, ReadsAWholeRecord) {
  struct Server {
    std::string host;
    std::uint16_t port = 0;
    bool secure = false;
    std::optional<std::string> note;
    std::vector<std::string> tags;
  };
  const Json v = Json::parse(R"({"host":"h","port":21,"secure":true,"note":null,"tags":["a","b"],"extra":{}})");
  // The callback walks the members itself, so an unknown key such as "extra" is skipped. The port
  // read passes 65535 as the bound and "u16" as the name used in errors, so the cast that follows
  // cannot lose bits.
  auto read = orbel::read_json_record(v, [](orbel::JsonRecordReader& r, const Json& root) {
    Server s;
    for (const auto& [key, value] : r.object(root).items()) {
      if (key == "host") s.host = r.text(value);
      else if (key == "port") s.port = static_cast<std::uint16_t>(r.u64(value, 65535, "u16"));
      else if (key == "secure") s.secure = r.boolean(value);
      else if (key == "note") s.note = r.opt_text(value);
      else if (key == "tags") s.tags = r.text_list(value);
    }
    return s;
  });
  // On failure, error() supplies the first failure's text for the test message.
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->host, "h");
  EXPECT_EQ(read->port, 21);
  EXPECT_TRUE(read->secure);
  EXPECT_EQ(read->note, std::nullopt);
  EXPECT_EQ(read->tags, (std::vector<std::string>{"a", "b"}));
}

TEST(JsonRecordReader, KeepsTheFirstError) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Each reads members "a" then "b": a text, then a u16.
  const Case cases[] = {
      {R"({"a":5,"b":"x"})", "invalid type: integer `5`, expected a string"},
      {R"({"a":"x","b":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"a":"x","b":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"a":"x","b":1.5})", "invalid type: floating point `1.5`, expected u16"},
      {R"({"a":"x","b":null})", "invalid type: null, expected u16"},
      {R"({"b":1})", "missing field `a`"},
      {R"([1])", "invalid type: sequence, expected a map"},
  };
  // A fresh reader for each case. After the first failure the later u64 read must not replace the
  // kept text, so {"b":1} reports only the missing "a", and a non-object root reports "expected a
  // map".
  for (const auto& c : cases) {
    orbel::JsonRecordReader r;
    const Json v = Json::parse(c.json);
    (void)r.text(r.member(v, "a"));
    (void)r.u64(r.member(v, "b"), 65535, "u16");
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(*r.error(), c.error) << c.json;
  }
}

TEST(JsonRecordReader, ListsAndNamedKinds) {
  // The second item gives size as a string, so the whole read fails with that item's error even
  // though the first item was fine.
  const Json v = Json::parse(R"([{"path":"a","size":1},{"path":"b","size":"2"}])");
  auto read = orbel::read_json_record(v, [](orbel::JsonRecordReader& r, const Json& root) {
    return r.list(root, [](orbel::JsonRecordReader& r, const Json& item) {
      return std::pair(r.text(r.member(item, "path")), r.u64(r.member(item, "size")));
    });
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "invalid type: string \"2\", expected u64");

  orbel::JsonRecordReader r;
  (void)r.object(Json::array(), "struct InstallOptions");
  EXPECT_EQ(*r.error(), "invalid type: sequence, expected struct InstallOptions");

  // opt_i64 reads null as nullopt and an in-range integer as itself. The largest u64 has the right
  // type but is out of i64 range, so it is an invalid value, not an invalid type.
  orbel::JsonRecordReader i;
  EXPECT_EQ(i.opt_i64(Json(nullptr)), std::nullopt);
  EXPECT_EQ(i.opt_i64(Json(-7)), -7);
  (void)i.opt_i64(Json(18446744073709551615u));
  EXPECT_EQ(*i.error(), "invalid value: integer `18446744073709551615`, expected i64");
}

TEST(JsonGetters, PathsAndNullToReadOn) {
  const Json v = Json::parse(R"({"error":{"code":"denied","n":1},"list":[{"a":"b"}]})");
  // get_text_at follows the keys one at a time. Text found before the last key, a non-text value
  // at the end, or an array on the way all give nullopt.
  EXPECT_EQ(orbel::get_text_at(v, {"error", "code"}), "denied");
  EXPECT_EQ(orbel::get_text_at(v, {"error", "n"}), std::nullopt);
  EXPECT_EQ(orbel::get_text_at(v, {"error", "code", "deeper"}), std::nullopt);
  EXPECT_EQ(orbel::get_text_at(v, {"list", "a"}), std::nullopt);  // arrays have no members
  // An empty path yields the root itself, at the same address.
  EXPECT_EQ(orbel::find_path(v, {}), &v);
  // value_or_null turns the nullptr from a missing member into something get_text can take, so a
  // lookup can be chained without a null check.
  EXPECT_EQ(orbel::get_text(orbel::value_or_null(orbel::get_object(v, "missing")), "code"), std::nullopt);
  EXPECT_EQ(orbel::get_text(orbel::value_or_null(orbel::get_object(v, "error")), "code"), "denied");
}
