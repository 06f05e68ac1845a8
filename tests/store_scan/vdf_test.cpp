// The key-value text reader: its grammar, its limits and its lookups.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "orbel/library/stores/steam/vdf.hpp"

using orbel::Json;
using orbel::parse_vdf;

namespace {

struct Case {
  const char* what;
  std::string text;
  const char* tree;  // the expected tree as compact JSON, members in file order
};

std::string nested(std::size_t depth, std::string_view inner) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "\"k\" {";
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += '}';
  return text;
}

}  // namespace

TEST(Vdf, ReadsTheGrammar) {
  const Case cases[] = {
      {"a key given twice keeps its last value", R"("a" "1" "a" "2")", R"({"a":"2"})"},
      {"a block then a leaf under one key", R"("a" {"x" "1"} "a" "2")", R"({"a":"2"})"},
      {"a key followed by a close is dropped", R"("r" { "k" } "s" "1")", R"({"r":{},"s":"1"})"},
      {"comment lines between pairs", "\"a\" \"1\"\n// \"b\" \"2\"\n\"c\" \"3\" // \"d\" \"4\"\n\"e\" \"5\"",
       R"({"a":"1","c":"3","e":"5"})"},
      {"a comment at the end without a line feed", "\"a\" \"1\" // end", R"({"a":"1"})"},
      {"an escaped quote stays in the value", R"("a" "say \"hi\"")", R"({"a":"say \"hi\""})"},
      {"\\n, \\t and \\\\", R"("a" "x\ny\tz\\w")", R"({"a":"x\ny\tz\\w"})"},
      {"any other escaped character is itself", R"("a" "\q\{\/")", R"({"a":"q{/"})"},
      {"escapes in keys", R"("k\"\\" "v")", R"({"k\"\\":"v"})"},
      {"a lone slash is dropped", R"("a" /x "1" "b" /"2")", R"({"a":"1","b":"2"})"},
      {"unquoted words are ignored", R"(AppState { "a" { word "k" value "v" } })", R"({"a":{"k":"v"}})"},
      {"conditions are ignored", "\"a\" \"1\" [$WIN32]\n\"b\" \"2\" [!$X360]", R"({"a":"1","b":"2"})"},
      {"an unterminated quote ends at the end", R"("a" "val)", R"({"a":"val"})"},
      {"a backslash at the very end ends the text", R"("a" "x\)", R"({"a":"x"})"},
      {"a key alone at the end is dropped", R"("a" "1" "b")", R"({"a":"1"})"},
      {"a missing close ends every block", R"("r" { "s" { "a" "1")", R"({"r":{"s":{"a":"1"}}})"},
      {"text after the top-level close is ignored", R"("a" "1" } "b" "2")", R"({"a":"1"})"},
      {"an open brace where a key belongs is skipped", R"({ "a" "1" } "b" "2")", R"({"a":"1"})"},
      {"members come in byte order of the key", R"("b" "1" "B" "2" "a" "3" "" "4")",
       R"({"":"4","B":"2","a":"3","b":"1"})"},
      {"UTF-8 passes unchanged", R"("naïve" "日本 🎮")", R"({"naïve":"日本 🎮"})"},
      {"an empty text", "", "{}"},
      {"blank and comments only", "  \n// nothing\n\t", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_vdf(c.text).dump(), c.tree);
  }
}

TEST(Vdf, KeepsBlocksDownToTheLimitAndSkipsDeeperOnesWhole) {
  const std::string leaf = R"("leaf" "v")";
  // 128 blocks below the root are kept.
  const Json kept = parse_vdf(nested(orbel::kMaxVdfDepth, leaf) + R"("after" "x")");
  const Json* node = &kept;
  for (std::size_t i = 0; i < orbel::kMaxVdfDepth; ++i) {
    ASSERT_TRUE(node->contains("k")) << "depth " << i;
    node = &(*node)["k"];
  }
  EXPECT_EQ(*node, Json({{"leaf", "v"}}));
  EXPECT_EQ(kept["after"], "x");

  // One more: the deepest block is dropped with its key, its parent stays.
  const Json cut = parse_vdf(nested(orbel::kMaxVdfDepth + 1, leaf + R"( "k" { "x" "y" } )") + R"("after" "x")");
  node = &cut;
  for (std::size_t i = 0; i < orbel::kMaxVdfDepth; ++i) node = &(*node)["k"];
  EXPECT_EQ(*node, Json::object());
  EXPECT_EQ(cut["after"], "x");
}

TEST(Vdf, SurvivesAHostileDepthAndKeepsWhatFollows) {
  const Json closed = parse_vdf(R"("before" "1" )" + nested(100'000, R"("x" "y")") + R"("after" "2")");
  EXPECT_EQ(closed["before"], "1");
  EXPECT_EQ(closed["after"], "2");

  std::string open = R"("before" "1" )";
  for (int i = 0; i < 100'000; ++i) open += "\"k\" {";
  EXPECT_EQ(parse_vdf(open)["before"], "1");
}

TEST(Vdf, ManyEscapesInOneText) {
  // Read in one pass: looking for the closing quote again after every escape
  // would make this quadratic.
  std::string text = R"("a" ")";
  for (int i = 0; i < 200'000; ++i) text += R"(\\)";
  text += R"(\"" "b" "c")";
  const Json tree = parse_vdf(text);
  EXPECT_EQ(tree["a"], std::string(200'000, '\\') + '"');
  EXPECT_EQ(tree["b"], "c");
}

TEST(Vdf, SkippedBlocksFollowTheSameRules) {
  // Inside a skipped block quoted braces are text, a "{" where a key belongs
  // opens nothing, and a key followed by "}" closes the block.
  const std::string inner = R"("a" { "b" "}" { "c" } "d" "e" )";
  const Json tree = parse_vdf(nested(orbel::kMaxVdfDepth, inner) + R"("after" "x")");
  EXPECT_EQ(tree["after"], "x");
  const Json* node = &tree;
  for (std::size_t i = 0; i < orbel::kMaxVdfDepth; ++i) node = &(*node)["k"];
  EXPECT_EQ(*node, Json({{"d", "e"}}));
}

TEST(Vdf, LookupIgnoresAsciiCaseAndTakesTheFirstInKeyOrder) {
  const Json tree = parse_vdf(R"("AppState" { "appid" "7" "APPID" "8" "Name" "Ünïcode" "sub" { } })");
  const Json* app = orbel::vdf_get(tree, "appstate");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(orbel::vdf_text(orbel::vdf_get(*app, "AppId")), "8");  // "APPID" sorts before "appid"
  EXPECT_EQ(orbel::vdf_text(orbel::vdf_get(*app, "NAME")), "Ünïcode");
  EXPECT_EQ(orbel::vdf_get(*app, "missing"), nullptr);
  EXPECT_EQ(orbel::vdf_get(*orbel::vdf_get(*app, "name"), "x"), nullptr);  // a leaf has no members
  EXPECT_EQ(orbel::vdf_text(orbel::vdf_get(*app, "sub")), "");
  EXPECT_EQ(orbel::vdf_text(nullptr), "");
  // The binary reader's number leaves.
  const Json number = std::uint64_t{18446744073709551615u};
  EXPECT_EQ(orbel::vdf_text(&number), "18446744073709551615");
}

// A reader that names what it looks at gets the whole tree's answers for
// those keys and nothing else: every spelling of a named key, its last
// value, blocks named without contents kept empty, and dropped blocks read
// by the same rules, so that what follows them is still read.
TEST(Vdf, AShapeKeepsEverySpellingOfWhatItNames) {
  const orbel::VdfKeep manifest{"", {{"AppState", {{"appid", {}}, {"name", {}}}}}};
  const orbel::VdfKeep keys_only{"", {{"apps", {{"*", {}}}}, {"s", {}}}};
  const orbel::VdfKeep nested_keep{"", {{"a", {{"x", {}}}}, {"s", {}}}};
  struct ShapeCase {
    const char* what;
    const orbel::VdfKeep* keep;
    std::string text;
    const char* tree;  // members in byte order
  };
  const ShapeCase cases[] = {
      {"named keys in every case, the others dropped", &manifest,
       R"("AppState" { "appid" "1" "AppID" "2" "name" "n" "installdir" "x" "depots" { "a" "b" } })",
       R"({"AppState":{"AppID":"2","appid":"1","name":"n"}})"},
      {"every spelling of a named block", &manifest, R"("appstate" { "appid" "1" } "AppState" { "NAME" "n" })",
       R"({"AppState":{"NAME":"n"},"appstate":{"appid":"1"}})"},
      {"a key given twice keeps its last value", &manifest, R"("AppState" { "appid" "1" "other" "o" "appid" "2" })",
       R"({"AppState":{"appid":"2"}})"},
      {"a block then a leaf under one key", &nested_keep, R"("a" { "x" "1" } "a" "2")", R"({"a":"2"})"},
      {"a leaf then a block under one key", &nested_keep, R"("a" "2" "a" { "x" "1" "y" "2" })", R"({"a":{"x":"1"}})"},
      {"named without contents: kept empty, leaves kept", &keys_only,
       R"("apps" { "10" { "Playtime" "5" } "20" "t" "30" { } } "other" { "x" "1" })",
       R"({"apps":{"10":{},"20":"t","30":{}}})"},
      {"a dropped block ends at a key followed by a close", &nested_keep, R"("skip" { "k" } "s" "1")", R"({"s":"1"})"},
      {"quoted braces inside a dropped block are text", &nested_keep, R"("skip" { "b" "}" "c" { "d" "{" } } "s" "1")",
       R"({"s":"1"})"},
      {"a missing close ends every open block", &nested_keep, R"("a" { "x" "1" "y" { "z" "2")", R"({"a":{"x":"1"}})"},
      {"a named key at the very end is dropped", &nested_keep, R"("s" "1" "a")", R"({"s":"1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Json tree = orbel::parse_vdf(c.text, *c.keep);
    EXPECT_EQ(tree.dump(), c.tree);
  }
}

// The in-place reading answers as the tree does, and its texts stay good to
// the end: escaped keys and texts are kept apart from the lexer's copy that
// the next token overwrites.
TEST(Vdf, TheDocumentAnswersAsTheTree) {
  const orbel::VdfKeep playtime{"", {{"apps", {{"*", {{"Playtime", {}}}}}}}};
  struct DocCase {
    const char* what;
    const orbel::VdfKeep* keep;
    std::string text;
    std::vector<std::string_view> path;
    const char* found;  // the text at the end of the path; null when none
  };
  const DocCase cases[] = {
      {"escaped key and escaped text", nullptr, R"("k\"1" "v\\1" "k\tx" "w\n")", {"k\"1"}, "v\\1"},
      {"the second escaped pair", nullptr, R"("k\"1" "v\\1" "k\tx" "w\n")", {"K\tX"}, "w\n"},
      {"the first in byte order ignoring case", nullptr, R"("s" { "appid" "7" "APPID" "8" })", {"S", "AppId"}, "8"},
      {"a key given twice keeps its last", nullptr, R"("a" "1" "b" "x" "a" "2")", {"a"}, "2"},
      {"a block reads as an empty text", nullptr, R"("a" { "b" "1" })", {"a"}, ""},
      {"a leaf has no members", nullptr, R"("a" "1")", {"a", "b"}, nullptr},
      {"a missing key", nullptr, R"("a" "1")", {"b"}, nullptr},
      {"kept below every key",
       &playtime,
       R"("apps" { "10" { "Playtime" "5" "x" "y" } })",
       {"apps", "10", "playtime"},
       "5"},
      {"dropped beside what is kept",
       &playtime,
       R"("apps" { "10" { "Playtime" "5" "x" "y" } })",
       {"apps", "10", "x"},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const orbel::VdfDoc doc(c.text, c.keep);
    const orbel::VdfDoc::Node* node = &doc.root();
    for (const auto key : c.path) node = node != nullptr ? doc.get(*node, key) : nullptr;
    if (c.found == nullptr) {
      EXPECT_EQ(node, nullptr);
    } else {
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(orbel::VdfDoc::text(node), c.found);
    }
    // The same tree as the JSON reader's, member for member.
    const Json tree = c.keep != nullptr ? parse_vdf(c.text, *c.keep) : parse_vdf(c.text);
    std::string keys;
    for (const auto& member : doc.members(doc.root())) keys += std::string(member.key) + ",";
    std::string tree_keys;
    for (const auto& [key, value] : tree.items()) tree_keys += key + ",";
    EXPECT_EQ(keys, tree_keys);
  }
}
