#include "orbel/install/layout.hpp"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "orbel/base/ascii.hpp"
#include "orbel/base/text.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/install/downloads_folder.hpp"
#include "orbel/platform/opener.hpp"

namespace orbel {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> kJunkNames = {"__macosx", ".ds_store", "thumbs.db", "desktop.ini"};
// A lone folder with one of these names is part of the game's layout, not a
// wrapper.
constexpr std::array<std::string_view, 9> kGameFolderNames = {"x64",     "lml",     "mods",     "data",     "update",
                                                              "scripts", "plugins", "dlcpacks", "resources"};
constexpr std::array<std::string_view, 5> kDocumentEndings = {".txt", ".md", ".pdf", ".rtf", ".html"};
constexpr std::array<std::string_view, 11> kDocumentStems = {"readme",  "lisezmoi",     "lisez-moi",   "lisez_moi",
                                                             "license", "licence",      "changelog",   "credits",
                                                             "install", "installation", "instructions"};
const std::vector<std::string_view> kRefused = {"exe", "bat", "cmd", "ps1", "psm1", "vbs", "vbe",
                                                "js_", "jse", "wsf", "wsh", "scr",  "msi", "msp",
                                                "com", "reg", "lnk", "hta", "cpl",  "pif", "jar"};
const std::vector<std::string_view> kCode = {"asi", "dll"};
constexpr std::size_t kMaxConflicts = 200;

constexpr std::string_view kBlockedMessage =
    "Cette archive contient des programmes Windows (.exe, .bat…) : par sécurité, Orbel Launcher ne les installe "
    "pas. Signale le projet si c'est anormal.";
constexpr std::string_view kCodeMessage = "Ce mod contient du code exécutable par le jeu (.asi / .dll).";
constexpr std::string_view kNoResourceMessage =
    "Aucune ressource FiveM/RedM trouvée dans l'archive (fichier fxmanifest.lua manquant).";

template <std::size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

enum class Kind { File, Folder, Other };

struct Entry {
  std::string name;
  fs::path path;
  Kind kind;
};

// One folder in name order (bytes). Links and other special entries are
// Kind::Other and never followed; what cannot be read is left out.
std::vector<Entry> read_folder(const fs::path& folder) {
  std::vector<Entry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    const auto type = it->symlink_status(sec).type();
    if (sec) continue;
    const Kind kind = type == fs::file_type::regular     ? Kind::File
                      : type == fs::file_type::directory ? Kind::Folder
                                                         : Kind::Other;
    out.push_back(Entry{it->path().filename().native(), it->path(), kind});
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

void walk(const fs::path& folder, const fs::path& rel, std::vector<fs::path>& out) {
  for (const auto& e : read_folder(folder)) {
    if (layout::is_junk_name(e.name)) continue;
    if (e.kind == Kind::Folder) {
      walk(e.path, rel / e.name, out);
    } else if (e.kind == Kind::File) {
      out.push_back(rel / e.name);
    }
  }
}

bool holds_file(const fs::path& folder, std::initializer_list<std::string_view> names) {
  for (const auto& e : read_folder(folder)) {
    if (e.kind != Kind::File) continue;
    for (auto n : names) {
      if (equals_ascii_ci(e.name, n)) return true;
    }
  }
  return false;
}

bool holds_manifest(const fs::path& folder) { return holds_file(folder, {"fxmanifest.lua", "__resource.lua"}); }

std::string lower_name(const fs::path& p) { return unicode_lower(p.filename().native()); }

// A documentation file at the top of the archive.
bool is_document(const std::string& lower) {
  const bool ending = std::any_of(kDocumentEndings.begin(), kDocumentEndings.end(),
                                  [&](std::string_view e) { return lower.ends_with(e); });
  if (!ending) return false;
  const auto dot = lower.rfind('.');
  const std::string_view stem = std::string_view(lower).substr(0, dot);
  return std::any_of(kDocumentStems.begin(), kDocumentStems.end(),
                     [&](std::string_view s) { return stem.starts_with(s); });
}

bool is_single_component(const fs::path& rel) { return !rel.has_parent_path(); }

// `base` joined with each part; a part already there under another letter
// case is used as it is, as Windows would.
fs::path join_existing(fs::path base, std::initializer_list<std::string_view> parts) {
  for (auto part : parts) {
    fs::path next = base / part;
    std::error_code ec;
    if (fs::symlink_status(next, ec).type() == fs::file_type::not_found) {
      for (const auto& e : read_folder(base)) {
        std::error_code dec;
        if (equals_ascii_ci(e.name, part) && fs::is_directory(e.path, dec)) {
          next = e.path;
          break;
        }
      }
    }
    base = std::move(next);
  }
  return base;
}

// A resource whose own name sanitises to nothing is named after the project.
std::string code_resource_name(std::string_view code) {
  std::string name = layout::sanitize_resource_name(code);
  if (!name.empty()) return name;
  for (char c : code) {
    if (is_ascii_alnum(c) || c == '-' || c == '_') name += to_ascii_lower(c);
  }
  return name.empty() ? std::string("orbel") : name;
}

std::string dlc_pack_name(const fs::path& folder) {
  std::string name;
  const std::string raw = folder.filename().native();
  for (char c : raw) {
    if (is_ascii_alnum(c) || c == '_' || c == '-') name += to_ascii_lower(c);
  }
  return name;
}

void dlc_walk(const fs::path& folder, int depth, std::vector<std::pair<std::string, fs::path>>& out) {
  const auto entries = read_folder(folder);
  const bool pack = std::any_of(entries.begin(), entries.end(), [](const Entry& e) {
    return e.kind == Kind::File && equals_ascii_ci(e.name, "dlc.rpf");
  });
  if (pack) {
    std::string name = dlc_pack_name(folder);
    if (!name.empty()) out.emplace_back(std::move(name), folder);
    return;
  }
  if (depth > 4) return;
  for (const auto& e : entries) {
    if (e.kind == Kind::Folder && !layout::is_junk_name(e.name)) dlc_walk(e.path, depth + 1, out);
  }
}

void resource_walk(const fs::path& folder, int depth, std::vector<std::pair<std::string, fs::path>>& out) {
  for (const auto& e : read_folder(folder)) {
    if (e.kind != Kind::Folder || layout::is_junk_name(e.name)) continue;
    if (holds_manifest(e.path)) {
      out.emplace_back(layout::sanitize_resource_name(e.name), e.path);
    } else if (depth != 3) {
      resource_walk(e.path, depth + 1, out);
    }
  }
}

CommandError with_files(CommandError error, const std::vector<fs::path>& files) {
  Json list = Json::array();
  for (const auto& f : files) list.push_back(path_text(f));
  error.details = Json{{"files", std::move(list)}};
  return error;
}

// Folders that become one folder each under `base` (server resources, DLC
// packs): a folder whose name an earlier one took would mix its files into
// the other's, so the whole of it is left out.
void plan_named_folders(Layout& layout, const std::vector<std::pair<std::string, fs::path>>& folders,
                        std::vector<std::string>& names) {
  std::set<std::string> taken;
  for (const auto& [name, folder] : folders) {
    const bool first = taken.insert(name).second;
    CopyPlan& into = first ? layout.plan : layout.duplicates;
    for (const auto& rel : layout::list_files(folder)) into.push_back({folder / rel, layout.base / name / rel});
    if (first) names.push_back(name);
  }
}

std::string destination_key(const fs::path& destination) {
  std::string text = path_text(destination);
  std::replace(text.begin(), text.end(), '\\', '/');
  return unicode_lower(text);
}

// Two entries landing on one file (names told apart only by letter case
// count as one, as on the game's file system): the first stays.
void drop_duplicate_destinations(Layout& layout) {
  std::set<std::string> seen;
  CopyPlan kept;
  CopyPlan dropped;
  for (auto& step : layout.plan) {
    (seen.insert(destination_key(step.destination)).second ? kept : dropped).push_back(std::move(step));
  }
  layout.plan = std::move(kept);
  layout.duplicates.insert(layout.duplicates.end(), std::make_move_iterator(dropped.begin()),
                           std::make_move_iterator(dropped.end()));
}

std::expected<Installed, CommandError> install_oiv(Installed record, const std::vector<fs::path>& packages,
                                                   std::string_view code, App& app) {
  if (auto r = remove_previous_install(app, code); !r) return std::unexpected(r.error());
  const std::string title = sanitize_file_name(record.title);
  const std::string version = sanitize_file_name(record.version);
  fs::path first;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const std::string suffix = packages.size() >= 2 ? fmt::format("-{}", i + 1) : std::string();
    const fs::path destination = unique_file_path(downloads_dir() /
                                                  fmt::format("{} v{}{}.oiv", title, version, suffix));
    auto copied = copy_file_hashed(packages[i], destination);
    if (!copied) {
      // The name was free: what is there is our partial copy.
      std::error_code ec;
      fs::remove(destination, ec);
      return std::unexpected(copied.error());
    }
    if (i == 0) first = destination;
    record.size += copied->size;
    record.files.push_back(InstalledFile{path_text(destination), copied->sha256, copied->size});
  }
  record.mode = "oiv";
  record.target_dir = record.files.front().path;
  if (auto r = record_installed(record); !r) return std::unexpected(r.error());
  (void)platform::opener().reveal(first);
  return record;
}

}  // namespace

namespace layout {

bool is_junk_name(std::string_view name) { return one_of(unicode_lower(name), kJunkNames); }

fs::path find_content_root(const fs::path& work) {
  fs::path root = work;
  for (int i = 0; i < 3; ++i) {
    std::vector<Entry> entries = read_folder(root);
    std::erase_if(entries, [](const Entry& e) { return is_junk_name(e.name); });
    if (entries.size() != 1 || entries[0].kind != Kind::Folder) break;
    if (one_of(unicode_lower(entries[0].name), kGameFolderNames)) break;
    root = entries[0].path;
  }
  return root;
}

std::vector<fs::path> list_files(const fs::path& folder) {
  std::vector<fs::path> out;
  walk(folder, fs::path(), out);
  return out;
}

std::optional<std::string> extension_of(const fs::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool has_extension_in(const fs::path& path, const std::vector<std::string_view>& list) {
  const auto ext = extension_of(path);
  if (!ext) return false;
  const std::string lower = unicode_lower(*ext);
  return std::find(list.begin(), list.end(), lower) != list.end();
}

std::string sanitize_resource_name(std::string_view text) {
  std::string out;
  // One "_" per code point (or ill-formed subpart) that is not kept.
  for (std::size_t i = 0; i < text.size();) {
    const auto d = decode_utf8(text, i);
    i += d.length;
    const char c = static_cast<char>(d.code_point);
    if (d.code_point < 0x80 && (is_ascii_alnum(c) || c == '-')) {
      out += to_ascii_lower(c);
    } else {
      out += '_';
    }
  }
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('_') - first + 1);
}

std::vector<std::pair<std::string, fs::path>> find_resource_folders(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> out;
  resource_walk(folder, 0, out);
  return out;
}

std::vector<std::pair<std::string, fs::path>> find_dlc_packs(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> out;
  dlc_walk(folder.has_filename() ? folder : folder.parent_path(), 0, out);
  return out;
}

std::optional<fs::path> find_game_exe(std::string_view game_exe, const std::vector<fs::path>& files) {
  std::string_view wanted = game_exe;
  while (wanted.starts_with("./")) wanted.remove_prefix(2);
  while (wanted.starts_with('/')) wanted.remove_prefix(1);
  if (wanted.empty()) return std::nullopt;
  for (const auto& f : files) {
    if (equals_ascii_ci(f.generic_string(), wanted)) return f;
  }
  const std::string suffix = "/" + unicode_lower(wanted);
  std::optional<fs::path> found;
  for (const auto& f : files) {
    if (!unicode_lower(f.generic_string()).ends_with(suffix)) continue;
    if (found) return std::nullopt;
    found = f;
  }
  return found;
}

}  // namespace layout

std::expected<Layout, CommandError> plan_layout(Installed& record, const fs::path& work, std::string_view mode,
                                                bool allow_code, const std::optional<fs::path>& target) {
  using namespace layout;
  const fs::path root = find_content_root(work);

  std::vector<fs::path> kept;
  for (auto& rel : list_files(root)) {
    const std::string lower = lower_name(rel);
    if (lower.ends_with(".url")) continue;
    if (is_single_component(rel) && is_document(lower)) continue;
    kept.push_back(std::move(rel));
  }
  if (kept.empty()) return std::unexpected(command_error(err::empty_archive, "L'archive est vide."));

  // Every Minecraft mod is a ".jar": there it is game code to confirm, not a
  // program to refuse.
  const bool jar_is_code = record.install_target == "minecraft_mods";
  std::vector<std::string_view> refused = kRefused;
  std::vector<std::string_view> code_exts = kCode;
  if (jar_is_code) {
    std::erase(refused, "jar");
    code_exts.push_back("jar");
  }

  if (mode != "game") {
    std::vector<fs::path> blocked;
    for (const auto& f : kept) {
      if (has_extension_in(f, refused)) blocked.push_back(f);
    }
    if (!blocked.empty())
      return std::unexpected(with_files(command_error(err::blocked_files, kBlockedMessage), blocked));
  }

  std::vector<fs::path> code_files;
  for (const auto& f : kept) {
    if (has_extension_in(f, code_exts)) code_files.push_back(f);
  }
  if (!code_files.empty()) {
    if (!allow_code && mode != "game")
      return std::unexpected(with_files(command_error(err::needs_code_confirm, kCodeMessage), code_files));
    record.has_code = true;
  }

  Layout out;
  if (mode == "oiv") {
    for (const auto& rel : list_files(work)) {
      if (has_extension_in(rel, {"oiv"})) out.oiv_packages.push_back(work / rel);
    }
    if (out.oiv_packages.empty()) return std::unexpected(command_error(err::fallback_download, "no_oiv"));
    return out;
  }

  if (!target) return std::unexpected(command_error(err::internal, "Dossier cible manquant."));
  const fs::path& dir = *target;

  if (record.install_target == "fivem_resources" || record.install_target == "redm_resources") {
    std::vector<std::pair<std::string, fs::path>> resources;
    if (holds_manifest(root)) {
      std::string name = root != work ? sanitize_resource_name(root.filename().native()) : std::string();
      if (name.empty()) name = sanitize_resource_name(record.title);
      resources.emplace_back(std::move(name), root);
    } else {
      resources = find_resource_folders(root);
      if (resources.empty()) return std::unexpected(command_error(err::no_resource, kNoResourceMessage));
    }
    for (auto& [name, folder] : resources) {
      // Never straight into "[orbel]", never a bare "ensure" line.
      if (name.empty()) name = code_resource_name(record.code);
    }
    out.base = join_existing(dir, {"resources", "[orbel]"});
    plan_named_folders(out, resources, out.resources);
  } else if (mode == "dlcpack") {
    const auto packs = find_dlc_packs(work);
    if (packs.empty()) return std::unexpected(command_error(err::fallback_download, "no_dlcpack"));
    out.base = join_existing(dir, {"mods", "update", "x64", "dlcpacks"});
    plan_named_folders(out, packs, record.dlc_items);
  } else if (record.install_target == "fivem_client_mods") {
    for (const auto& rel : kept) {
      if (has_extension_in(rel, {"rpf"})) out.plan.push_back({root / rel, dir / rel.filename()});
    }
    if (out.plan.empty()) return std::unexpected(command_error(err::fallback_download, "no_rpf"));
    out.base = dir;
  } else if (mode == "game") {
    const auto files = list_files(work);
    const auto exe = find_game_exe(record.game_exe, files);
    if (!exe) {
      return std::unexpected(command_error_owned(
          err::game_exe_missing,
          fmt::format("L'exécutable du jeu ({}) est introuvable dans l'archive.", record.game_exe)));
    }
    record.game_exe = exe->generic_string();
    for (const auto& rel : files) out.plan.push_back({work / rel, dir / rel});
    out.base = dir;
  } else {
    for (const auto& rel : kept) out.plan.push_back({root / rel, dir / rel});
    out.base = dir;
  }
  drop_duplicate_destinations(out);
  return out;
}

std::optional<CommandError> layout_conflicts(const Layout& layout, const Installed& record, std::string_view code) {
  auto others = find_conflicts(layout.plan, code);
  if (layout.duplicates.empty()) return others;

  Json files = Json::array();
  std::vector<std::pair<std::string, std::string>> projects;  // title, code
  projects.emplace_back(record.title, std::string(code));
  for (const auto& step : layout.duplicates) {
    if (files.size() == kMaxConflicts) break;
    files.push_back(path_text(step.destination));
  }
  if (others && others->details) {
    for (const auto& f : (*others->details)["files"]) {
      if (files.size() == kMaxConflicts) break;
      files.push_back(f);
    }
    for (const auto& p : (*others->details)["projects"]) {
      projects.emplace_back(p.value("title", ""), p.value("code", ""));
    }
  }
  std::stable_sort(projects.begin(), projects.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::set<std::string> titles;
  Json project_list = Json::array();
  for (const auto& [title, owner] : projects) {
    titles.insert(title);
    project_list.push_back(Json{{"code", owner}, {"title", title}});
  }
  std::string joined;
  for (const auto& t : titles) {
    if (!joined.empty()) joined += ", ";
    joined += t;
  }
  auto error = command_error_owned(
      err::conflicts, fmt::format("Ce projet remplace {} fichier(s) déjà posé(s) par : {}.", files.size(), joined));
  error.details = Json{{"files", std::move(files)}, {"projects", std::move(project_list)}};
  return error;
}

std::expected<Installed, CommandError> install_extracted(Installed record, const fs::path& work, std::string_view mode,
                                                         bool allow_code, std::string_view code, App& app,
                                                         const std::optional<fs::path>& target, bool allow_conflicts) {
  auto layout = plan_layout(record, work, mode, allow_code, target);
  if (!layout) return std::unexpected(std::move(layout.error()));
  if (mode == "oiv") return install_oiv(std::move(record), layout->oiv_packages, code, app);
  if (!allow_conflicts) {
    if (auto conflict = layout_conflicts(*layout, record, code)) return std::unexpected(std::move(*conflict));
  }
  return place_files(std::move(record), layout->plan, layout->base, *target, layout->resources, code, app,
                     allow_conflicts);
}

}  // namespace orbel
