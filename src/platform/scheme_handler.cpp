/*
 * Registers a program as the handler of a URL scheme: it writes a hidden desktop entry claiming
 * x-scheme-handler/<scheme>, then looks through the user's mime-apps lists for a default already
 * chosen. An installed handler other than this entry is reported and left in place; only when none
 * is found does make_default add this entry to [Default Applications] in the user's mimeapps.list.
 * That rewrite keeps every other byte of the list and goes through a link to its target.
 */
#include "orbel/platform/scheme_handler.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "orbel/base/ascii.hpp"
#include "orbel/base/files.hpp"
#include "orbel/platform/desktop_entry.hpp"
#include "orbel/platform/known_folders.hpp"

namespace orbel::platform {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDefaults = "Default Applications";
// A mime-apps list larger than this is not ours to rewrite.
constexpr std::size_t kListLimit = 1024 * 1024;

// Each piece passes through key_file_line and empty pieces are dropped, so "a;;b;" gives "a" and
// "b".
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto at = text.find(sep);
    const std::string_view piece = key_file_line(text.substr(0, at));
    if (!piece.empty()) out.emplace_back(piece);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

// The folders holding desktop files: the user's, then the system's.
std::vector<fs::path> application_dirs() {
  std::vector<fs::path> dirs;
  if (auto data = known_folder(KnownFolder::LocalAppData)) dirs.push_back(*data / "applications");
  const char* env = std::getenv("XDG_DATA_DIRS");
  // An unset or empty XDG_DATA_DIRS falls back to the two standard folders; relative entries are
  // skipped below.
  std::vector<std::string> system = split(env != nullptr && *env != '\0' ? env : "/usr/local/share:/usr/share", ':');
  for (const auto& d : system) {
    if (!d.empty() && d.front() == '/') dirs.push_back(fs::path(d) / "applications");
  }
  return dirs;
}

bool is_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A desktop id names "a-b-c.desktop" or, in subfolders, "a/b-c.desktop" and
// so on: each "-" may stand for a folder separator.
bool holds_id(const fs::path& dir, std::string_view id) {
  // For "a-b-c.desktop" this tries dir/a-b-c.desktop, then dir/a with "b-c.desktop" (recursing
  // into the same splits), then dir/a-b with "c.desktop".
  if (is_file(dir / std::string(id))) return true;
  for (auto dash = id.find('-'); dash != std::string_view::npos; dash = id.find('-', dash + 1)) {
    const fs::path sub = dir / std::string(id.substr(0, dash));
    if (is_dir(sub) && holds_id(sub, id.substr(dash + 1))) return true;
  }
  return false;
}

bool installed(std::string_view id, const std::vector<fs::path>& dirs) {
  // An empty id or one holding '/' is never treated as installed.
  if (id.empty() || id.find('/') != std::string_view::npos) return false;
  for (const auto& d : dirs) {
    if (holds_id(d, id)) return true;
  }
  return false;
}

// The user's lists, in the order they are read.
std::vector<fs::path> user_lists() {
  std::vector<std::string> desktops;
  // In each folder the desktop-specific lists come before the plain one: "GNOME:Unity" gives
  // gnome-mimeapps.list, unity-mimeapps.list, then mimeapps.list, first in the config folder and
  // then in applications.
  if (const char* env = std::getenv("XDG_CURRENT_DESKTOP")) {
    for (const auto& d : split(env, ':')) desktops.push_back(to_lower_ascii(d));
  }
  std::vector<fs::path> folders;
  if (auto config = known_folder(KnownFolder::RoamingAppData)) folders.push_back(*config);
  if (auto data = known_folder(KnownFolder::LocalAppData)) folders.push_back(*data / "applications");
  std::vector<fs::path> lists;
  for (const auto& folder : folders) {
    for (const auto& d : desktops) lists.push_back(folder / (d + "-mimeapps.list"));
    lists.push_back(folder / "mimeapps.list");
  }
  return lists;
}

// `text` with "<mime>=<id>" as the mime type's default: the first line of
// that key in the first [Default Applications] group replaced (later ones of
// it dropped), else one added after the group's last line, else the group
// added at the end. Every other byte stays.
std::string with_default(std::string_view text, std::string_view mime, std::string_view id) {
  std::vector<std::string> lines;
  // Lines keep their newline, so joining them rebuilds the exact bytes.
  for (std::string_view rest = text; !rest.empty();) {
    const auto nl = rest.find('\n');
    lines.emplace_back(rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1));
    rest.remove_prefix(lines.back().size());
  }
  const std::string entry = std::string(mime) + "=" + std::string(id) + "\n";
  const std::string head = "[" + std::string(kDefaults) + "]";
  std::size_t group = 0;
  while (group < lines.size() && key_file_line(lines[group]) != head) ++group;
  // With no group, the text gets a final newline if it lacks one and a blank line before the new
  // group; empty text gives just the group.
  if (group == lines.size()) {
    std::string out(text);
    if (!out.empty() && out.back() != '\n') out += "\n";
    if (!out.empty()) out += "\n";
    return out + head + "\n" + entry;
  }
  std::size_t last = group;  // the group's last line that is not blank
  std::optional<std::size_t> replaced;
  std::vector<std::string> out(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(group) + 1);
  std::size_t i = group + 1;
  for (; i < lines.size(); ++i) {
    const std::string_view line = key_file_line(lines[i]);
    // The next group header ends this group.
    if (!line.empty() && line.front() == '[') break;
    if (key_file_key(lines[i]) == mime) {
      // Later lines of the same key are dropped.
      if (replaced) continue;
      replaced = out.size();
      out.push_back(entry);
    } else {
      out.push_back(lines[i]);
    }
    // last tracks the last line with content, so a new entry goes before the group's trailing
    // blank lines.
    if (!line.empty()) last = out.size() - 1;
  }
  if (!replaced) {
    // A final line without a newline gets one, so the entry starts on its own line.
    if (!out[last].ends_with('\n')) out[last] += "\n";
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(last) + 1, entry);
  }
  out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());
  std::string joined;
  for (const auto& l : out) joined += l;
  return joined;
}

// Where a write of the list goes: through a link to its target, so that a
// list kept elsewhere (a dotfiles folder) stays where it is.
fs::path write_target(const fs::path& list) {
  std::error_code ec;
  if (fs::is_symlink(list, ec)) {
    // A link whose target cannot be resolved falls back to the list path itself.
    fs::path target = fs::canonical(list, ec);
    if (!ec) return target;
  }
  return list;
}

std::expected<bool, std::error_code> make_default(const fs::path& list, std::string_view mime, std::string_view id) {
  const fs::path target = write_target(list);
  std::string text;
  // A missing list is treated as empty; any other read error is returned.
  if (auto read = read_desktop_file(target, kListLimit)) {
    text = std::move(*read);
  } else if (read.error() != std::errc::no_such_file_or_directory) {
    return std::unexpected(read.error());
  }
  const std::string updated = with_default(text, mime, id);
  // false and no write when the mime type already has exactly this entry.
  if (updated == text) return false;
  if (auto made = create_dir_owned(target.parent_path()); !made) return std::unexpected(made.error());
  if (auto written = write_atomic(target, updated); !written) return std::unexpected(written.error());
  return true;
}

}  // namespace

// The first list holding the key decides, returning its first installed id; if none of its ids are
// installed, later lists are tried.
std::optional<std::string> user_default_handler(std::string_view mime_type) {
  const auto dirs = application_dirs();
  for (const auto& list : user_lists()) {
    auto text = read_desktop_file(list, kListLimit);
    if (!text) continue;
    const auto keys = key_file_group(*text, kDefaults);
    auto found = keys.find(mime_type);
    if (found == keys.end()) continue;
    for (const auto& id : split(found->second, ';')) {
      if (installed(id, dirs)) return id;
    }
  }
  return std::nullopt;
}

std::expected<SchemeRegistration, std::error_code> register_scheme_handler(const SchemeHandler& handler) {
  // The program is checked before anything is written.
  if (auto usable = entry_path_usable(handler.program); !usable) return std::unexpected(usable.error());
  auto data = known_folder(KnownFolder::LocalAppData);
  if (!data) return std::unexpected(data.error());
  auto config = known_folder(KnownFolder::RoamingAppData);
  if (!config) return std::unexpected(config.error());

  const std::string id = handler.id + ".desktop";
  const std::string mime = "x-scheme-handler/" + handler.scheme;
  const fs::path entry = *data / "applications" / id;
  const std::string text = desktop_entry_text({
      {"Type", "Application"},
      {"Name", handler.name},
      {"Exec", exec_value(handler.program, {}, "%u")},
      {"Terminal", "false"},
      // A link handler, not a menu item.
      {"NoDisplay", "true"},
      {"MimeType", mime + ";"},
  });

  SchemeRegistration done;
  auto current = read_desktop_file(entry);
  // The entry is rewritten only when it cannot be read or its text differs, and entry_written
  // reports that.
  if (!current || *current != text) {
    if (auto made = create_dir_owned(entry.parent_path()); !made) return std::unexpected(made.error());
    if (auto written = write_atomic(entry, text); !written) return std::unexpected(written.error());
    done.entry_written = true;
  }

  const auto chosen = user_default_handler(mime);
  // This entry is already the default, so no list is touched.
  if (chosen == id) return done;
  if (chosen) {
    done.other_handler = chosen;
    return done;
  }
  // Only the plain mimeapps.list in the config folder is written, never the desktop-specific
  // lists.
  auto made = make_default(*config / "mimeapps.list", mime, id);
  if (!made) return std::unexpected(made.error());
  done.default_written = *made;
  return done;
}

}  // namespace orbel::platform
