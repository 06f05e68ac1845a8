/*
 * Works on Windows-style path text without touching the disk, except drive_roots, which asks for
 * the drives. It finds a path's root, its parent and its last component, joins names, and compares
 * folders without regard to case. root_length marks the prefix that windows_parent and
 * windows_file_name never cut into, and trimmed_end drops trailing separators above it, so
 * "C:\Games\" is read as "C:\Games".
 */
#include "orbel/library/windows_path.hpp"

#include <algorithm>

#include "orbel/base/ascii.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/platform/drives.hpp"

namespace orbel {
namespace {

// Length of the part that never changes going up: "C:\", "C:", "\",
// "\\server\share\", "\\?\C:\".
std::size_t root_length(std::string_view p) {
  std::size_t at = 0;
  if (p.size() >= 4 && is_windows_separator(p[0]) && is_windows_separator(p[1]) && (p[2] == '?' || p[2] == '.') &&
      is_windows_separator(p[3])) {
    at = 4;  // verbatim or device prefix; what follows is a drive
  } else if (p.size() >= 2 && is_windows_separator(p[0]) && is_windows_separator(p[1])) {
    // "\\server\share": two components belong to the root.
    at = 2;
    // For "\\srv\share\x", the first pass stops at the separator after "srv" and steps over it,
    // and the second stops at the one after "share"; the step below takes that separator too, so
    // the root is "\\srv\share\" (12 bytes).
    for (int part = 0; part < 2; ++part) {
      while (at < p.size() && !is_windows_separator(p[at])) ++at;
      if (part == 0 && at < p.size()) ++at;
    }
    if (at < p.size()) ++at;
    return at;
  }
  // After a "\\?\" prefix at is 4 and "C:\" brings it to 7; a plain "C:\x" gives 3, "\x" gives 1,
  // and "x" gives 0.
  if (p.size() >= at + 2 && is_ascii_alpha(p[at]) && p[at + 1] == ':') at += 2;
  if (at < p.size() && is_windows_separator(p[at])) ++at;
  return at;
}

std::size_t trimmed_end(std::string_view p, std::size_t root) {
  std::size_t end = p.size();
  while (end > root && is_windows_separator(p[end - 1])) --end;
  return end;
}

std::string_view without_trailing_separators(std::string_view p) {
  while (!p.empty() && is_windows_separator(p.back())) p.remove_suffix(1);
  return p;
}

}  // namespace

std::optional<std::string> windows_parent(std::string_view path) {
  const std::size_t root = root_length(path);
  std::size_t end = trimmed_end(path, root);
  // A path that is nothing past its root, such as "C:\" or "", has no parent.
  if (end <= root) return std::nullopt;
  while (end > root && !is_windows_separator(path[end - 1])) --end;
  while (end > root && is_windows_separator(path[end - 1])) --end;
  // The last component and then the separators before it are dropped, stopping at the root:
  // "C:\Games\Foo\" gives "C:\Games", and "C:\Foo" gives "C:\".
  return std::string(path.substr(0, end));
}

std::string windows_file_name(std::string_view path) {
  const std::size_t root = root_length(path);
  const std::size_t end = trimmed_end(path, root);
  std::size_t start = end;
  while (start > root && !is_windows_separator(path[start - 1])) --start;
  // For a path that is only a root, start and end meet and the name is "".
  return std::string(path.substr(start, end - start));
}

std::string windows_join(std::string_view base, std::string_view name) {
  std::string out(base);
  // An empty base, or one that already ends in a separator, gets no separator added, so joining ""
  // and "x" gives "x".
  if (!out.empty() && !is_windows_separator(out.back())) out += '\\';
  out += name;
  return out;
}

std::string normalize_dir(std::string_view path) {
  // Unlike trimmed_end, this strips a root's separator as well, so "C:\" becomes "c:".
  std::string text(without_trailing_separators(path));
  std::replace(text.begin(), text.end(), '/', '\\');
  return unicode_lower(text);
}

bool same_path(std::string_view a, std::string_view b) {
  // No '/' to '\' swap is done here, so "C:/x" and "C:\x" compare unequal.
  return unicode_lower(without_trailing_separators(a)) == unicode_lower(without_trailing_separators(b));
}

std::vector<std::string> drive_roots() {
  std::vector<std::string> out;
  for (const auto& drive : platform::drives()) {
    // Only drive letters from C upward are listed.
    if (drive.letter >= 'C') out.push_back(std::string(1, drive.letter) + ":\\");
  }
  return out;
}

}  // namespace orbel
