/*
 * Writes and reads freedesktop desktop-entry files in two layers. When writing, exec_value applies
 * the Exec quoting, with each '%' doubled so that no field code is read from it, and
 * desktop_entry_text then escapes the value for the key file. exec_arguments undoes the escapes,
 * then the quoting, then the doubling, in that order. key_file_group collects the keys of one
 * group, and read_desktop_file reads a regular file up to a size limit.
 */
#include "orbel/platform/desktop_entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "orbel/base/unique_fd.hpp"
#include "orbel/base/utf8.hpp"

namespace orbel::platform {
namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
// Characters escaped with a backslash inside quotes.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

// Only spaces and tabs are cut at the front; at the back CR and LF go too, so a line from a CRLF
// file loses its '\r'.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Only backslash, newline, tab, CR and a leading space are escaped; an '=' can stay, since
// key_file_group splits at the first '=' only.
std::string escape_string(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == ' ' && i == 0) {
      out += "\\s";  // a leading blank would be trimmed away
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string unescape_string(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash as the very last character is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    switch (value[++i]) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default:  // not a string escape: left for the Exec quoting
        out.push_back('\\');
        out.push_back(value[i]);
    }
  }
  return out;
}

// Turns each "%%" back into one '%': "a%%%%b" becomes "a%%b", and a lone '%' stays.
std::string undouble_percent(std::string_view arg) {
  std::string out;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    out.push_back(arg[i]);
    if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%') ++i;
  }
  return out;
}

}  // namespace

// '%' is doubled first; the argument is then left bare when it is not empty and has no reserved
// character, and otherwise is quoted with '"', '`', '$' and '\' backslashed: "100%" gives 100%%,
// and "My Game" gives "My Game" in quotes.
std::string exec_argument(std::string_view arg) {
  std::string doubled;
  for (char c : arg) {
    doubled.push_back(c);
    if (c == '%') doubled.push_back('%');
  }
  // An empty argument is written as a pair of quotes, so it still counts as an argument when read
  // back.
  if (!doubled.empty() && doubled.find_first_of(kReserved) == std::string::npos) return doubled;
  std::string out = "\"";
  for (char c : doubled) {
    if (kEscapedInQuotes.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string exec_value(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::string_view field_code) {
  std::string out = exec_argument(program.string());
  for (const auto& a : args) out += " " + exec_argument(a);
  // The field code, such as "%u", is appended as given: neither doubled nor quoted.
  if (!field_code.empty()) out += " " + std::string(field_code);
  return out;
}

std::optional<std::vector<std::string>> exec_arguments(std::string_view value) {
  // String escapes are undone before splitting: one backslash in a quoted argument is stored as
  // four, unescape_string leaves two, and the quote loop below leaves one.
  const std::string line = unescape_string(value);
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == n) break;
    std::string arg;
    if (line[i] == '"') {
      bool closed = false;
      for (++i; i < n; ++i) {
        if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        // Inside quotes a backslash escapes only '"', '`', '$' and '\'; before any other character
        // it stays in the argument.
        if (line[i] == '\\' && i + 1 < n && kEscapedInQuotes.find(line[i + 1]) != std::string_view::npos) ++i;
        arg.push_back(line[i]);
      }
      // An unclosed quote fails the whole value, not just the last argument.
      if (!closed) return std::nullopt;
    } else {
      // An unquoted argument takes quotes and backslashes literally up to the next blank.
      for (; i < n && line[i] != ' ' && line[i] != '\t'; ++i) arg.push_back(line[i]);
    }
    args.push_back(undouble_percent(arg));
  }
  // A value of only blanks gives nullopt, so a returned list always holds at least the program.
  if (args.empty()) return std::nullopt;
  return args;
}

std::string desktop_entry_text(const std::vector<std::pair<std::string, std::string>>& keys) {
  std::string out = "[Desktop Entry]\n";
  // Keys are written as given; only the values are escaped.
  for (const auto& [key, value] : keys) out += key + "=" + escape_string(value) + "\n";
  return out;
}

std::string_view key_file_line(std::string_view line) { return trim(line); }

std::string_view key_file_key(std::string_view line) {
  line = trim(line);
  const auto eq = line.find('=');
  // Blank lines, comments, group headers and lines without '=' give an empty key.
  if (line.empty() || line.front() == '#' || line.front() == '[' || eq == std::string_view::npos) return {};
  return trim(line.substr(0, eq));
}

std::map<std::string, std::string, std::less<>> key_file_group(std::string_view text, std::string_view group) {
  std::map<std::string, std::string, std::less<>> keys;
  bool in_group = false;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.front() == '[') {
      // A header must match exactly, brackets included; any other header ends the group, and a
      // repeat of the same header starts it again.
      in_group = line.size() == group.size() + 2 && line.back() == ']' && line.substr(1, group.size()) == group;
      continue;
    }
    const std::string_view key = key_file_key(line);
    // A repeated key keeps its last value; values are trimmed but not unescaped.
    if (in_group && !key.empty()) keys[std::string(key)] = std::string(trim(line.substr(line.find('=') + 1)));
  }
  return keys;
}

std::expected<std::string, std::error_code> read_desktop_file(const std::filesystem::path& path, std::size_t limit) {
  // O_NONBLOCK keeps a FIFO at this path from blocking the open before fstat turns it away.
  auto fd = open_fd(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(errno_code());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t got = ::read(fd->get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno_code());
    if (got == 0) return out;
    // The limit is checked before appending, so a file of exactly `limit` bytes is read and one
    // byte more fails, even if the file grows while it is being read.
    if (out.size() + static_cast<std::size_t>(got) > limit) {
      return std::unexpected(std::make_error_code(std::errc::file_too_large));
    }
    out.append(buf, static_cast<std::size_t>(got));
  }
}

std::expected<void, std::error_code> entry_path_usable(const std::filesystem::path& program) {
  const std::string& text = program.native();
  // The path is checked for being empty, for NUL bytes and for valid UTF-8, and each failure gives
  // illegal_byte_sequence.
  if (text.empty() || text.find('\0') != std::string::npos || !valid_utf8(text)) {
    return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  }
  return {};
}

}  // namespace orbel::platform
