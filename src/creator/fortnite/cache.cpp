#include "orbel/creator/fortnite/cache.hpp"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <system_error>
#include <utility>

#include "orbel/base/ascii.hpp"
#include "orbel/base/files.hpp"
#include "orbel/base/json.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/error_codes.hpp"
#include "orbel/platform/drives.hpp"
#include "orbel/platform/known_folders.hpp"
#include "orbel/platform/processes.hpp"

namespace orbel::fortnite {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBadName = "Nom d'image invalide.";
constexpr std::string_view kNoFolder = "Dossier des images de Fortnite introuvable.";
constexpr std::string_view kNotInCache =
    "Cette image n'est plus dans le cache de Fortnite (lance le jeu pour le remplir).";
constexpr std::string_view kNotIndexed = "Image introuvable dans le cache de Fortnite.";

constexpr std::size_t kMaxNameBytes = 200;
// The game's index grows with its cache, which the game never trims; past
// this it is no index we can use.
constexpr std::uintmax_t kMaxIndexBytes = std::uintmax_t{512} << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr std::string_view kLauncherName = "fortnitelauncher.exe";
constexpr std::string_view kClientPrefix = "fortniteclient-win64-shipping";

// The variable's value when it is set and valid UTF-8.
const char* utf8_env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && valid_utf8(v) ? v : nullptr;
}

bool is_name_char(char c) { return is_ascii_alnum(c) || c == '.' || c == '_' || c == '-'; }

bool valid_image_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameBytes && name.front() != '.' &&
         std::ranges::all_of(name, is_name_char);
}

// The last component of a path written with "/" or "\".
std::string_view last_component(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The index as the JSON reader takes it: the file's bytes a piece at a time,
// every invalid UTF-8 sequence replaced by U+FFFD and the byte-order marks at
// its start dropped, so that a large index is never held whole. Pieces end
// before an ASCII byte, which no invalid sequence takes in.
class IndexText {
 public:
  explicit IndexText(UniqueFd fd) : fd_(std::move(fd)) {}

  // The text not yet taken, at least one byte of it; empty at its end or on
  // a read error.
  std::string_view window() {
    if (at_ == text_.size() && !fill()) return {};
    return std::string_view(text_).substr(at_);
  }
  void advance(std::size_t n) { at_ += n; }
  // The text held a NUL, which no JSON text may (the parser would stop there).
  bool saw_nul() const { return saw_nul_; }
  // The file could not be read to its end, or grew past the bound.
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 20;

  bool fill() {
    text_.clear();
    at_ = 0;
    while (text_.empty()) {
      if (done_) return false;
      const std::size_t kept = raw_.size();
      raw_.resize(kept + kPiece);
      const ssize_t got = ::read(fd_.get(), raw_.data() + kept, kPiece);
      if (got < 0 && errno == EINTR) {
        raw_.resize(kept);
        continue;
      }
      if (got < 0) failed_ = true;
      raw_.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
      read_ += static_cast<std::uintmax_t>(std::max<ssize_t>(got, 0));
      if (read_ > kMaxIndexBytes) failed_ = true;
      if (got <= 0 || failed_) done_ = true;
      // Up to the last ASCII byte, or everything at the end of the file.
      std::size_t cut = raw_.size();
      if (!done_) {
        while (cut > 0 && static_cast<unsigned char>(raw_[cut - 1]) >= 0x80) --cut;
      }
      decode(std::string_view(raw_).substr(0, cut));
      raw_.erase(0, cut);
    }
    return !failed_;
  }

  void decode(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      std::size_t ascii = i;
      while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
      text_.append(bytes.substr(i, ascii - i));
      if (ascii == bytes.size()) break;
      const auto d = decode_utf8(bytes, ascii);
      if (d.valid) {
        text_.append(bytes.substr(ascii, d.length));
      } else {
        text_ += kReplacementUtf8;
      }
      i = ascii + d.length;
    }
    if (at_start_) {
      std::size_t skip = 0;
      while (std::string_view(text_).substr(skip).starts_with(kByteOrderMark)) skip += kByteOrderMark.size();
      text_.erase(0, skip);
      // A piece of marks alone leaves the next piece at the start.
      if (!text_.empty()) at_start_ = false;
    }
    if (text_.find('\0') != std::string::npos) saw_nul_ = true;
  }

  UniqueFd fd_;
  std::string raw_;   // read, not yet decoded
  std::string text_;  // decoded, handed out from at_
  std::size_t at_ = 0;
  std::uintmax_t read_ = 0;
  bool at_start_ = true;
  bool done_ = false;
  bool failed_ = false;
  bool saw_nul_ = false;
};

// What the listing keeps of one member of "cache", as its last occurrence
// gives it: a key given twice keeps its last value, as the JSON reader does.
struct IndexMember {
  std::string key;
  bool object = false;
  std::optional<std::string> file_path;
  std::optional<std::string> source_url;
  std::optional<std::string> last_access;
};

// Reads the members of "cache" and the three texts of each, without building
// the rest of the document. Nesting, repeated keys and the end of the text
// follow the JSON reader's rules.
class IndexReader {
 public:
  // A number, true, false or null.
  bool other() { return scalar(nullptr); }
  // A string value; kept by copy, so that the parser's buffer keeps its room.
  bool string(const std::string& v) { return scalar(&v); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(const std::string& k) {
    key_.assign(k);
    if (depth_ == 1) {
      // A later "cache" replaces an earlier one whatever it holds.
      if (key_ == "cache") {
        members_.clear();
        cache_is_object_ = false;
      }
    }
    return true;
  }

  // The members of the document's "cache" object; none when the document is
  // no object or "cache" is missing or no object.
  std::optional<std::vector<IndexMember>> take() {
    if (!root_is_object_ || !cache_is_object_) return std::nullopt;
    return std::move(members_);
  }

 private:
  bool in_cache_member() const { return depth_ == 3 && cache_open_ && member_ != nullptr; }

  // Every occurrence of a key is kept; the last one wins when they are sorted.
  IndexMember& member_named(std::string& key) {
    members_.push_back(IndexMember{.key = std::move(key)});
    return members_.back();
  }

  // A value that is no object or array, at the current place.
  bool scalar(const std::string* text) {
    if (depth_ == 0) return true;  // the whole document
    if (depth_ == 1 && key_ == "cache") cache_is_object_ = false;
    if (depth_ == 2 && cache_open_) member_named(key_);  // no object: nothing to list
    if (in_cache_member()) {
      const auto set = [&](std::optional<std::string>& field) {
        if (text != nullptr) {
          field = *text;
        } else {
          field.reset();
        }
      };
      if (key_ == "filePath") set(member_->file_path);
      else if (key_ == "sourceUrl") set(member_->source_url);
      else if (key_ == "lastAccessTime") set(member_->last_access);
    }
    return true;
  }

  bool open(bool object) {
    if (depth_ >= kMaxJsonDepth) return false;
    if (depth_ == 0) root_is_object_ = object;
    if (depth_ == 1 && key_ == "cache") {
      cache_is_object_ = object;
      cache_open_ = object;
    }
    if (depth_ == 2 && cache_open_) {
      IndexMember& m = member_named(key_);
      m.object = object;
      if (object) member_ = &m;
    }
    if (in_cache_member()) {
      // A nested value under one of the three names is no text.
      if (key_ == "filePath") member_->file_path.reset();
      else if (key_ == "sourceUrl") member_->source_url.reset();
      else if (key_ == "lastAccessTime") member_->last_access.reset();
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 2) member_ = nullptr;
    if (depth_ == 1) cache_open_ = false;
    return true;
  }

  std::size_t depth_ = 0;
  std::string key_;
  bool root_is_object_ = false;
  bool cache_is_object_ = false;
  bool cache_open_ = false;
  IndexMember* member_ = nullptr;
  std::vector<IndexMember> members_;
};

// JSON as the shared reader takes it (RFC 8259, strictly: nothing after the
// value, numbers that do not overflow to infinity, escapes with paired
// surrogates, no control characters in strings), read straight from the
// index text into the IndexReader: only the strings are built, in one
// buffer, and the text is taken a run of plain characters at a time.
class IndexParser {
 public:
  IndexParser(IndexText& text, IndexReader& reader) : text_(text), reader_(reader) {}

  bool parse() {
    // Containers open around the current place; true for an object.
    std::vector<bool> open;
    for (;;) {
      // A value.
      char c = 0;
      if (!next_token(c)) return false;
      text_.advance(1);
      if (c == '{' || c == '[') {
        const bool object = c == '{';
        if (!(object ? reader_.start_object(0) : reader_.start_array(0))) return false;
        char end = 0;
        if (!next_token(end)) return false;
        if (end == (object ? '}' : ']')) {
          text_.advance(1);
          if (!(object ? reader_.end_object() : reader_.end_array())) return false;
        } else {
          open.push_back(object);
          if (object && !member_key()) return false;
          continue;
        }
      } else if (c == '"') {
        if (!string() || !reader_.string(buffer_)) return false;
      } else if (c == '-' || is_ascii_digit(c)) {
        if (!number(c) || !reader_.other()) return false;
      } else if (c == 't' || c == 'f' || c == 'n') {
        if (!literal(c == 't' ? "rue" : c == 'f' ? "alse" : "ull") || !reader_.other()) return false;
      } else {
        return false;
      }
      // After a value: a comma, the end of its container, or the end of the text.
      for (;;) {
        if (open.empty()) return !next_token(c);
        if (!next_token(c)) return false;
        text_.advance(1);
        if (c == ',') {
          if (open.back() && !member_key()) return false;
          break;
        }
        if (c != (open.back() ? '}' : ']')) return false;
        if (!(open.back() ? reader_.end_object() : reader_.end_array())) return false;
        open.pop_back();
      }
    }
  }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // Skips white space; false at the end of the text.
  bool next_token(char& c) {
    for (;;) {
      const std::string_view w = text_.window();
      if (w.empty()) return false;
      std::size_t i = 0;
      while (i < w.size() && is_space(w[i])) ++i;
      text_.advance(i);
      if (i < w.size()) {
        c = w[i];
        return true;
      }
    }
  }

  bool take(char& c) {
    const std::string_view w = text_.window();
    if (w.empty()) return false;
    c = w.front();
    text_.advance(1);
    return true;
  }

  // A member's name and its colon.
  bool member_key() {
    char c = 0;
    if (!next_token(c) || c != '"') return false;
    text_.advance(1);
    if (!string() || !reader_.key(buffer_)) return false;
    if (!next_token(c) || c != ':') return false;
    text_.advance(1);
    return true;
  }

  bool literal(std::string_view rest) {
    for (const char want : rest) {
      char c = 0;
      if (!take(c) || c != want) return false;
    }
    return true;
  }

  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      char c = 0;
      if (!take(c)) return false;
      const int v = hex_digit_value(c);
      if (v < 0) return false;
      out = out << 4 | static_cast<std::uint32_t>(v);
    }
    return true;
  }

  // The rest of a string after its opening quote, decoded into buffer_.
  bool string() {
    buffer_.clear();
    for (;;) {
      const std::string_view w = text_.window();
      if (w.empty()) return false;
      std::size_t i = 0;
      while (i < w.size() && w[i] != '"' && w[i] != '\\' && static_cast<unsigned char>(w[i]) >= 0x20) ++i;
      buffer_.append(w.substr(0, i));
      text_.advance(i);
      if (i == w.size()) continue;
      text_.advance(1);
      if (w[i] == '"') return true;
      if (w[i] != '\\') return false;  // a control character
      if (!escape()) return false;
    }
  }

  bool escape() {
    char c = 0;
    if (!take(c)) return false;
    switch (c) {
      case '"': buffer_ += '"'; return true;
      case '\\': buffer_ += '\\'; return true;
      case '/': buffer_ += '/'; return true;
      case 'b': buffer_ += '\b'; return true;
      case 'f': buffer_ += '\f'; return true;
      case 'n': buffer_ += '\n'; return true;
      case 'r': buffer_ += '\r'; return true;
      case 't': buffer_ += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t cp = 0;
    if (!hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      char b = 0, u = 0;
      if (!take(b) || b != '\\' || !take(u) || u != 'u' || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(buffer_, static_cast<char32_t>(cp));
    return true;
  }

  // A number from its first character: its grammar, and a value that does
  // not overflow to infinity (a too large integer is read as a double).
  bool number(char first) {
    number_.assign(1, first);
    for (;;) {
      const std::string_view w = text_.window();
      std::size_t i = 0;
      while (i < w.size() &&
             (is_ascii_digit(w[i]) || w[i] == '-' || w[i] == '+' || w[i] == '.' || w[i] == 'e' || w[i] == 'E')) {
        ++i;
      }
      number_.append(w.substr(0, i));
      text_.advance(i);
      if (i < w.size() || w.empty()) break;
    }
    const std::string_view n = number_;
    std::size_t at = n.front() == '-' ? 1 : 0;
    const auto digits = [&] {
      const std::size_t from = at;
      while (at < n.size() && is_ascii_digit(n[at])) ++at;
      return at - from;
    };
    const std::size_t int_start = at;
    const std::size_t int_digits = digits();
    if (int_digits == 0 || (int_digits > 1 && n[int_start] == '0')) return false;
    bool integer = true;
    if (at < n.size() && n[at] == '.') {
      ++at;
      if (digits() == 0) return false;
      integer = false;
    }
    if (at < n.size() && (n[at] == 'e' || n[at] == 'E')) {
      ++at;
      if (at < n.size() && (n[at] == '+' || n[at] == '-')) ++at;
      if (digits() == 0) return false;
      integer = false;
    }
    if (at != n.size()) return false;
    // Up to 18 digits fit both integer types whatever the sign.
    if (integer && int_digits <= kSafeIntegerDigits) return true;
    // Read in the C locale: the decimal point is "." whatever the user's.
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    return std::isfinite(::strtod_l(number_.c_str(), nullptr, c_locale));
  }

  static constexpr std::size_t kSafeIntegerDigits = 18;

  IndexText& text_;
  IndexReader& reader_;
  std::string buffer_;
  std::string number_;
};

std::optional<std::vector<IndexMember>> read_index(const fs::path& file) {
  // O_NONBLOCK: a FIFO in the index's place must not hang the listing.
  auto fd = open_fd(file, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uintmax_t>(st.st_size) > kMaxIndexBytes) {
    return std::nullopt;
  }
  IndexText text(std::move(*fd));
  IndexReader reader;
  const bool ok = IndexParser(text, reader).parse();
  if (!ok || text.saw_nul() || text.failed()) return std::nullopt;
  return reader.take();
}

}  // namespace

std::optional<fs::path> fortnite_cms_dir() {
  if (const char* cms = utf8_env("ORBLN_FORTNITE_CMS")) return fs::path(cms);
  std::optional<fs::path> base;
  if (utf8_env("LOCALAPPDATA") != nullptr) {
    base = platform::windows_env_path("LOCALAPPDATA");
  } else if (auto local = platform::known_folder(platform::KnownFolder::LocalAppData)) {
    base = std::move(*local);
  }
  if (!base) return std::nullopt;
  return *base / "FortniteGame" / "Saved" / "PersistentDownloadDir" / "CMS";
}

std::optional<fs::path> fortnite_cms_files_dir() {
  auto dir = fortnite_cms_dir();
  if (!dir) return std::nullopt;
  return *dir / "Files" / "fortnite-game";
}

std::vector<CmsCacheEntry> read_fortnite_index_names() {
  const auto dir = fortnite_cms_dir();
  if (!dir) return {};
  auto members = read_index(*dir / "DownloadCache.json");
  if (!members) return {};

  // The game's keys in byte order; positions are sorted, not the members. A
  // key given twice keeps its last value, as the JSON reader does.
  std::vector<std::size_t> order(members->size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, {}, [&](std::size_t i) -> const std::string& { return (*members)[i].key; });
  std::vector<CmsCacheEntry> out;
  for (std::size_t k = 0; k < order.size(); ++k) {
    IndexMember& member = (*members)[order[k]];
    if (k + 1 < order.size() && (*members)[order[k + 1]].key == member.key) continue;
    if (!member.object || !member.file_path) continue;
    // The name is cut out of the path in place.
    std::string file = std::move(*member.file_path);
    file.erase(0, file.size() - last_component(file).size());
    if (!valid_image_name(file)) continue;
    out.push_back(CmsCacheEntry{
        .file = std::move(file),
        .url = member.source_url ? std::move(*member.source_url) : std::move(member.key),
        .last_access = member.last_access ? std::move(*member.last_access) : std::string(),
    });
  }
  return out;
}

std::vector<CmsCacheEntry> read_fortnite_download_cache() {
  const auto files = fortnite_cms_files_dir();
  if (!files) return {};
  auto entries = read_fortnite_index_names();
  if (entries.empty()) return entries;
  // Each name is looked up in the folder, not by its whole path again.
  const auto folder = open_fd(*files, O_PATH | O_DIRECTORY);
  if (!folder) return {};
  std::erase_if(entries, [&](const CmsCacheEntry& e) { return !regular_file_at(folder->get(), e.file); });
  return entries;
}

bool regular_file_at(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

std::expected<std::string, CommandError> check_image_name(std::string_view name) {
  if (!valid_image_name(name)) return std::unexpected(command_error(err::bad_request, kBadName));
  return std::string(name);
}

std::expected<fs::path, CommandError> cms_image_path(std::string_view name) {
  const auto files = fortnite_cms_files_dir();
  if (!files) return std::unexpected(command_error(err::not_found, kNoFolder));
  auto checked = check_image_name(name);
  if (!checked) return std::unexpected(std::move(checked.error()));
  fs::path path = *files / *checked;
  if (!regular_file(path)) return std::unexpected(command_error(err::not_found, kNotInCache));
  return path;
}

std::expected<CmsCacheEntry, CommandError> find_cache_entry(std::string_view name) {
  for (auto& entry : read_fortnite_download_cache()) {
    if (entry.file == name) return std::move(entry);
  }
  return std::unexpected(command_error(err::not_found, kNotIndexed));
}

bool fortnite_running() {
  for (const auto& process : platform::processes().list()) {
    const std::string name = to_lower_ascii(process.name);
    if (name == kLauncherName || name.starts_with(kClientPrefix)) return true;
  }
  return false;
}

}  // namespace orbel::fortnite
