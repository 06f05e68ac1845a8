/*
 * Maps Windows paths onto a folder tree that plays a Windows machine, and maps native paths back.
 * native_path strips verbatim and UNC prefixes, picks a drive folder, splits the rest with
 * split_components and walks it with resolve. resolve asks folder_entry for each name, so letter
 * case may differ. windows_path reverses this: it takes the path relative to windows_root and
 * turns its first component into the drive letter. Every call reads windows_root afresh.
 */
#include "orbel/platform/drives.hpp"

#include <cstdlib>
#include <system_error>

#include "orbel/base/ascii.hpp"
#include "orbel/base/text.hpp"
#include "orbel/platform/folder_listings.hpp"
#include "orbel/platform/known_folders.hpp"

namespace orbel::platform {
namespace fs = std::filesystem;
namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Repeated separators give no empty components, "." is dropped and ".." removes the previous
// component; a ".." with nothing left to remove is dropped, so "\a\..\..\b" gives {"b"}.
std::vector<std::string> split_components(std::string_view rest) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && is_sep(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !is_sep(rest[j])) ++j;
    if (j > i) {
      std::string_view part = rest.substr(i, j - i);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();  // never above the drive
      } else if (part != ".") {
        parts.emplace_back(part);
      }
    }
    i = j;
  }
  return parts;
}

// Joins the components to `base`, taking for each the folder entry whose name
// matches without regard to ASCII case when the exact one is not there.
fs::path resolve(fs::path base, const std::vector<std::string>& parts) {
  // Once a component has no matching entry, the rest are appended as given, with no further folder
  // lookups.
  bool resolving = true;
  for (const auto& part : parts) {
    if (resolving) {
      // A scan's lookups in one folder share its listing (ListingScope).
      if (auto name = folder_entry(base, part)) {
        base /= *name;
        continue;
      }
      resolving = false;  // nothing further down can exist
    }
    base /= part;
  }
  return base;
}

// Prefers the upper-case folder, then the lower-case one; when neither exists it returns the
// upper-case path, so a missing drive still maps to a fixed path. An is_directory error counts as
// absent.
fs::path drive_folder(const fs::path& root, char letter) {
  const char up = to_ascii_upper(letter);
  const char low = to_ascii_lower(up);
  std::error_code ec;
  if (fs::is_directory(root / std::string(1, up), ec)) return root / std::string(1, up);
  if (fs::is_directory(root / std::string(1, low), ec)) return root / std::string(1, low);
  return root / std::string(1, up);
}

}  // namespace

fs::path windows_root() {
  const char* v = std::getenv("ORBLN_WINDOWS_ROOT");
  if (v != nullptr && *v != '\0') {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(v), ec);
    // A value that cannot be made absolute is used as given.
    return ec ? fs::path(v) : p;
  }
  auto base = known_folder(KnownFolder::LocalAppData);
  return (base ? *base : user_temp_dir()) / "Orbel Launcher" / "windows";
}

std::vector<Drive> drives() {
  std::vector<Drive> out;
  const fs::path root = windows_root();
  // Each letter is probed through drive_folder, so a folder "d" yields letter 'D' with "d" as its
  // root.
  for (char c = 'A'; c <= 'Z'; ++c) {
    const fs::path folder = drive_folder(root, c);
    std::error_code ec;
    if (fs::is_directory(folder, ec)) out.push_back(Drive{c, folder});
  }
  return out;
}

fs::path native_path(std::string_view path) {
  std::string_view s = path;
  // Verbatim and device prefixes: "\\?\C:\x", "\??\C:\x", "\\?\UNC\server\x".
  bool unc = false;
  if (s.size() >= 4 && is_sep(s[0]) && (is_sep(s[1]) || s[1] == '?') && s[2] == '?' && is_sep(s[3])) {
    s.remove_prefix(4);
    if (s.size() >= 4 && equals_ascii_ci(s.substr(0, 3), "UNC") && is_sep(s[3])) {
      s.remove_prefix(4);
      unc = true;
    }
  } else if (s.size() >= 2 && s[0] == '\\' && is_sep(s[1])) {
    s.remove_prefix(2);
    unc = true;
  }
  // A plain UNC path must start with a backslash; "//srv/x" is not taken as UNC and passes below
  // as an absolute native path.
  if (unc) return resolve(windows_root() / "UNC", split_components(s));

  // "C:" with or without a following separator selects the drive, so "C:Games" maps like
  // "C:\Games".
  if (s.size() >= 2 && is_ascii_alpha(s[0]) && s[1] == ':') {
    const fs::path root = windows_root();
    return resolve(drive_folder(root, s[0]), split_components(s.substr(2)));
  }
  if (!s.empty() && s[0] == '/') return fs::path(std::string(s));  // already native
  if (!s.empty() && s[0] == '\\') {
    return resolve(drive_folder(windows_root(), 'C'), split_components(s));
  }
  std::string relative(s);
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  return fs::path(relative);
}

std::string windows_path(const fs::path& native) {
  const fs::path p = native.lexically_normal();
  std::error_code ec;
  const fs::path root = windows_root().lexically_normal();
  // The root is also tried in canonical form, for native paths that went through a link; when
  // canonicalizing fails that entry is empty and skipped.
  fs::path roots[2] = {root, fs::weakly_canonical(root, ec)};
  for (const auto& r : roots) {
    if (r.empty()) continue;
    const fs::path rel = p.lexically_relative(r);
    // An empty result means no common root and a leading ".." means outside; the root itself gives
    // ".", which the one-letter check rejects.
    if (rel.empty() || *rel.begin() == "..") continue;
    auto it = rel.begin();
    const std::string first = it->string();
    if (first.size() != 1 || !is_ascii_alpha(first[0])) continue;
    std::string out;
    // With root /w, "/w/c/Games/x.exe" gives "C:\Games\x.exe"; empty elements left by a trailing
    // separator are skipped.
    out.push_back(to_ascii_upper(first[0]));
    out += ":\\";
    bool sep = false;
    for (++it; it != rel.end(); ++it) {
      if (it->empty() || *it == ".") continue;
      if (sep) out += '\\';
      out += it->string();
      sep = true;
    }
    return out;
  }
  return native.string();
}

std::optional<fs::path> windows_env_path(const char* name) {
  const char* v = std::getenv(name);
  // A variable that is set but empty is still mapped and gives an empty relative path.
  if (v == nullptr) return std::nullopt;
  return native_path(v);
}

}  // namespace orbel::platform
