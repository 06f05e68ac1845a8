#pragma once
// Valve's key-value files ("VDF": libraryfolders.vdf, appmanifest_*.acf,
// localconfig.vdf, loginusers.vdf), read into the system's JSON value.
//
//   "AppState"
//   {
//       "appid"     "271590"
//       "name"      "Grand Theft Auto V"    // comments run to the line's end
//   }
//
// A block becomes a JSON object whose members are in ascending byte order of
// the key (a key given twice keeps its last value); a quoted text becomes a
// JSON string. The binary reader of Steam's caches makes the same trees, with
// unsigned number leaves besides the texts.

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbel/base/json.hpp"

namespace orbel {

using VdfNode = Json;

// Deepest block kept; a block below it is skipped whole (its key dropped, its
// contents read to its close) and the reading goes on after it, so a hostile
// file cannot exhaust the stack.
inline constexpr std::size_t kMaxVdfDepth = kMaxJsonDepth;

// Never fails: any text gives a tree (an object, possibly empty). Unquoted
// words, bracketed conditions and lone "/" are ignored; "\n" and "\t" are the
// only escapes that change their letter ("\\" is "\", "\"" is a quote). A
// missing "}" closes every open block at the end; text after the top-level
// "}" is ignored.
VdfNode parse_vdf(std::string_view text);

// The parts of a key-value text a reader looks at: below a level, the keys
// to keep (ASCII case ignored, "*" for every key), each with what to keep
// below it; a kept block with nothing named below it is kept empty. Only
// what is kept is built, so a reader that wants five values of a large file
// pays for five; every lookup of a kept key (vdf_get, vdf_path) answers as
// on the whole tree, since every key of that name is kept.
struct VdfKeep {
  std::string_view key;
  std::vector<VdfKeep> below;

  // The first entry below that keeps `name`; null when none does.
  const VdfKeep* find(std::string_view name) const;
};

// parse_vdf keeping only the parts `keep` names below the top level.
VdfNode parse_vdf(std::string_view text, const VdfKeep& keep);

// A key-value text read in place, for readers of many or large files that
// look at a few values: the same tree as parse_vdf (same members, same order,
// same lookups), but its keys and texts are views of the text, which must
// outlive it; only texts with escapes are copied.
class VdfDoc {
 public:
  struct Node {
    std::string_view key;
    std::string_view text;  // a leaf's text
    std::size_t first = 0;  // a block's members: the document's nodes [first, first + count)
    std::size_t count = 0;
    bool block = false;
  };

  explicit VdfDoc(std::string_view text, const VdfKeep* keep = nullptr);

  const Node& root() const { return root_; }
  // A block's members in ascending byte order of the key; none for a leaf.
  std::span<const Node> members(const Node& node) const;
  // As vdf_get: the first member whose key equals `key` ignoring ASCII case.
  const Node* get(const Node& node, std::string_view key) const;
  // As vdf_path, from the root.
  const Node* path(std::initializer_list<std::string_view> keys) const;
  // As vdf_text: a leaf's text; "" for a block or none.
  static std::string_view text(const Node* node) { return node != nullptr && !node->block ? node->text : ""; }

 private:
  friend class VdfDocBuilder;
  std::vector<Node> nodes_;
  std::deque<std::string> unescaped_;  // texts that had escapes; a deque never moves them
  Node root_;
};

// The first member of an object, in its key order, whose key equals `key`
// without regard to ASCII letter case; null for a leaf or a missing key.
const VdfNode* vdf_get(const VdfNode& node, std::string_view key);

// The node at the end of a chain of vdf_get lookups; null when a link is
// missing.
const VdfNode* vdf_path(const VdfNode& root, std::initializer_list<std::string_view> keys);

// A text leaf's text, a number leaf's decimal digits; "" for anything else
// (absent included).
std::string vdf_text(const VdfNode* node);

// The readers' members waiting for their block to close, as one map: ascending
// byte order of the key, of a repeated key the last one. The members are moved
// out of the list.
using VdfMember = std::pair<std::string, VdfNode>;
VdfNode make_vdf_map(std::vector<VdfMember>::iterator first, std::vector<VdfMember>::iterator last);

}  // namespace orbel
