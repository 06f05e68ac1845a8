#include "orbel/library/stores/store_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "orbel/base/ascii.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/platform/drives.hpp"

namespace orbel {
namespace fs = std::filesystem;

namespace {

template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The size is asked of the open file, so a file too large is never read;
// the file is read as it was then (a file that grows meanwhile is cut there).
// `bytes` keeps its room from call to call and is never zero-filled first.
bool read_bounded(int fd, std::uintmax_t max_size, std::string& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > max_size) {
    return false;
  }
  bool ok = true;
  bytes.resize_and_overwrite(static_cast<std::size_t>(st.st_size), [&](char* data, std::size_t size) {
    std::size_t have = 0;
    while (have < size) {
      const ssize_t n = ::read(fd, data + have, size - have);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      have += static_cast<std::size_t>(n);
    }
    return have;
  });
  return ok;
}

// A file that a folder listing gave as a regular file, read without asking
// its size: a regular file's read comes back short only at its end. One that
// fills the first read is read again the usual way.
bool read_listed_file(int fd, std::string& bytes) {
  constexpr std::size_t kFirstRead = 64u << 10;
  ssize_t got = 0;
  bytes.resize_and_overwrite(kFirstRead, [&](char* data, std::size_t size) {
    do {
      got = ::read(fd, data, size);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  });
  if (got < 0) return false;
  // Nothing read: an empty file, or what is no longer a file (a FIFO put
  // there since the listing); its type tells.
  if (got == 0) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  }
  if (static_cast<std::size_t>(got) < kFirstRead) return true;
  return ::lseek(fd, 0, SEEK_SET) == 0 && read_bounded(fd, kMaxStoreTextSize, bytes);
}

// Stores' text files are nearly all ASCII: skip that a word at a time and
// check the rest.
bool utf8_text(std::string_view bytes) {
  std::size_t i = 0;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if ((word & kHighBits) != 0) break;
  }
  return valid_utf8(bytes.substr(i));
}

}  // namespace

std::optional<std::string> read_store_text(std::string_view windows_path) {
  return read_native_store_text(platform::native_path(windows_path));
}

std::optional<std::string> read_native_store_text(const fs::path& path) {
  auto bytes = read_native_store_file(path);
  if (!bytes || !utf8_text(*bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::string> read_store_file(std::string_view windows_path, std::uintmax_t max_size) {
  return read_native_store_file(platform::native_path(windows_path), max_size);
}

std::optional<std::string> read_native_store_file(const fs::path& path, std::uintmax_t max_size) {
  // O_NONBLOCK: a FIFO planted where a store file belongs must not hang the
  // scan before fstat turns it away.
  const auto fd = open_fd(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::nullopt;
  std::string bytes;
  if (!read_bounded(fd->get(), max_size, bytes)) return std::nullopt;
  return bytes;
}

bool read_store_text_at(int dir_fd, const char* name, bool listed_as_file, std::string& bytes) {
  if (listed_as_file) {
    // Not through a link: what the listing saw as a file is not followed
    // elsewhere.
    const UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (fd) return read_listed_file(fd.get(), bytes) && utf8_text(bytes);
    if (errno != ELOOP) return false;  // a link now: read as any other entry
  }
  const UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  return fd && read_bounded(fd.get(), kMaxStoreTextSize, bytes) && utf8_text(bytes);
}

bool is_store_dir(std::string_view windows_path) {
  std::error_code ec;
  return fs::is_directory(platform::native_path(windows_path), ec);
}

bool is_store_file(std::string_view windows_path) {
  std::error_code ec;
  return fs::is_regular_file(platform::native_path(windows_path), ec);
}

bool has_extension(std::string_view path, std::string_view extension) {
  const auto sep = path.find_last_of("\\/");
  const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && equals_ascii_ci(name.substr(dot + 1), extension);
}

std::optional<std::string> windows_env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return utf8_lossy(value);
}

std::expected<std::vector<StoreFolderEntry>, std::error_code> list_store_entries(std::string_view windows_path) {
  std::error_code ec;
  fs::directory_iterator it(platform::native_path(windows_path), ec);
  if (ec) return std::unexpected(ec);
  std::vector<StoreFolderEntry> entries;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    entries.push_back({utf8_lossy(it->path().filename().string()), it->path()});
  }
  return entries;
}

std::optional<std::vector<std::string>> list_store_folder(std::string_view windows_path) {
  auto entries = list_store_entries(windows_path);
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (auto& entry : *entries) names.push_back(std::move(entry.name));
  return names;
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (text.starts_with('-')) return std::nullopt;
  return parse_decimal<std::uint64_t>(text);
}

std::optional<std::int64_t> parse_signed_decimal(std::string_view text) { return parse_decimal<std::int64_t>(text); }

}  // namespace orbel
