/*
 * Exercises the JSON parser in its strict and lenient modes, and the writers built on it. The
 * strict parser refuses duplicate keys at any depth, a byte-order mark, anything but white space
 * after the single value, and nesting past kMaxJsonDepth. The lenient parser keeps the last value
 * of a repeated key, and can report a JSON Pointer for each repeat. Objects keep their members in
 * written order, which the compact and pretty writers show and sorted() replaces with byte order.
 * The large-object tests check that lookups stay in step with that order through repeats,
 * erasures, additions and copies.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "orbel/base/json.hpp"

using orbel::Json;

struct StrictCase {
  const char* name;
  std::string text;
  bool valid;
};

TEST(StrictJson, AcceptsAndRefuses) {
  // Depth counts nested brackets: kMaxJsonDepth opening brackets is the deepest accepted, and one
  // more is refused.
  const std::string deep_ok = std::string(orbel::kMaxJsonDepth, '[') + std::string(orbel::kMaxJsonDepth, ']');
  const std::string too_deep = std::string(orbel::kMaxJsonDepth + 1, '[') + std::string(orbel::kMaxJsonDepth + 1, ']');
  // The NUL cases pass explicit lengths, since a C string would end at the NUL and hide the bytes
  // after it.
  const StrictCase cases[] = {
      {"object", R"({"a":1,"b":[true,null,"x"]})", true},
      {"surrounding white space", " \n{\"a\":1}\r\n\t", true},
      {"scalar root", "42", true},
      {"nested duplicates in different objects", R"({"a":{"k":1},"b":{"k":2}})", true},
      {"max depth", deep_ok, true},
      {"empty", "", false},
      {"only spaces", "   ", false},
      {"duplicate key", R"({"a":1,"a":2})", false},
      {"duplicate key deep", R"({"x":{"a":1,"a":1}})", false},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"trailing text", "{} x", false},
      {"NUL after the value", std::string("{\"lang\":\"de\"}\0junk", 18), false},
      {"NUL after white space", std::string("{} \n\0", 5), false},
      {"NUL inside a string", std::string("\"a\0b\"", 5), false},
      {"two values", "{}{}", false},
      {"trailing comma", R"({"a":1,})", false},
      {"single quotes", "{'a':1}", false},
      {"comment", "{} // c", false},
      {"too deep", too_deep, false},
      {"invalid utf-8", "\"\xC3\x28\"", false},
      {"lone surrogate escape", R"("\ud800")", false},
      {"NaN", "NaN", false},
  };
  for (const auto& c : cases) {
    auto r = orbel::parse_json_strict(c.text);
    // The parser's message is printed next to the case name, so an unexpected refusal shows its
    // reason.
    EXPECT_EQ(r.has_value(), c.valid) << c.name << (r ? "" : ": " + r.error().message);
  }
}

TEST(StrictJson, IntegersKeepTheirKind) {
  auto r = orbel::parse_json_strict(R"({"i":3,"f":3.0,"e":1e3,"n":-4})");
  ASSERT_TRUE(r);
  // A number counts as an integer only when written with no point and no exponent, so 3.0 and 1e3
  // are floating even though they are whole.
  EXPECT_TRUE((*r)["i"].is_number_integer());
  EXPECT_FALSE((*r)["f"].is_number_integer());
  EXPECT_FALSE((*r)["e"].is_number_integer());
  EXPECT_TRUE((*r)["n"].is_number_integer());
}

TEST(StrictJson, KeepsMemberOrder) {
  auto r = orbel::parse_json_strict(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(r);
  EXPECT_EQ(orbel::dump_compact(*r), R"({"z":1,"a":2,"m":3})");
}

TEST(LenientJson, LastDuplicateWinsButBomIsRefused) {
  auto r = orbel::parse_json(R"({"a":1,"a":2})");
  ASSERT_TRUE(r);
  // Unlike the strict parser, the lenient one keeps the last value of a repeated key.
  EXPECT_EQ((*r)["a"], 2);
  EXPECT_FALSE(orbel::parse_json("\xEF\xBB\xBF{}"));
  // Text after the value spoils a peer's body too, a NUL included.
  EXPECT_FALSE(orbel::parse_json(std::string("{\"ok\":true}\0", 12)));
  EXPECT_FALSE(orbel::parse_json("{\"ok\":true} x"));
}

TEST(LenientJson, NamesTheKeysGivenTwice) {
  std::vector<std::string> repeated;
  // Repeats are named as JSON Pointers. Array items are named by index, '/' in a key is written ~1
  // and '~' is written ~0, so key "~" inside "x/y" becomes /x~1y/~0. The object "o" has no repeat
  // and adds nothing.
  auto r = orbel::parse_json(R"({"a":1,"a":2,"l":[{},{"f":1,"f":2}],"x/y":{"~":0,"~":1},"o":{"k":1}})", repeated);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["a"], 2);
  EXPECT_EQ(repeated, (std::vector<std::string>{"/a", "/l/1/f", "/x~1y/~0"}));
}

TEST(JsonWriters, PrettyAndCompactForms) {
  Json v = Json::object();
  v["language"] = "fr";
  v["paths"] = Json::object();
  v["list"] = Json::array({1, "é"});
  v["empty"] = Json::array();
  // Pretty output indents by two spaces and writes empty containers as {} and [] on one line.
  // Non-ASCII text is written as is, not escaped.
  EXPECT_EQ(orbel::dump_pretty(v),
            "{\n  \"language\": \"fr\",\n  \"paths\": {},\n  \"list\": [\n    1,\n    \"é\"\n  ],\n  \"empty\": []\n}");
  EXPECT_EQ(orbel::dump_compact(v), R"({"language":"fr","paths":{},"list":[1,"é"],"empty":[]})");
}

TEST(JsonWriters, SortedOrdersKeysByByteValueAtEveryDepth) {
  auto r = orbel::parse_json_strict(R"({"b":{"z":1,"Z":2},"a":[{"y":1,"x":2}],"\u00e9":0,"_":1})");
  ASSERT_TRUE(r);
  // Byte order puts '_' (0x5F) before 'a' (0x61), and 'Z' (0x5A) before 'z'. é encodes to bytes
  // above 0x7F and so sorts last. Arrays keep their order, but the objects inside them are sorted.
  EXPECT_EQ(orbel::dump_compact(orbel::sorted(*r)), R"({"_":1,"a":[{"x":2,"y":1}],"b":{"Z":2,"z":1},"é":0})");
}

TEST(JsonWriters, DescribesValuesForArgumentErrors) {
  // These are the phrases used inside the readers' invalid type and invalid value texts.
  EXPECT_EQ(orbel::describe_json_value(Json(nullptr)), "null");
  EXPECT_EQ(orbel::describe_json_value(Json(true)), "boolean `true`");
  EXPECT_EQ(orbel::describe_json_value(Json(-1)), "integer `-1`");
  EXPECT_EQ(orbel::describe_json_value(Json(1.5)), "floating point `1.5`");
  EXPECT_EQ(orbel::describe_json_value(Json("yes")), "string \"yes\"");
  EXPECT_EQ(orbel::describe_json_value(Json::array()), "sequence");
  EXPECT_EQ(orbel::describe_json_value(Json::object()), "map");
}

// A policy names where a key given twice spoils the document; elsewhere the
// last value wins in the first one's place.
TEST(StrictJson, DuplicateKeyPolicyByPlace) {
  // The policy receives the place of the object being read as a list of keys, with "[]" standing
  // for any array item, and returns true where a repeat must fail. Here that is the root and each
  // object directly inside the servers array.
  const orbel::DuplicateKeyPolicy record_keys_only = [](const std::vector<std::string>& place) {
    return place.empty() || (place.size() == 2 && place[0] == "servers" && place[1] == "[]");
  };
  // nullptr marks text that must be refused. Otherwise the string is the expected compact dump:
  // the repeated k keeps its first position but takes the last value, and deeper objects under
  // servers are lenient.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"a":1,"a":2})", nullptr},
      {R"({"servers":[{"id":"x","id":"y"}]})", nullptr},
      {R"({"paths":{"k":"1","j":"0","k":"2"}})", R"({"paths":{"k":"2","j":"0"}})"},
      {R"({"servers":[{"extra":{"z":1,"z":2}}]})", R"({"servers":[{"extra":{"z":2}}]})"},
      {"\xEF\xBB\xBF{}", nullptr},
  };
  for (const auto& [text, expected] : cases) {
    auto r = orbel::parse_json_strict(text, record_keys_only);
    if (expected == nullptr) {
      EXPECT_FALSE(r) << text;
    } else {
      ASSERT_TRUE(r) << text << ": " << r.error().message;
      EXPECT_EQ(orbel::dump_compact(*r), expected) << text;
    }
  }
}

// Objects large enough to carry an index find every member and keep a key
// given twice in the first one's place, as small ones do; a strict reader
// still refuses it wherever it stands.
TEST(JsonLargeObjects, RepeatedKeysAndLookupsAtEverySize) {
  struct Case {
    std::size_t members;
    std::size_t repeated;  // which member is given again at the end
  };
  // Sizes on either side of 16 and 17 members and far above them, with the repeated member at the
  // start, middle or end.
  const Case cases[] = {{1, 0}, {16, 15}, {17, 0}, {17, 16}, {40, 20}, {5000, 0}, {5000, 2500}, {5000, 4999}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.members << " members, repeating #" << c.repeated);
    // Keys in no sorted order, so that order kept is order written.
    auto key = [&](std::size_t i) { return "m" + std::to_string((i * 7919) % c.members) + "-" + std::to_string(i); };
    // text gives the chosen key again with -1 after all members; expected shows that -1 in the
    // member's first position.
    std::string text = "{";
    std::string expected = "{";
    for (std::size_t i = 0; i < c.members; ++i) {
      text += fmt::format("\"{}\":{},", key(i), i);
      expected += fmt::format("\"{}\":{}{}", key(i), i == c.repeated ? -1 : static_cast<long>(i),
                              i + 1 < c.members ? "," : "}");
    }
    // The doubled brace is fmt's escape for a literal }.
    text += fmt::format("\"{}\":-1}}", key(c.repeated));

    const auto strict = orbel::parse_json_strict(text);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message, fmt::format("duplicate key \"{}\"", key(c.repeated)));

    std::vector<std::string> repeated;
    const auto lenient = orbel::parse_json(text, repeated);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(repeated, std::vector<std::string>{"/" + key(c.repeated)});
    EXPECT_EQ(orbel::dump_compact(*lenient), expected);
    for (std::size_t i = 0; i < c.members; ++i) {
      const auto it = lenient->find(key(i));
      ASSERT_NE(it, lenient->end()) << key(i);
      EXPECT_EQ(*it, i == c.repeated ? -1 : static_cast<long>(i));
    }
    // A key with no "-" suffix matches no member, since every key written has one.
    EXPECT_EQ(lenient->find("m" + std::to_string(c.members)), lenient->end());
  }
}

// Members taken out or added later leave every other member findable and in
// its place, in the object and in its copies.
TEST(JsonLargeObjects, ErasingAndAddingKeepLookupsAndOrder) {
  Json o = Json::object();
  // Erasing every third key from k0 removes 20 keys. The range erase then drops the first five
  // left, k1 k2 k4 k5 k7. Adding k0 again appends it, so 36 remain, with k8 first and k0 last.
  for (int i = 0; i < 60; ++i) o["k" + std::to_string(i)] = i;
  for (int i = 0; i < 60; i += 3) EXPECT_EQ(o.erase("k" + std::to_string(i)), 1u);
  o.erase(o.begin(), std::next(o.begin(), 5));  // k1 k2 k4 k5 k7
  o["k0"] = "again";
  // The copy must answer the same lookups and keep the same order as the original.
  const Json copy = o;
  for (const Json* object : {static_cast<const Json*>(&o), &copy}) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : object->items()) keys.push_back(k);
    ASSERT_EQ(keys.size(), 60u - 20u - 5u + 1u);
    EXPECT_EQ(keys.front(), "k8");
    EXPECT_EQ(keys.back(), "k0");
    for (int i = 0; i < 60; ++i) {
      const std::string k = "k" + std::to_string(i);
      const bool gone = (i % 3 == 0 && i != 0) || i == 1 || i == 2 || i == 4 || i == 5 || i == 7;
      EXPECT_EQ(object->contains(k), !gone) << k;
      if (!gone && i != 0) {
        EXPECT_EQ((*object)[k], i) << k;
      }
    }
    EXPECT_EQ((*object)["k0"], "again");
  }
  EXPECT_EQ(o, copy);
}
