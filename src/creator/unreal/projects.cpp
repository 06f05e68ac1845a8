#include "orbel/creator/unreal/projects.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include <re2/re2.h>

#include "orbel/base/ascii.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/error_codes.hpp"
#include "orbel/creator/unreal/editor_files.hpp"
#include "orbel/creator/unreal/thumbnails.hpp"
#include "orbel/platform/drives.hpp"
#include "orbel/platform/known_folders.hpp"

namespace orbel::unreal {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIdPrefix = "uproj:";
constexpr std::size_t kIdHexDigits = 16;
constexpr const char* kUefnFolder = "Fortnite Projects";
constexpr const char* kUnrealFolder = "Unreal Projects";
constexpr std::string_view kProjectGone = "Projet introuvable : il a peut-être été déplacé.";

// Each editor writes its settings below one of these, depending on how it was built.
constexpr const char* kConfigFolders[] = {"WindowsEditor", "Windows", "WindowsNoEditor"};

// RE2, not std::regex: libstdc++'s engine recurses once per character and a
// long line in someone else's ini file could overflow the stack.
const RE2& recent_project_pattern() {
  static const RE2 pattern(R"((?i)([A-Z]:[/\\][^"\r\n,=()]+?\.uproject))");
  return pattern;
}

// Component by component: "/d/Projects" holds "/d/Projects/x" but not
// "/d/Projects2/x".
bool lies_within(const fs::path& folder, const fs::path& path) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

std::optional<FileIdentity> file_identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

bool is_link(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_symlink(ec) || ec;
}

// The name's extension without its ".", when there is one and it is valid
// UTF-8 (".uproject" alone has none, as a hidden file's name).
std::optional<std::string> extension_of(const fs::path& name) {
  std::string ext = name.extension().string();
  if (ext.empty()) return std::nullopt;
  ext.erase(0, 1);
  if (!valid_utf8(ext)) return std::nullopt;
  return ext;
}

// A folder named by a variable (a native path used as it stands, the empty
// text being the current folder), else a known folder.
std::optional<fs::path> folder_from(const char* variable, platform::KnownFolder fallback) {
  if (const char* value = std::getenv(variable)) return fs::path(value);
  auto known = platform::known_folder(fallback);
  if (!known) return std::nullopt;
  return std::move(*known);
}

std::string engine_association(const fs::path& project_file) {
  const auto text = read_editor_text(project_file);
  if (!text) return "";
  const auto doc = parse_editor_json(*text);
  if (!doc) return "";
  return get_text(*doc, "EngineAssociation").value_or("");
}

// The projects in the recent lists of every editor below "UnrealEngine".
void add_recent_projects(ProjectScan& scan, const fs::path& engines_dir) {
  std::error_code ec;
  fs::directory_iterator it(engines_dir, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    for (const char* config : kConfigFolders) {
      const auto ini = read_editor_text(it->path() / "Saved" / "Config" / config / "EditorSettings.ini");
      if (!ini) continue;
      // The editors write Windows paths.
      for (const std::string& path : recent_project_paths(*ini)) {
        add_unreal_project(scan, platform::native_path(path), "ue");
      }
    }
  }
}

}  // namespace

Json unreal_project_json(const UnrealProject& p) {
  Json out = Json::object();
  out["dir"] = p.dir;
  out["engine"] = p.engine;
  out["engine_ok"] = p.engine_ok;
  out["has_thumb"] = p.has_thumb;
  out["id"] = p.id;
  out["kind"] = p.kind;
  out["modified"] = p.modified;
  out["name"] = p.name;
  out["path"] = p.path;
  return out;
}

std::string unreal_project_id(std::string_view path_text) {
  return std::string(kIdPrefix) + sha256_hex(unicode_lower(path_text)).substr(0, kIdHexDigits);
}

std::vector<fs::path> link_reach(const std::optional<fs::path>& documents) {
  std::vector<fs::path> reach;
  std::error_code ec;
  for (const auto& drive : platform::drives()) {
    fs::path real = fs::canonical(drive.root, ec);
    if (!ec) reach.push_back(std::move(real));
  }
  if (!documents) return reach;
  // An empty Documents is the current folder. The project folders count
  // wherever they really are: they were always listed as they stand.
  const fs::path base = documents->empty() ? fs::path(".") : *documents;
  for (const fs::path& folder : {base, base / kUefnFolder, base / kUnrealFolder}) {
    fs::path real = fs::canonical(folder, ec);
    if (!ec) reach.push_back(std::move(real));
  }
  return reach;
}

bool within_reach(const std::vector<fs::path>& reach, const fs::path& path) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec) return false;
  return std::ranges::any_of(reach, [&](const fs::path& folder) { return lies_within(folder, real); });
}

std::vector<fs::path> find_project_files(const fs::path& root, std::string_view extension,
                                         const std::vector<fs::path>& reach) {
  struct Folder {
    fs::path path;
    bool linked;
  };
  std::vector<Folder> folders;
  std::error_code ec;
  fs::directory_iterator top(root, ec);
  for (fs::directory_iterator end; !ec && top != end; top.increment(ec)) {
    const bool linked = is_link(*top);
    if (linked && !within_reach(reach, top->path())) continue;
    folders.push_back({top->path(), linked});
  }
  // Real folders first: of a folder and a link to it, the folder is listed;
  // of two links to one folder, the first by name, whatever the listing.
  const auto links = std::ranges::stable_partition(folders, [](const Folder& f) { return !f.linked; });
  std::ranges::sort(links, std::less<>{}, &Folder::path);

  std::set<FileIdentity> listed;
  if (const auto id = file_identity(root)) listed.insert(*id);
  std::vector<fs::path> direct;
  std::vector<fs::path> through_links;
  for (const Folder& folder : folders) {
    const auto id = file_identity(folder.path);
    if (!id || !listed.insert(*id).second) continue;
    std::error_code sub_ec;
    fs::directory_iterator it(folder.path, sub_ec);  // a file fails here and is passed over
    for (fs::directory_iterator end; !sub_ec && it != end; it.increment(sub_ec)) {
      const bool linked = is_link(*it);
      if (linked && !within_reach(reach, it->path())) continue;
      const auto ext = extension_of(it->path().filename());
      if (!ext || !equals_ascii_ci(*ext, extension)) continue;
      (folder.linked || linked ? through_links : direct).push_back(it->path());
    }
  }
  direct.insert(direct.end(), std::make_move_iterator(through_links.begin()),
                std::make_move_iterator(through_links.end()));
  return direct;
}

void add_unreal_project(ProjectScan& scan, const fs::path& path, std::string_view kind) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || !within_reach(scan.reach, path)) return;
  const std::string path_text = utf8_lossy(path.string());
  if (!scan.seen.insert(unicode_lower(path_text)).second) return;
  const auto id = file_identity(path);
  if (!id || !scan.seen_files.insert(*id).second) return;

  UnrealProject p;
  const fs::path dir = path.parent_path();
  p.id = unreal_project_id(path_text);
  p.kind = std::string(kind);
  p.name = utf8_lossy(path.stem().string());
  p.path = path_text;
  p.dir = utf8_lossy(dir.string());
  if (kind == "uefn") {
    p.engine_ok = true;
  } else {
    p.engine = engine_association(path);
    p.engine_ok = std::ranges::any_of(scan.engines, [&](const EngineInstall& e) { return e.version == p.engine; });
  }
  p.modified = std::max(file_mtime_secs(path), file_mtime_secs(dir / "Saved"));
  p.has_thumb = find_project_thumbnail(dir, kind).has_value();
  scan.projects.push_back(std::move(p));
}

std::int64_t file_mtime_secs(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  // tv_sec is the floor of the time, so anything before 1970 is negative.
  return st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

std::vector<std::string> recent_project_paths(std::string_view ini_text) {
  std::vector<std::string> out;
  re2::StringPiece rest(ini_text.data(), ini_text.size());
  std::string path;
  while (RE2::FindAndConsume(&rest, recent_project_pattern(), &path)) {
    std::ranges::replace(path, '/', '\\');
    out.push_back(std::move(path));
  }
  return out;
}

std::vector<UnrealProject> scan_unreal_projects() {
  ProjectScan scan{.engines = list_engine_installs()};
  const auto documents = folder_from("ORBLN_DOCUMENTS", platform::KnownFolder::Documents);
  scan.reach = link_reach(documents);
  if (documents) {
    for (const auto& p : find_project_files(*documents / kUefnFolder, "uefnproject", scan.reach)) {
      add_unreal_project(scan, p, "uefn");
    }
    for (const auto& p : find_project_files(*documents / kUnrealFolder, "uproject", scan.reach)) {
      add_unreal_project(scan, p, "ue");
    }
  }
  if (auto local = folder_from("ORBLN_LOCALAPPDATA", platform::KnownFolder::LocalAppData)) {
    add_recent_projects(scan, *local / "UnrealEngine");
  }
  std::ranges::stable_sort(scan.projects, std::greater<>{}, &UnrealProject::modified);
  return std::move(scan.projects);
}

std::expected<UnrealProject, CommandError> find_unreal_project(std::string_view id) {
  for (auto& project : scan_unreal_projects()) {
    if (project.id == id) return std::move(project);
  }
  return std::unexpected(command_error(err::not_found, kProjectGone));
}

}  // namespace orbel::unreal
