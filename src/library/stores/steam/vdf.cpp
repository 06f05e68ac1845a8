#include "orbel/library/stores/steam/vdf.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "orbel/base/ascii.hpp"

namespace orbel {
namespace {

enum class Token { Open, Close, Text, End };

// The bytes that mean something outside a quoted text; all others are skipped.
constexpr auto kMeaningful = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : {'"', '{', '}', '/'}) table[c] = true;
  return table;
}();

// Splits the text into "{", "}" and quoted texts; everything else is dropped.
// Every byte that matters is ASCII, so reading bytes reads UTF-8 correctly.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  // With `keep_text` false a quoted text is only passed over.
  Token next(bool keep_text = true) {
    for (;;) {
      while (at_ < s_.size() && !kMeaningful[static_cast<unsigned char>(s_[at_])]) ++at_;
      if (at_ >= s_.size()) return Token::End;
      switch (s_[at_++]) {
        case '"': read_quoted(keep_text); return Token::Text;
        case '{': return Token::Open;
        case '}': return Token::Close;
        default:  // '/'
          if (at_ < s_.size() && s_[at_] == '/') {
            const auto eol = s_.find('\n', at_);
            at_ = eol == std::string_view::npos ? s_.size() : eol + 1;
          }
          // A lone "/" is dropped and the next character read as usual.
          break;
      }
    }
  }

  // The last quoted text: a view of the input, or, when it had escapes, of
  // the lexer's own copy (good until the next token).
  std::string_view text() const { return text_; }
  bool text_copied() const { return copied_; }

 private:
  // Each byte is looked at once: the closing quote is searched again only
  // when an escape has passed the one found, so a text of many backslashes
  // stays linear.
  void read_quoted(bool keep) {
    const char* p = s_.data() + at_;
    const char* const end = s_.data() + s_.size();
    const auto find = [&](const char* from, const char* to, char c) {
      const void* hit = std::memchr(from, c, static_cast<std::size_t>(to - from));
      return hit != nullptr ? static_cast<const char*>(hit) : nullptr;
    };
    const auto after = [&](const char* quote) { return quote == end ? end : quote + 1; };
    const char* quote = find(p, end, '"');
    if (quote == nullptr) quote = end;
    const char* backslash = find(p, quote, '\\');
    if (backslash == nullptr) {  // no escapes: the text as it stands
      text_ = std::string_view(p, static_cast<std::size_t>(quote - p));
      copied_ = false;
      at_ = static_cast<std::size_t>(after(quote) - s_.data());
      return;
    }
    copy_.clear();
    copied_ = true;
    for (;;) {
      if (keep) copy_.append(p, backslash);
      if (backslash + 1 >= end) {  // a backslash at the very end ends the text
        p = end;
        break;
      }
      const char escaped = backslash[1];
      if (keep) copy_ += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
      p = backslash + 2;
      if (p > quote) {
        quote = find(p, end, '"');
        if (quote == nullptr) quote = end;
      }
      backslash = find(p, quote, '\\');
      if (backslash == nullptr) {
        if (keep) copy_.append(p, quote);
        p = after(quote);
        break;
      }
    }
    text_ = copy_;
    at_ = static_cast<std::size_t>(p - s_.data());
  }

  std::string_view s_;
  std::size_t at_ = 0;
  std::string_view text_;
  bool copied_ = false;
  std::string copy_;
};

// Stable, so that the last of equal keys stays last. Blocks are mostly small
// or already in order: no buffer for those.
template <class It, class Less>
void sort_members(It first, It last, Less less) {
  if (std::is_sorted(first, last, less)) return;
  if (last - first <= 16) {
    for (auto it = first + 1; it < last; ++it) {
      for (auto at = it; at > first && less(*at, *(at - 1)); --at) std::iter_swap(at, at - 1);
    }
  } else {
    std::stable_sort(first, last, less);
  }
}

bool key_less(const VdfMember& a, const VdfMember& b) { return a.first < b.first; }

}  // namespace

VdfNode make_vdf_map(std::vector<VdfMember>::iterator first, std::vector<VdfMember>::iterator last) {
  sort_members(first, last, key_less);
  Json object = Json::object();
  auto& members = object.get_ref<Json::object_t&>();
  members.reserve(static_cast<std::size_t>(last - first));
  for (auto it = first; it != last; ++it) {
    if (it + 1 != last && (it + 1)->first == it->first) continue;
    members.emplace(std::move(it->first), std::move(it->second));
  }
  return object;
}

class VdfDocBuilder {
 public:
  using Node = VdfDoc::Node;

  VdfDocBuilder(std::string_view text, VdfDoc& doc) : lexer_(text), doc_(doc) {}

  // Reads pairs up to the block's "}" or the end of the text. The root is
  // depth 0; a block opened inside it is depth 1. The pairs of every open
  // block wait on one shared stack and go to the document, in key order,
  // when their block closes, so a block's members are side by side.
  // With `keep`, only the keys it names are kept (see VdfKeep); the others
  // are read by the same rules and dropped.
  Node read_block(std::size_t depth, const VdfKeep* keep) {
    const std::size_t start = pending_.size();
    for (;;) {
      const Token t = lexer_.next();
      if (t == Token::End || t == Token::Close) break;
      if (t == Token::Open) continue;  // a "{" where a key belongs
      const VdfKeep* below = keep != nullptr ? keep->find(lexer_.text()) : nullptr;
      const bool kept = keep == nullptr || below != nullptr;
      const std::string_view key = kept ? lasting_text() : std::string_view();
      const Token value = lexer_.next(kept);
      if (value == Token::End || value == Token::Close) break;  // the key is dropped
      if (value == Token::Text) {
        if (kept) pending_.push_back(Node{.key = key, .text = lasting_text()});
      } else if (!kept || depth + 1 > kMaxVdfDepth) {
        skip_block();
      } else if (below != nullptr && below->below.empty()) {
        skip_block();
        pending_.push_back(Node{.key = key, .first = doc_.nodes_.size(), .block = true});
      } else {
        Node child = read_block(depth + 1, below);
        child.key = key;
        pending_.push_back(child);
      }
    }
    const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(start);
    sort_members(first, pending_.end(), [](const Node& a, const Node& b) { return a.key < b.key; });
    Node block{.first = doc_.nodes_.size(), .block = true};
    for (auto it = first; it != pending_.end(); ++it) {
      if (it + 1 != pending_.end() && (it + 1)->key == it->key) continue;  // of a repeated key, the last
      doc_.nodes_.push_back(*it);
    }
    block.count = doc_.nodes_.size() - block.first;
    pending_.resize(start);
    return block;
  }

 private:
  // The lexer's text, kept for as long as the document.
  std::string_view lasting_text() {
    if (!lexer_.text_copied()) return lexer_.text();
    return doc_.unescaped_.emplace_back(lexer_.text());
  }

  // Reads a block by the same rules without keeping anything, counting
  // instead of recursing.
  void skip_block() {
    std::size_t open = 1;
    while (open > 0) {
      const Token t = lexer_.next(false);
      if (t == Token::End) return;
      if (t == Token::Close) {
        --open;
        continue;
      }
      if (t == Token::Open) continue;
      const Token value = lexer_.next(false);
      if (value == Token::End) return;
      if (value == Token::Close) {
        --open;
      } else if (value == Token::Open) {
        ++open;
      }
    }
  }

  Lexer lexer_;
  VdfDoc& doc_;
  std::vector<Node> pending_;
};

VdfDoc::VdfDoc(std::string_view text, const VdfKeep* keep) { root_ = VdfDocBuilder(text, *this).read_block(0, keep); }

std::span<const VdfDoc::Node> VdfDoc::members(const Node& node) const {
  if (!node.block) return {};
  return std::span<const Node>(nodes_).subspan(node.first, node.count);
}

const VdfDoc::Node* VdfDoc::get(const Node& node, std::string_view key) const {
  for (const Node& member : members(node)) {
    if (equals_ascii_ci(member.key, key)) return &member;
  }
  return nullptr;
}

const VdfDoc::Node* VdfDoc::path(std::initializer_list<std::string_view> keys) const {
  const Node* node = &root_;
  for (const auto key : keys) {
    node = get(*node, key);
    if (node == nullptr) return nullptr;
  }
  return node;
}

namespace {

Json to_json(const VdfDoc& doc, const VdfDoc::Node& node) {
  if (!node.block) return Json(std::string(node.text));
  Json object = Json::object();
  auto& members = object.get_ref<Json::object_t&>();
  members.reserve(node.count);
  for (const auto& member : doc.members(node)) members.emplace(std::string(member.key), to_json(doc, member));
  return object;
}

}  // namespace

VdfNode parse_vdf(std::string_view text) {
  const VdfDoc doc(text);
  return to_json(doc, doc.root());
}

VdfNode parse_vdf(std::string_view text, const VdfKeep& keep) {
  const VdfDoc doc(text, &keep);
  return to_json(doc, doc.root());
}

const VdfKeep* VdfKeep::find(std::string_view name) const {
  for (const auto& entry : below) {
    if (entry.key == "*" || equals_ascii_ci(entry.key, name)) return &entry;
  }
  return nullptr;
}

const VdfNode* vdf_get(const VdfNode& node, std::string_view key) {
  if (!node.is_object()) return nullptr;
  for (const auto& [name, child] : node.get_ref<const Json::object_t&>()) {
    if (equals_ascii_ci(name, key)) return &child;
  }
  return nullptr;
}

const VdfNode* vdf_path(const VdfNode& root, std::initializer_list<std::string_view> keys) {
  const VdfNode* node = &root;
  for (const auto key : keys) {
    node = vdf_get(*node, key);
    if (node == nullptr) return nullptr;
  }
  return node;
}

std::string vdf_text(const VdfNode* node) {
  if (node == nullptr) return {};
  if (node->is_string()) return node->get_ref<const std::string&>();
  if (node->is_number_unsigned()) return std::to_string(node->get<std::uint64_t>());
  if (node->is_number_integer()) return std::to_string(node->get<std::int64_t>());
  return {};
}

}  // namespace orbel
