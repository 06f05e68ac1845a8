/*
 * Converts between the registry editor's export text and an in-memory RegTree, and builds and
 * reads the raw bytes of RegValue. The tree owns its nodes through unique_ptr, and keys maps each
 * lower-cased hive-and-path string to its node. walk_key, remove_key, clone and the parser keep
 * that index in step with the tree, so a key in the index always has its parent there too.
 * parse_reg_text detects the encoding, joins wrapped hex lines, and applies sections and value
 * lines in order, deletions included. write_reg_text writes the tree back in the encoding it was
 * read in.
 */
#include "orbel/platform/reg_text.hpp"

#include <fmt/format.h>

#include <optional>

#include "orbel/base/text.hpp"

namespace orbel::platform {

// ---- values ---------------------------------------------------------------

namespace {

// Text is stored as Windows stores it: UTF-16LE followed by one two-byte NUL unit, so "ab" becomes
// six bytes.
std::string utf16z(std::string_view utf8) {
  std::string out = utf8_to_utf16le(utf8);
  out.append(2, '\0');
  return out;
}

bool is_text_type(std::uint32_t t) {
  return t == reg_type::String || t == reg_type::ExpandString || t == reg_type::MultiString;
}

}  // namespace

RegValue RegValue::string(std::string_view utf8) { return {reg_type::String, utf16z(utf8)}; }
RegValue RegValue::expand_string(std::string_view utf8) { return {reg_type::ExpandString, utf16z(utf8)}; }

// Each string keeps its own terminator, and one more NUL unit ends the list. {"a","b"} is a\0b\0\0
// in UTF-16, ten bytes; an empty list is that final unit alone.
RegValue RegValue::multi_string(const std::vector<std::string>& utf8) {
  RegValue v{reg_type::MultiString, {}};
  for (const auto& s : utf8) v.data += utf16z(s);
  v.data.append(2, '\0');
  return v;
}

RegValue RegValue::dword(std::uint32_t x) {
  // The least significant byte comes first: 0x12345678 is stored as 78 56 34 12.
  std::string d(4, '\0');
  for (int i = 0; i < 4; ++i) d[i] = static_cast<char>((x >> (8 * i)) & 0xFF);
  return {reg_type::Dword, d};
}

// With the default type the value is REG_BINARY. The parser passes the number read from hex(n), so
// any type can travel as raw bytes.
RegValue RegValue::binary(std::string_view bytes, std::uint32_t type) { return {type, std::string(bytes)}; }

std::optional<std::string> RegValue::text() const {
  if (!is_text_type(type)) return std::nullopt;
  std::string s = utf16le_to_utf8(data);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  if (type == reg_type::MultiString) {
    for (char& c : s) {
      if (c == '\0') c = '\n';
    }
  }
  return s;
}

std::optional<std::vector<std::string>> RegValue::strings() const {
  if (type != reg_type::MultiString) return std::nullopt;
  std::vector<std::string> out;
  std::string current;  // UTF-16LE bytes of the string being read
  // Walks whole UTF-16 units and ignores a final odd byte. A NUL unit ends the current string, and
  // a NUL unit with nothing pending ends the list, so an empty string in the middle hides every
  // string after it.
  for (std::size_t k = 0; k + 1 < data.size(); k += 2) {
    if (data[k] == '\0' && data[k + 1] == '\0') {
      if (current.empty()) break;  // the empty string ends the list
      out.push_back(utf16le_to_utf8(current));
      current.clear();
    } else {
      current.append(data, k, 2);
    }
  }
  if (!current.empty()) out.push_back(utf16le_to_utf8(current));  // unterminated
  return out;
}

std::optional<std::uint32_t> RegValue::dword_value() const {
  if (type != reg_type::Dword || data.size() != 4) return std::nullopt;
  std::uint32_t x = 0;
  // Rebuilds the number from byte 3 down to byte 0, the inverse of RegValue::dword.
  for (int i = 3; i >= 0; --i) x = (x << 8) | static_cast<unsigned char>(data[i]);
  return x;
}

// ---- keys -------------------------------------------------------------------

const std::pair<std::string, RegValue>* RegNode::find_value(std::string_view n) const {
  // The search is linear and ignores letter case; among duplicate names, the first in file order
  // is answered.
  for (const auto& v : values) {
    if (equals_ascii_ci(v.first, n)) return &v;
  }
  return nullptr;
}

std::pair<std::string, RegValue>* RegNode::find_value(std::string_view n) {
  // One search serves both overloads, and the cast only restores constness this object already
  // has.
  return const_cast<std::pair<std::string, RegValue>*>(std::as_const(*this).find_value(n));
}

std::unique_ptr<RegNode> RegNode::clone() const {
  // A deep copy: children are cloned recursively, so nothing is shared with the source.
  auto n = std::make_unique<RegNode>();
  n->name = name;
  n->values = values;
  for (const auto& c : children) n->children.push_back(c->clone());
  return n;
}

namespace {

void append_lower(std::string& out, std::string_view name) {
  for (char c : name) out.push_back(to_ascii_lower(c));
}

// The index's name of a key: the hive and the names, lower-cased.
std::string path_key(std::string_view hive, const std::vector<std::string_view>& parts) {
  std::string key;
  // The hive is lower-cased exactly as passed: ("HKEY_CURRENT_USER", {"Software","X"}) gives
  // "hkey_current_user\software\x".
  append_lower(key, hive);
  for (auto part : parts) {
    key.push_back('\\');
    append_lower(key, part);
  }
  return key;
}

// Adds `node` and everything below it to the index (or, with `add` false,
// takes them out). Keys are at most kMaxRegKeyDepth deep, so the recursion is
// bounded.
void index_subtree(RegTree& t, RegNode* node, std::string& path, bool add) {
  if (add) {
    // emplace keeps an entry that is already there, so indexing never replaces the node a path
    // already names.
    t.keys.emplace(path, node);
  } else {
    t.keys.erase(path);
  }
  // path is shared down the recursion. Each child's name is appended for its own subtree and cut
  // back afterwards, so the caller gets path back unchanged.
  const std::size_t length = path.size();
  for (auto& c : node->children) {
    path.push_back('\\');
    append_lower(path, c->name);
    index_subtree(t, c.get(), path, add);
    path.resize(length);
  }
}

}  // namespace

RegTree RegTree::clone() const {
  // The index cannot be copied, because its pointers name the source's nodes, so it is rebuilt
  // over the cloned roots.
  RegTree t;
  t.encoding = encoding;
  t.keys.reserve(keys.size());
  for (const auto& r : roots) {
    t.roots.push_back(r->clone());
    std::string path;
    append_lower(path, r->name);
    index_subtree(t, t.roots.back().get(), path, true);
  }
  return t;
}

const RegNode* RegTree::find(std::string_view hive, std::string_view key) const {
  // split_key drops empty names, so "Software\\X\" finds the same key as "Software\X". The hive is
  // only lower-cased, not passed through canonical_hive, so it must be spelled as the tree stores
  // it.
  std::string path;
  path.reserve(hive.size() + key.size() + 1);
  append_lower(path, hive);
  for (auto part : split_key(key)) {
    path.push_back('\\');
    append_lower(path, part);
  }
  const auto it = keys.find(path);
  return it == keys.end() ? nullptr : it->second;
}

std::string canonical_hive(std::string_view name) {
  if (equals_ascii_ci(name, "HKLM")) return "HKEY_LOCAL_MACHINE";
  if (equals_ascii_ci(name, "HKCU")) return "HKEY_CURRENT_USER";
  if (equals_ascii_ci(name, "HKCR")) return "HKEY_CLASSES_ROOT";
  if (equals_ascii_ci(name, "HKU")) return "HKEY_USERS";
  if (equals_ascii_ci(name, "HKCC")) return "HKEY_CURRENT_CONFIG";
  // Any other name is only upper-cased, so "hkey_users" and "HKU" end up as the same hive.
  return to_upper_ascii(name);
}

std::vector<std::string_view> split_key(std::string_view key) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  // i may reach size(), so a last name without a trailing backslash is still taken. Empty names at
  // the edges or between repeated backslashes are skipped: "\A\\B\" gives A and B, and "" gives
  // nothing.
  while (i <= key.size()) {
    std::size_t j = key.find('\\', i);
    if (j == std::string_view::npos) j = key.size();
    if (j > i) parts.push_back(key.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

RegNode* walk_key(RegTree& t, std::string_view hive, const std::vector<std::string_view>& parts, bool create) {
  std::string path = path_key(hive, parts);
  // An existing key costs one index lookup, whatever create says.
  if (const auto it = t.keys.find(path); it != t.keys.end()) return it->second;
  if (!create) return nullptr;
  // Down from the hive, adding what is missing.
  path.clear();
  append_lower(path, hive);
  RegNode* node = nullptr;
  if (const auto it = t.keys.find(path); it != t.keys.end()) {
    node = it->second;
  } else {
    // A missing hive becomes a new root after the others, named as passed.
    t.roots.push_back(std::make_unique<RegNode>());
    node = t.roots.back().get();
    node->name = std::string(hive);
    t.keys.emplace(path, node);
  }
  for (auto part : parts) {
    path.push_back('\\');
    append_lower(path, part);
    if (const auto it = t.keys.find(path); it != t.keys.end()) {
      node = it->second;
      continue;
    }
    node->children.push_back(std::make_unique<RegNode>());
    node = node->children.back().get();
    node->name = std::string(part);
    t.keys.emplace(path, node);
  }
  return node;
}

void remove_key(RegTree& t, std::string_view hive, const std::vector<std::string_view>& parts) {
  std::string path = path_key(hive, parts);
  const auto it = t.keys.find(path);
  if (it == t.keys.end()) return;
  RegNode* gone = it->second;
  // The subtree leaves the index before its nodes are destroyed, so no pointer in keys outlives
  // its node; index_subtree hands path back unchanged.
  index_subtree(t, gone, path, false);
  // With no parts, the key is a hive, held directly in roots.
  if (parts.empty()) {
    std::erase_if(t.roots, [&](const auto& r) { return r.get() == gone; });
    return;
  }
  // The parent is indexed whenever the child was, so at() finds it. Erasing the child's unique_ptr
  // frees the whole subtree.
  RegNode* parent = t.keys.at(path_key(hive, {parts.begin(), parts.end() - 1}));
  std::erase_if(parent->children, [&](const auto& c) { return c.get() == gone; });
}

// ---- the .reg text -----------------------------------------------------------

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

RegistryError invalid(std::string what) {
  // invalid_argument keeps not_found() false for a malformed file.
  return RegistryError{std::make_error_code(std::errc::invalid_argument), std::move(what)};
}

// Parses a quoted text starting at s[i] == '"', with \\ and \" escapes.
std::optional<std::string> quoted(std::string_view s, std::size_t& i) {
  std::string out;
  // Any character after a backslash is taken literally, so \n gives the letter n. On success, i
  // ends just past the closing quote; a text without a closing quote answers none.
  ++i;
  while (i < s.size()) {
    char c = s[i++];
    if (c == '"') return out;
    if (c == '\\' && i < s.size()) c = s[i++];
    out.push_back(c);
  }
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint32_t> parse_hex_number(std::string_view s, std::size_t max_digits) {
  // At most max_digits hex digits are read, so eight always fit a 32-bit value. "1f" gives 31, and
  // "100" is refused when two digits are allowed.
  if (s.empty() || s.size() > max_digits) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    int d = hex_digit_value(c);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  return v;
}

// Reads comma-separated bytes of one or two hex digits, with blanks allowed around them. "41, 0"
// gives two bytes, a trailing comma ends the list, an empty item as in "41,,00" fails, and an
// empty text gives no bytes.
std::optional<std::string> parse_hex_bytes(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::size_t j = i;
    while (j < s.size() && s[j] != ',') ++j;
    auto byte = parse_hex_number(trim(s.substr(i, j - i)), 2);
    if (!byte) return std::nullopt;
    out.push_back(static_cast<char>(*byte));
    if (j >= s.size()) break;
    i = j + 1;
  }
  return out;
}

// One value's data after the "=": none with *deleted set for "-".
std::optional<RegValue> parse_data(std::string_view d, bool& deleted) {
  deleted = false;
  d = trim(d);
  if (d == "-") {
    deleted = true;
    return RegValue{};
  }
  // A quoted text becomes a REG_SZ; after the closing quote, only blanks or a ';' comment may
  // follow.
  if (!d.empty() && d.front() == '"') {
    std::size_t i = 0;
    auto text = quoted(d, i);
    if (!text) return std::nullopt;
    auto after = trim(d.substr(i));
    if (!after.empty() && after.front() != ';') return std::nullopt;
    return RegValue::string(*text);
  }
  if (starts_with_ascii_ci(d, "dword:")) {
    // dword: takes one to eight hex digits, so "dword:2a" reads as 42.
    auto v = parse_hex_number(trim(d.substr(6)), 8);
    if (!v) return std::nullopt;
    return RegValue::dword(*v);
  }
  if (starts_with_ascii_ci(d, "hex")) {
    std::uint32_t type = reg_type::Binary;
    std::size_t i = 3;
    // The hex digits in parentheses give the type number: hex(2) is REG_EXPAND_SZ, hex(7)
    // REG_MULTI_SZ, hex(b) REG_QWORD, and plain hex: is REG_BINARY. A missing ')' or ':' makes the
    // data unreadable.
    if (i < d.size() && d[i] == '(') {
      std::size_t close = d.find(')', i);
      if (close == std::string_view::npos) return std::nullopt;
      auto t = parse_hex_number(d.substr(i + 1, close - i - 1), 8);
      if (!t) return std::nullopt;
      type = *t;
      i = close + 1;
    }
    if (i >= d.size() || d[i] != ':') return std::nullopt;
    auto bytes = parse_hex_bytes(d.substr(i + 1));
    if (!bytes) return std::nullopt;
    return RegValue{type, *bytes};
  }
  return std::nullopt;
}

std::string escape(std::string_view s) {
  // Puts a backslash before each backslash and double quote, the inverse of quoted().
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// A REG_SZ that reads back identically from the quoted form.
std::optional<std::string> plain_string(const RegValue& v) {
  // Only REG_SZ data made of whole UTF-16 units and ending in one NUL unit qualifies; anything
  // else is written as hex, so no byte is lost.
  if (v.type != reg_type::String || v.data.size() < 2 || v.data.size() % 2 != 0) return std::nullopt;
  const std::string body = v.data.substr(0, v.data.size() - 2);
  if (v.data.substr(v.data.size() - 2) != std::string(2, '\0')) return std::nullopt;
  std::string text = utf16le_to_utf8(body);
  // A CR, LF or NUL inside would break the line or change on reading back. The round trip refuses
  // unpaired surrogates, which the conversion turns into U+FFFD.
  if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return std::nullopt;
  if (utf8_to_utf16le(text) != body) return std::nullopt;
  return text;
}

void write_value(std::string& out, const std::string& name, const RegValue& v) {
  // The default value, whose name is empty, is written as @; every other name is quoted and
  // escaped.
  std::string line = name.empty() ? "@=" : "\"" + escape(name) + "\"=";
  if (auto s = plain_string(v)) {
    out += line + "\"" + escape(*s) + "\"\r\n";
    return;
  }
  if (v.type == reg_type::Dword && v.data.size() == 4) {
    // dword_value cannot fail here, because type and size were just checked; the output is eight
    // lower-case hex digits, e.g. dword:0000002a for 42.
    out += line + fmt::format("dword:{:08x}", *v.dword_value()) + "\r\n";
    return;
  }
  // REG_BINARY is written as plain hex:, and other types carry their number, e.g. REG_EXPAND_SZ as
  // hex(2): and REG_QWORD as hex(b):.
  line += v.type == reg_type::Binary ? std::string("hex:") : fmt::format("hex({:x}):", v.type);
  for (std::size_t k = 0; k < v.data.size(); ++k) {
    line += fmt::format("{:02x}", static_cast<unsigned char>(v.data[k]));
    if (k + 1 < v.data.size()) {
      line += ',';
      // A line breaks only after a comma once it passes 76 characters, ending in a backslash that
      // the parser joins back. Continuation lines start with two spaces, and the last byte is
      // never followed by a backslash.
      if (line.size() > 76) {
        out += line + "\\\r\n";
        line = "  ";
      }
    }
  }
  out += line + "\r\n";
}

void write_node(std::string& out, const RegNode& n, const std::string& path, bool root) {
  // A hive's own section is written only when it holds values, but every other key is written even
  // when empty, so keys without values survive a round trip.
  if (!root || !n.values.empty()) {
    out += "[" + path + "]\r\n";
    for (const auto& [name, v] : n.values) write_value(out, name, v);
    out += "\r\n";
  }
  // Children follow their parent in tree order, each under its full path; the parser's depth limit
  // bounds this recursion.
  for (const auto& c : n.children) write_node(out, *c, path + "\\" + c->name, false);
}

// The value names of the keys with many values, while a file is read: a key
// may hold thousands of values, and each line asks whether its name is there.
class ValueNames {
 public:
  std::pair<std::string, RegValue>* find_value(RegNode* node, std::string_view name) {
    // Up to kFew values, the linear search is cheap and no map is kept.
    if (node->values.size() <= kFew) return node->find_value(name);
    auto& names = index_of(node);
    const auto it = names.find(to_lower_ascii(name));
    return it == names.end() ? nullptr : &node->values[it->second];
  }
  void added(RegNode* node) {
    if (node->values.size() <= kFew) return;
    auto& names = index_of(node);
    // The map is extended only when it was complete before this value. A map that index_of has
    // just built already holds the new value, so nothing is added twice.
    if (names.size() + 1 == node->values.size()) names.emplace(to_lower_ascii(node->values.back().first), names.size());
  }
  // Deleting values shifts the positions the map holds, so the map is dropped and rebuilt at the
  // next lookup.
  void erase(RegNode* node) { by_node_.erase(node); }

 private:
  static constexpr std::size_t kFew = 16;

  std::unordered_map<std::string, std::size_t>& index_of(RegNode* node) {
    // The map is built on first use from every value, and emplace keeps the first of duplicate
    // names, matching RegNode::find_value.
    auto [it, fresh] = by_node_.try_emplace(node);
    if (fresh) {
      for (std::size_t k = 0; k < node->values.size(); ++k)
        it->second.emplace(to_lower_ascii(node->values[k].first), k);
    }
    return it->second;
  }

  std::unordered_map<const RegNode*, std::unordered_map<std::string, std::size_t>> by_node_;
};

}  // namespace

std::expected<RegTree, RegistryError> parse_reg_text(std::string_view bytes) {
  RegTree t;
  std::string text;
  // FF FE marks UTF-16LE and EF BB BF marks UTF-8. The encoding is kept in the tree so that
  // writing uses the same one; without a mark, the bytes are taken as UTF-8.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    t.encoding = RegEncoding::Utf16;
    text = utf16le_to_utf8(bytes.substr(2));
  } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    t.encoding = RegEncoding::Utf8Bom;
    text = std::string(bytes.substr(3));
  } else {
    text = std::string(bytes);
  }
  // The check runs after conversion, so one test covers both encodings.
  if (!valid_utf8(text)) return std::unexpected(invalid("registry file: not valid UTF-8 or UTF-16LE text"));

  // Physical lines, then logical ones (a trailing "\" continues a value).
  std::vector<std::pair<int, std::string>> lines;
  {
    std::string_view rest = text;
    // Each logical line keeps the number of its first physical line for error messages;
    // continuation lines are trimmed and appended to it.
    int number = 0;
    bool continuing = false;
    while (!rest.empty()) {
      auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
      ++number;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (continuing) {
        lines.back().second += trim(line);
      } else {
        lines.emplace_back(number, std::string(line));
      }
      std::string_view cur = trim(lines.back().second);
      // Only hex data is wrapped: "name"=hex(7):41,00,\ goes on on the next line.
      continuing = !cur.empty() && (cur.front() == '"' || cur.front() == '@') && cur.back() == '\\' &&
                   to_lower_ascii(cur).find("=hex") != std::string::npos;
      // The trailing backslash is cut after trimming, so the next line joins right after the last
      // comma: "\"a\"=hex:41,\" followed by "  42" becomes "\"a\"=hex:41,42".
      if (continuing) {
        auto& l = lines.back().second;
        l = std::string(trim(l));
        l.pop_back();
      }
    }
  }

  bool header = false;
  ValueNames value_names;
  RegNode* current = nullptr;
  bool skipping = false;  // inside a "[-key]" section
  for (const auto& [number, raw] : lines) {
    std::string_view line = trim(raw);
    // Blank lines may come before the header, which must match exactly once trimmed; any other
    // first line is refused.
    if (!header) {
      if (line.empty()) continue;
      if (line != kHeader) return std::unexpected(invalid("registry file: missing \"" + std::string(kHeader) + "\""));
      header = true;
      continue;
    }
    if (line.empty() || line.front() == ';') continue;
    // The line number is captured by value for the error text.
    auto bad = [&, n = number](std::string_view what) {
      return std::unexpected(invalid(fmt::format("registry file, line {}: {}", n, what)));
    };
    if (line.front() == '[') {
      // The last ']' closes the name, so a ']' inside a key name is kept, and any text after it is
      // ignored.
      auto close = line.rfind(']');
      if (close == std::string_view::npos) return bad("unclosed key name");
      std::string_view path = line.substr(1, close - 1);
      const bool remove = !path.empty() && path.front() == '-';
      if (remove) path.remove_prefix(1);
      auto parts = split_key(path);
      if (parts.empty()) return bad("empty key name");
      // "[\-x]" would be written back as "[-x]", a deletion.
      if (parts.front().front() == '-') return bad("root key name beginning with \"-\"");
      // parts still holds the hive, hence one level more than kMaxRegKeyDepth is allowed; the
      // limit bounds the tree's recursive walks.
      if (parts.size() > kMaxRegKeyDepth + 1) return bad(fmt::format("key deeper than {} levels", kMaxRegKeyDepth));
      const std::string hive = canonical_hive(parts.front());
      parts.erase(parts.begin());
      if (remove) {
        // A deletion removes the key and its whole subtree at once. Values that follow are still
        // parsed, so their syntax errors are reported, but they are dropped.
        remove_key(t, hive, parts);
        current = nullptr;
        skipping = true;
      } else {
        // A section creates its key and any missing parents. current stays valid while vectors
        // grow, because each node is held by its own unique_ptr.
        current = walk_key(t, hive, parts, true);
        skipping = false;
      }
      continue;
    }
    if (line.front() != '"' && line.front() != '@') return bad("neither a key nor a value");
    // A value line before any section fails, except under a deleted key, where it is skipped.
    if (current == nullptr && !skipping) return bad("value outside any key");
    std::string name;
    std::size_t i = 0;
    if (line.front() == '@') {
      i = 1;
    } else {
      auto n = quoted(line, i);
      if (!n) return bad("unclosed value name");
      name = *n;
    }
    auto rest = trim(line.substr(i));
    if (rest.empty() || rest.front() != '=') return bad("\"=\" expected after the value name");
    bool deleted = false;
    auto value = parse_data(rest.substr(1), deleted);
    if (!value) return bad("unreadable value data");
    if (skipping) continue;
    if (deleted) {
      // Deletion removes every value of that name in any letter case.
      std::erase_if(current->values, [&](const auto& v) { return equals_ascii_ci(v.first, name); });
      value_names.erase(current);
    } else if (auto* existing = value_names.find_value(current, name)) {
      // An existing value is replaced in place, keeping its position and the spelling of its first
      // name.
      existing->second = std::move(*value);
    } else {
      current->values.emplace_back(std::move(name), std::move(*value));
      value_names.added(current);
    }
  }
  return t;
}

std::string write_reg_text(const RegTree& t) {
  // The header and a blank line come first. All text is built as UTF-8 with CR LF line ends and
  // converted at the end.
  std::string out = std::string(kHeader) + "\r\n\r\n";
  for (const auto& r : t.roots) write_node(out, *r, r->name, true);
  switch (t.encoding) {
    case RegEncoding::Utf16: return "\xFF\xFE" + utf8_to_utf16le(out);
    case RegEncoding::Utf8Bom: return "\xEF\xBB\xBF" + out;
    case RegEncoding::Utf8: break;
  }
  return out;
}

}  // namespace orbel::platform
