/*
 * Saves a downloaded archive as a user file instead of installing it. The title and version become
 * a sanitized file name, and a free name is found in the product's folder under the user's
 * downloads. The archive is copied there while being hashed, and the copy is recorded as the
 * install's only file. The extension comes from the archive format through a short allow rule.
 * spawn_save_to_downloads runs the save through the runtime's run_blocking.
 */
#include "orbel/install/downloads_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "orbel/base/ascii.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/install/placement.hpp"
#include "orbel/install/removal.hpp"
#include "orbel/platform/known_folders.hpp"
#include "orbel/platform/opener.hpp"

namespace orbel {
namespace fs = std::filesystem;
namespace {

// Kept in names: space, hyphen, underscore, dot, any alphabetic code point, and ICU's decimal,
// letter and other numbers; everything else, punctuation and path separators included, becomes '_'
// in sanitize_file_name.
bool kept_char(UChar32 c) {
  if (c == ' ' || c == '-' || c == '_' || c == '.') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Looks at the entry itself, not a link's target, so a dangling link still counts as taken; any
// error from the check, not-found included, counts as free.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

}  // namespace

// Falls back to the data directory when the platform has no downloads folder; a creation failure
// is ignored and the path is returned anyway, leaving the error to the later copy.
fs::path downloads_dir() {
  auto base = platform::known_folder(platform::KnownFolder::Downloads);
  fs::path dir = (base ? *base : data_dir()) / std::string(kProductName);
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

// Invalid UTF-8 and unkept characters each become one '_', while valid kept sequences are copied
// byte for byte; the result is trimmed of spaces and cut to 80 code points. Example: "Mod: Part
// 1/2" gives "Mod_ Part 1_2", and an all-space title gives an empty string.
std::string sanitize_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto d = decode_utf8(text, i);
    if (d.valid && kept_char(static_cast<UChar32>(d.code_point))) {
      out.append(text.substr(i, d.length));
    } else {
      out.push_back('_');
    }
    i += d.length;
  }
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  out = out.substr(first, out.find_last_not_of(' ') - first + 1);
  // Cut after 80 characters; every kept sequence is well-formed UTF-8.
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < out.size(); ++pos) {
    // Only lead bytes count, not 10xxxxxx continuation bytes, so the cut lands on a code point
    // boundary: at the 81st lead byte chars is 80 and the string ends just before it.
    if ((static_cast<unsigned char>(out[pos]) & 0xC0) != 0x80) {
      if (chars == 80) {
        out.resize(pos);
        break;
      }
      ++chars;
    }
  }
  return out;
}

// Keeps the stem and last extension and inserts a counter: if "Mod v1.2.zip" exists, the next
// tries are "Mod v1.2 (2).zip", "Mod v1.2 (3).zip" and so on.
fs::path unique_file_path(const fs::path& path) {
  if (!entry_exists(path)) return path;
  const std::string stem = path.stem().string();
  const std::string ext = path.has_extension() ? path.extension().string() : std::string();
  // Numbering goes on past 999 rather than handing back a taken name, which
  // would overwrite the user's file.
  for (std::uint64_t n = 2;; ++n) {
    fs::path candidate = path.parent_path() / fmt::format("{} ({}){}", stem, n, ext);
    if (!entry_exists(candidate)) return candidate;
  }
}

// Hashes exactly the bytes read and written, so sha256 and size describe the copy; the output is
// truncated first. A read or write failure stops the loop, and the output's close is checked
// because a delayed write error can surface there; the first failure wins. The partial output is
// left for the caller to remove.
std::expected<HashedCopy, CommandError> copy_file_hashed(const fs::path& from, const fs::path& to) {
  auto in = open_fd(from, O_RDONLY);
  if (!in) return std::unexpected(io_error(in.error()));
  auto out = open_fd(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!out) return std::unexpected(io_error(out.error()));
  constexpr std::size_t kBlock = 256 * 1024;
  std::vector<char> buf(kBlock);
  Sha256 hash;
  HashedCopy result;
  std::error_code failure;
  for (;;) {
    const ssize_t n = ::read(in->get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno_code();
      break;
    }
    if (n == 0) break;
    hash.update(buf.data(), static_cast<std::size_t>(n));
    if (auto written = write_all(out->get(), std::string_view(buf.data(), static_cast<std::size_t>(n))); !written) {
      failure = written.error();
      break;
    }
    result.size += static_cast<std::uint64_t>(n);
  }
  if (auto closed = out->close(); !closed && !failure) failure = closed.error();
  if (failure) return std::unexpected(io_error(failure));
  result.sha256 = hash.hex();
  return result;
}

// Only 1 to 6 ASCII letters or digits outside the refused list are kept as the extension; anything
// else, empty included, falls back to "zip". Example: "7z" stays, while "tar.gz" contains a dot
// and becomes "zip".
std::string downloads_extension(std::string_view format) {
  static constexpr std::array<std::string_view, 14> kRefused = {"exe", "msi", "bat", "cmd", "ps1", "scr", "com",
                                                                "dll", "vbs", "js",  "jar", "lnk", "reg", "hta"};
  if (format.empty() || format.size() > 6) return "zip";
  if (!std::ranges::all_of(format, is_ascii_alnum)) return "zip";
  for (auto refused : kRefused) {
    if (format == refused) return "zip";
  }
  return std::string(format);
}

std::expected<Installed, CommandError> save_to_downloads(App& app, Installed record, const fs::path& archive,
                                                         std::string_view format, std::string_view reason,
                                                         const fs::path& cache_file) {
  (void)app;  // the reveal goes through the platform opener, not the window
  // An earlier install that cannot be fully undone keeps its record (and
  // with it the backups of the user's files): the save stops here.
  if (auto r = remove_and_forget(record.code); !r) return std::unexpected(r.error());
  // The name is "<title> v<version>.<ext>" built from sanitized parts, so neither part can add a
  // path separator.
  const std::string name = fmt::format("{} v{}.{}", sanitize_file_name(record.title),
                                       sanitize_file_name(record.version), downloads_extension(format));
  const fs::path saved = unique_file_path(downloads_dir() / name);
  auto copied = copy_file_hashed(archive, saved);
  if (!copied) {
    // The name was free before the copy: what is there now is our partial file.
    std::error_code ec;
    fs::remove(saved, ec);
    return std::unexpected(copied.error());
  }
  const std::string text = path_text(saved);
  // The record is rewritten to describe the single saved copy: its path as target and only file,
  // with hash and size taken from the copy itself; DLC items are cleared.
  record.mode = "download";
  record.reason = std::string(reason);
  record.target_dir = text;
  record.size = copied->size;
  record.files = {InstalledFile{text, copied->sha256, copied->size}};
  record.dlc_items.clear();
  if (auto r = record_installed(record); !r) return std::unexpected(r.error());
  // With clean_cache set, the cache entry is removed: cache_file when one is given, otherwise the
  // archive itself.
  if (load_settings().clean_cache) {
    std::error_code ec;
    fs::remove(cache_file.empty() ? archive : cache_file, ec);
  }
  (void)platform::opener().reveal(saved);
  return record;
}

// The captures are moved into a mutable lambda so the record can be moved on into
// save_to_downloads; app is captured by reference.
std::expected<Installed, CommandError> spawn_save_to_downloads(App& app, Installed record, fs::path archive,
                                                               std::string format, std::string reason) {
  return app.runtime->run_blocking([&app, record = std::move(record), archive = std::move(archive),
                                    format = std::move(format), reason = std::move(reason)]() mutable {
    return save_to_downloads(app, std::move(record), archive, format, reason);
  });
}

}  // namespace orbel
