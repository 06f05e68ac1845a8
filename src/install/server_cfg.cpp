// server.cfg text: reading and replacing the file, the lines an install adds
// and takes out again, and the lines a deployment adds on an FTP server.

#include "orbel/install/server_cfg.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "orbel/base/files.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/base/utf8.hpp"

namespace orbel {
namespace fs = std::filesystem;
namespace {

// Builds the I/O error used when a file's bytes are not valid UTF-8. The message names the file
// and says it was left unchanged.
CommandError not_text_error(const fs::path& file) {
  return command_error_owned(
      err::io, fmt::format("Erreur de fichier : {} n'est pas un texte UTF-8 ; il n'a pas été modifié.", file.string()));
}

}  // namespace

namespace cfg_text {
namespace {

// Length of the white-space character at `pos`, 0 when there is none.
std::size_t space_at(std::string_view text, std::size_t pos) {
  // Bytes that do not decode as valid UTF-8 count as non-space, so words() treats them as part of
  // a word.
  const auto d = decode_utf8(text, pos);
  return d.valid && is_unicode_space(d.code_point) ? d.length : 0;
}

}  // namespace

std::string_view trim(std::string_view text) { return trim_unicode_space_view(text); }

// Splits text into runs of non-space bytes. A multi-byte space is skipped by its full length, and
// a word's start is set only once, so multi-byte letters stay whole. For example, "ensure  foo"
// gives "ensure" and "foo". Empty or all-space text gives no words.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t n = space_at(text, pos);
    if (n > 0) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
      pos += n;
    } else {
      if (start == std::string_view::npos) start = pos;
      ++pos;
    }
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

// Splits only at '\n', so a '\r' from CRLF text stays at the end of its piece. The result always
// has at least one piece: "a\n" gives "a" and "", and empty text gives "".
std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// Each listed line removes at most one piece whose trimmed text matches it. For example, removing
// "ensure a" from "x\nensure a\nensure a\n" gives "x\nensure a\n". Kept pieces keep their own
// '\r', trailing blank pieces are dropped, and the result always ends with exactly one '\n'.
std::string without_lines(std::string_view text, const std::vector<std::string>& lines) {
  std::vector<std::string_view> pending;
  for (const auto& l : lines) pending.push_back(trim(l));
  std::vector<std::string_view> kept;
  for (auto piece : pieces(text)) {
    const auto t = trim(piece);
    auto it = std::find(pending.begin(), pending.end(), t);
    if (it != pending.end()) {
      pending.erase(it);
      continue;
    }
    kept.push_back(piece);
  }
  while (!kept.empty() && trim(kept.back()).empty()) kept.pop_back();
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out.append(kept[i]);
  }
  out.push_back('\n');
  return out;
}

// Trailing CR and LF characters are stripped, then each line not already present is appended after
// a CRLF, and the text ends with a CRLF. For example, "a\n" with "b" gives "a\r\nb\r\n". Presence
// is checked only against the original text, so a line listed twice is appended twice.
std::string with_lines_restored(std::string_view text, const std::vector<std::string>& lines) {
  std::string base(text);
  while (!base.empty() && (base.back() == '\r' || base.back() == '\n')) base.pop_back();
  const auto existing = pieces(text);
  for (const auto& line : lines) {
    const auto want = trim(line);
    const bool present = std::any_of(existing.begin(), existing.end(),
                                     [&](std::string_view piece) { return trim(piece) == want; });
    if (!present) {
      base += "\r\n";
      base += line;
    }
  }
  base += "\r\n";
  return base;
}

// A missing file is a success with no text, so callers can tell "absent" apart from a read failure
// or a non-UTF-8 file.
std::expected<std::optional<std::string>, CommandError> read(const fs::path& file) {
  auto bytes = read_file(file);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::optional<std::string>{};
    return std::unexpected(io_error(bytes.error()));
  }
  if (!valid_utf8(*bytes)) return std::unexpected(not_text_error(file));
  return std::optional<std::string>(std::move(*bytes));
}

// Writes a hidden temporary file in the same folder, then renames it over the target, so the name
// always points at either the old or the new complete contents. A symlink is resolved so that its
// target is replaced and the link itself stays. If resolving fails, the link path itself is used.
std::expected<void, std::error_code> replace(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  fs::path real = file;
  if (fs::is_symlink(file, ec)) {
    auto target = fs::canonical(file, ec);
    if (!ec) real = target;
  }
  struct stat st {};
  const bool existed = ::stat(real.c_str(), &st) == 0;
  const fs::path dir = real.parent_path().empty() ? fs::path(".") : real.parent_path();
  std::string tmpl = (dir / ("." + real.filename().string() + ".XXXXXX")).string();
  // mkostemp creates the file with mode 0600, which is why the mode is set explicitly below.
  UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (!fd) return std::unexpected(errno_code());
  // On any failure the temporary file is closed and unlinked, leaving the original file untouched.
  auto fail = [&](std::error_code ec) -> std::expected<void, std::error_code> {
    fd.reset();
    ::unlink(tmpl.c_str());
    return std::unexpected(ec);
  };
  if (existed) {
    (void)::fchown(fd.get(), st.st_uid, st.st_gid);
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0) return fail(errno_code());
  } else {
    // umask can only be read by setting it, so it is set to 0 and restored at once. With a umask
    // of 022, a new file gets mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd.get(), 0666 & ~mask) != 0) return fail(errno_code());
  }
  if (auto written = write_all(fd.get(), bytes); !written) return fail(written.error());
  // The data is flushed to disk before the rename, so the name never refers to contents that were
  // not written out.
  if (::fsync(fd.get()) != 0) return fail(errno_code());
  if (auto closed = fd.close(); !closed) return fail(closed.error());
  if (::rename(tmpl.c_str(), real.c_str()) != 0) return fail(errno_code());
  return {};
}

}  // namespace cfg_text

// With no recorded lines there is nothing to do. A missing, unreadable or non-UTF-8 file also ends
// in success, without writing anything.
std::expected<void, CommandError> revert_cfg_lines(const CfgEdit& cfg) {
  if (cfg.lines.empty()) return {};
  auto text = cfg_text::read(cfg.file);
  // Missing, unreadable or not text: nothing is written.
  if (!text || !*text) return {};
  const std::string out = cfg_text::without_lines(**text, cfg.lines);
  if (auto w = cfg_text::replace(cfg.file, out); !w) return std::unexpected(io_error(w.error()));
  return {};
}

// Resources already named as the second word of an "ensure" or "start" line count as present. For
// content "start foo", resources {foo, bar} and title "X", the result is "# Orbel Launcher : X"
// followed by "ensure bar". When nothing is missing, the result is empty and no header is added.
std::vector<std::string> server_cfg_lines(std::string_view content, const std::vector<std::string>& resources,
                                          std::string_view title) {
  std::set<std::string_view> present;
  for (auto piece : cfg_text::pieces(content)) {
    const auto w = cfg_text::words(piece);
    if (w.size() >= 2 && (w[0] == "ensure" || w[0] == "start")) present.insert(w[1]);
  }
  std::vector<std::string> lines;
  for (const auto& name : resources) {
    if (!present.contains(name)) lines.push_back("ensure " + name);
  }
  if (lines.empty()) return lines;
  std::string clean(title);
  // CR and LF in the title become spaces, so the header stays a single comment line.
  std::replace(clean.begin(), clean.end(), '\r', ' ');
  std::replace(clean.begin(), clean.end(), '\n', ' ');
  lines.insert(lines.begin(), "# Orbel Launcher : " + clean);
  return lines;
}

// Ensures the text ends in a newline, adds one blank line, then each line ending in LF. Empty
// content therefore starts with the blank line.
std::string server_cfg_with_lines(std::string_view content, const std::vector<std::string>& lines) {
  std::string out(content);
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += '\n';
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

// Presence is checked against the growing content, so a name listed twice is added only once. Only
// a whole trimmed line equal to "ensure name" counts; "start name" or a doubled space does not.
// For example, "a\n" with {x} gives "a\n\r\nensure x\r\n".
EnsureLines add_ensure_lines(std::string_view content, const std::vector<std::string>& resources) {
  EnsureLines out{std::string(content), {}};
  for (const auto& name : resources) {
    const std::string wanted = "ensure " + name;
    bool present = false;
    std::string_view rest = out.content;
    for (;;) {
      const auto nl = rest.find('\n');
      // For the last line, nl is npos, so substr takes the rest of the text.
      if (trim_unicode_space(rest.substr(0, nl)) == wanted) {
        present = true;
        break;
      }
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    if (present) continue;
    out.content += "\r\n" + wanted;
    out.added.push_back(wanted);
  }
  if (!out.added.empty()) out.content += "\r\n";
  return out;
}

}  // namespace orbel
