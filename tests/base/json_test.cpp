#include <gtest/gtest.h>

#include <string>

#include "orbel/base/json.hpp"

using orbel::Json;

struct StrictCase {
  const char* name;
  std::string text;
  bool valid;
};

TEST(StrictJson, AcceptsAndRefuses) {
  const std::string deep_ok = std::string(orbel::kMaxJsonDepth, '[') + std::string(orbel::kMaxJsonDepth, ']');
  const std::string too_deep = std::string(orbel::kMaxJsonDepth + 1, '[') + std::string(orbel::kMaxJsonDepth + 1, ']');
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
    EXPECT_EQ(r.has_value(), c.valid) << c.name << (r ? "" : ": " + r.error().message);
  }
}

TEST(StrictJson, IntegersKeepTheirKind) {
  auto r = orbel::parse_json_strict(R"({"i":3,"f":3.0,"e":1e3,"n":-4})");
  ASSERT_TRUE(r);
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
  EXPECT_EQ((*r)["a"], 2);
  EXPECT_FALSE(orbel::parse_json("\xEF\xBB\xBF{}"));
  // Text after the value spoils a peer's body too, a NUL included.
  EXPECT_FALSE(orbel::parse_json(std::string("{\"ok\":true}\0", 12)));
  EXPECT_FALSE(orbel::parse_json("{\"ok\":true} x"));
}

TEST(JsonWriters, PrettyAndCompactForms) {
  Json v = Json::object();
  v["language"] = "fr";
  v["paths"] = Json::object();
  v["list"] = Json::array({1, "é"});
  v["empty"] = Json::array();
  EXPECT_EQ(orbel::dump_pretty(v),
            "{\n  \"language\": \"fr\",\n  \"paths\": {},\n  \"list\": [\n    1,\n    \"é\"\n  ],\n  \"empty\": []\n}");
  EXPECT_EQ(orbel::dump_compact(v), R"({"language":"fr","paths":{},"list":[1,"é"],"empty":[]})");
}

TEST(JsonWriters, SortedOrdersKeysByByteValueAtEveryDepth) {
  auto r = orbel::parse_json_strict(R"({"b":{"z":1,"Z":2},"a":[{"y":1,"x":2}],"\u00e9":0,"_":1})");
  ASSERT_TRUE(r);
  EXPECT_EQ(orbel::dump_compact(orbel::sorted(*r)), R"({"_":1,"a":[{"x":2,"y":1}],"b":{"Z":2,"z":1},"é":0})");
}

TEST(JsonWriters, DescribesValuesForArgumentErrors) {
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
  const orbel::DuplicateKeyPolicy record_keys_only = [](const std::vector<std::string>& place) {
    return place.empty() || (place.size() == 2 && place[0] == "servers" && place[1] == "[]");
  };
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
