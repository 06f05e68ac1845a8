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

  Token next() {
    for (;;) {
      while (at_ < s_.size() && !kMeaningful[static_cast<unsigned char>(s_[at_])]) ++at_;
      if (at_ >= s_.size()) return Token::End;
      switch (s_[at_++]) {
        case '"': read_quoted(); return Token::Text;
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

  std::string take_text() { return std::move(text_); }
  std::string_view text() const { return text_; }

 private:
  // Each byte is looked at once: the closing quote is searched again only
  // when an escape has passed the one found, so a text of many backslashes
  // stays linear.
  void read_quoted() {
    text_.clear();
    const char* p = s_.data() + at_;
    const char* const end = s_.data() + s_.size();
    const auto find = [&](const char* from, char c) {
      const void* hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
      return hit != nullptr ? static_cast<const char*>(hit) : end;
    };
    const char* quote = find(p, '"');
    while (p < end) {
      const char* backslash = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(quote - p)));
      if (backslash == nullptr) {
        text_.append(p, quote);
        p = quote == end ? end : quote + 1;
        break;
      }
      text_.append(p, backslash);
      if (backslash + 1 >= end) {  // a backslash at the very end ends the text
        p = end;
        break;
      }
      const char escaped = backslash[1];
      text_ += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
      p = backslash + 2;
      if (p > quote) quote = find(p, '"');
    }
    at_ = static_cast<std::size_t>(p - s_.data());
  }

  std::string_view s_;
  std::size_t at_ = 0;
  std::string text_;
};

bool key_less(const VdfMember& a, const VdfMember& b) { return a.first < b.first; }

}  // namespace

VdfNode make_vdf_map(std::vector<VdfMember>::iterator first, std::vector<VdfMember>::iterator last) {
  // Stable, so that the last of equal keys stays last. Blocks are mostly
  // small or already in order: no buffer for those.
  if (!std::is_sorted(first, last, key_less)) {
    if (last - first <= 16) {
      for (auto it = first + 1; it < last; ++it) {
        for (auto at = it; at > first && key_less(*at, *(at - 1)); --at) std::iter_swap(at, at - 1);
      }
    } else {
      std::stable_sort(first, last, key_less);
    }
  }
  Json object = Json::object();
  auto& members = object.get_ref<Json::object_t&>();
  members.reserve(static_cast<std::size_t>(last - first));
  for (auto it = first; it != last; ++it) {
    if (it + 1 != last && (it + 1)->first == it->first) continue;
    members.emplace(std::move(it->first), std::move(it->second));
  }
  return object;
}

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : lexer_(text) {}

  // Reads pairs up to the block's "}" or the end of the text. The root is
  // depth 0; a block opened inside it is depth 1. The pairs of every open
  // block wait on one shared stack, so a block costs no list of its own.
  // With `keep`, only the keys it names are kept (see VdfKeep); the others
  // are read by the same rules and dropped.
  Json read_block(std::size_t depth, const VdfKeep* keep) {
    const std::size_t start = pending_.size();
    for (;;) {
      const Token t = lexer_.next();
      if (t == Token::End || t == Token::Close) break;
      if (t == Token::Open) continue;  // a "{" where a key belongs
      const VdfKeep* below = keep != nullptr ? keep->find(lexer_.text()) : nullptr;
      const bool kept = keep == nullptr || below != nullptr;
      std::string key = kept ? lexer_.take_text() : std::string();
      const Token value = lexer_.next();
      if (value == Token::End || value == Token::Close) break;  // the key is dropped
      if (value == Token::Text) {
        if (kept) pending_.emplace_back(std::move(key), Json(lexer_.take_text()));
      } else if (!kept || depth + 1 > kMaxVdfDepth) {
        skip_block();
      } else if (below != nullptr && below->below.empty()) {
        skip_block();
        pending_.emplace_back(std::move(key), Json::object());
      } else {
        Json child = read_block(depth + 1, below);
        pending_.emplace_back(std::move(key), std::move(child));
      }
    }
    Json object = make_vdf_map(pending_.begin() + static_cast<std::ptrdiff_t>(start), pending_.end());
    pending_.resize(start);
    return object;
  }

 private:
  // Reads a block by the same rules without keeping anything, counting
  // instead of recursing.
  void skip_block() {
    std::size_t open = 1;
    while (open > 0) {
      const Token t = lexer_.next();
      if (t == Token::End) return;
      if (t == Token::Close) {
        --open;
        continue;
      }
      if (t == Token::Open) continue;
      const Token value = lexer_.next();
      if (value == Token::End) return;
      if (value == Token::Close) {
        --open;
      } else if (value == Token::Open) {
        ++open;
      }
    }
  }

  Lexer lexer_;
  std::vector<VdfMember> pending_;
};

}  // namespace

VdfNode parse_vdf(std::string_view text) { return Parser(text).read_block(0, nullptr); }

VdfNode parse_vdf(std::string_view text, const VdfKeep& keep) { return Parser(text).read_block(0, &keep); }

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
