#include "orbel/library/stores/steam/vdf.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "orbel/base/text.hpp"

namespace orbel {
namespace {

enum class Token { Open, Close, Text, End };

// Splits the text into "{", "}" and quoted texts; everything else is dropped.
// Every byte that matters is ASCII, so reading bytes reads UTF-8 correctly.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  Token next() {
    while (at_ < s_.size()) {
      switch (s_[at_++]) {
        case '"':
          read_quoted();
          return Token::Text;
        case '{':
          return Token::Open;
        case '}':
          return Token::Close;
        case '/':
          if (at_ < s_.size() && s_[at_] == '/') {
            const auto eol = s_.find('\n', at_);
            at_ = eol == std::string_view::npos ? s_.size() : eol + 1;
          }
          // A lone "/" is dropped and the next character read as usual.
          break;
        default:
          break;
      }
    }
    return Token::End;
  }

  std::string take_text() { return std::move(text_); }

 private:
  void read_quoted() {
    text_.clear();
    while (at_ < s_.size()) {
      const auto stop = s_.find_first_of("\"\\", at_);
      if (stop == std::string_view::npos) {
        text_.append(s_.substr(at_));
        at_ = s_.size();
        return;
      }
      text_.append(s_.substr(at_, stop - at_));
      if (s_[stop] == '"') {
        at_ = stop + 1;
        return;
      }
      if (stop + 1 >= s_.size()) {  // a backslash at the very end ends the text
        at_ = s_.size();
        return;
      }
      const char escaped = s_[stop + 1];
      text_ += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
      at_ = stop + 2;
    }
  }

  std::string_view s_;
  std::size_t at_ = 0;
  std::string text_;
};

using Entries = std::vector<std::pair<std::string, Json>>;

// Members in ascending byte order of the key; of a repeated key the last one.
Json make_object(Entries& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Json object = Json::object();
  // Straight into the member list: the keys are already unique and in order,
  // so the per-insert key search of the ordered map is not needed.
  auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
  members.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;
    members.emplace_back(std::move(entries[i].first), std::move(entries[i].second));
  }
  return object;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : lexer_(text) {}

  // Reads pairs up to the block's "}" or the end of the text. The root is
  // depth 0; a block opened inside it is depth 1.
  Json read_block(std::size_t depth) {
    Entries entries;
    for (;;) {
      const Token t = lexer_.next();
      if (t == Token::End || t == Token::Close) break;
      if (t == Token::Open) continue;  // a "{" where a key belongs
      std::string key = lexer_.take_text();
      const Token value = lexer_.next();
      if (value == Token::End || value == Token::Close) break;  // the key is dropped
      if (value == Token::Text) {
        entries.emplace_back(std::move(key), Json(lexer_.take_text()));
      } else if (depth + 1 > kMaxVdfDepth) {
        skip_block();
      } else {
        Json child = read_block(depth + 1);
        entries.emplace_back(std::move(key), std::move(child));
      }
    }
    return make_object(entries);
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
};

}  // namespace

VdfNode parse_vdf(std::string_view text) { return Parser(text).read_block(0); }

const VdfNode* vdf_get(const VdfNode& node, std::string_view key) {
  if (!node.is_object()) return nullptr;
  for (const auto& [name, child] : node.get_ref<const Json::object_t&>()) {
    if (equals_ascii_ci(name, key)) return &child;
  }
  return nullptr;
}

std::string vdf_text(const VdfNode* node) {
  if (node == nullptr) return {};
  if (node->is_string()) return node->get_ref<const std::string&>();
  if (node->is_number_unsigned()) return std::to_string(node->get<std::uint64_t>());
  if (node->is_number_integer()) return std::to_string(node->get<std::int64_t>());
  return {};
}

}  // namespace orbel
