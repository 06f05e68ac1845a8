#include "orbel/creator/fortnite/cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <system_error>
#include <unordered_map>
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

  // The next byte of the text; false at its end or on a read error.
  bool next(char& c) {
    if (at_ == text_.size() && !fill()) return false;
    c = text_[at_++];
    return true;
  }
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

// An input iterator over IndexText for the JSON reader.
class IndexTextIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  IndexTextIterator() = default;
  explicit IndexTextIterator(IndexText* text) : text_(text) { advance(); }

  const char& operator*() const { return c_; }
  IndexTextIterator& operator++() {
    advance();
    return *this;
  }
  friend bool operator==(const IndexTextIterator& a, const IndexTextIterator& b) { return a.text_ == b.text_; }

 private:
  void advance() {
    if (text_ != nullptr && !text_->next(c_)) text_ = nullptr;
  }
  IndexText* text_ = nullptr;
  char c_ = 0;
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
  bool null() { return scalar(std::nullopt); }
  bool boolean(bool) { return scalar(std::nullopt); }
  bool number_integer(Json::number_integer_t) { return scalar(std::nullopt); }
  bool number_unsigned(Json::number_unsigned_t) { return scalar(std::nullopt); }
  bool number_float(Json::number_float_t, const std::string&) { return scalar(std::nullopt); }
  bool string(std::string& v) { return scalar(std::move(v)); }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    key_ = std::move(k);
    if (depth_ == 1) {
      // A later "cache" replaces an earlier one whatever it holds.
      if (key_ == "cache") {
        members_.clear();
        by_key_.clear();
        cache_is_object_ = false;
      }
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // The members of the document's "cache" object; none when the document is
  // no object or "cache" is missing or no object.
  std::optional<std::vector<IndexMember>> take() {
    if (!root_is_object_ || !cache_is_object_) return std::nullopt;
    return std::move(members_);
  }

 private:
  bool in_cache_member() const { return depth_ == 3 && cache_open_ && member_ != nullptr; }

  IndexMember& member_named(std::string key) {
    const auto [it, fresh] = by_key_.try_emplace(key, members_.size());
    if (fresh) {
      members_.push_back(IndexMember{.key = std::move(key)});
    } else {
      members_[it->second] = IndexMember{.key = std::move(key)};
    }
    return members_[it->second];
  }

  // A value that is no object or array, at the current place.
  bool scalar(std::optional<std::string> text) {
    if (depth_ == 0) return true;  // the whole document
    if (depth_ == 1 && key_ == "cache") cache_is_object_ = false;
    if (depth_ == 2 && cache_open_) member_named(key_);  // no object: nothing to list
    if (in_cache_member()) {
      if (key_ == "filePath") member_->file_path = std::move(text);
      else if (key_ == "sourceUrl") member_->source_url = std::move(text);
      else if (key_ == "lastAccessTime") member_->last_access = std::move(text);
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
  std::unordered_map<std::string, std::size_t> by_key_;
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
  bool ok = false;
  try {
    ok = Json::sax_parse(IndexTextIterator(&text), IndexTextIterator(), &reader, nlohmann::json::input_format_t::json,
                         true);
  } catch (const std::exception&) {
    return std::nullopt;
  }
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

std::vector<CmsCacheEntry> read_fortnite_download_cache() {
  const auto dir = fortnite_cms_dir();
  const auto files = fortnite_cms_files_dir();
  if (!dir || !files) return {};
  auto members = read_index(*dir / "DownloadCache.json");
  if (!members) return {};

  // The game's keys in byte order.
  std::ranges::sort(*members, {}, &IndexMember::key);
  std::vector<CmsCacheEntry> out;
  for (auto& member : *members) {
    const std::string path = member.object ? member.file_path.value_or("") : std::string();
    const std::string_view name = last_component(path);
    if (name.empty() || !check_image_name(name)) continue;
    if (!regular_file(*files / name)) continue;
    out.push_back(CmsCacheEntry{
        .file = std::string(name),
        .url = member.source_url ? std::move(*member.source_url) : std::move(member.key),
        .last_access = member.last_access.value_or(""),
    });
  }
  return out;
}

std::expected<std::string, CommandError> check_image_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.' || !std::ranges::all_of(name, is_name_char)) {
    return std::unexpected(command_error(err::bad_request, kBadName));
  }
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
