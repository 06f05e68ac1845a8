#pragma once
// The creator's Unreal Engine and UEFN projects, found afresh on every call
// in the standard project folders below Documents and in the recent-project
// lists of the installed editors. Nothing is cached.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbel/base/json.hpp"
#include "orbel/core/error.hpp"
#include "orbel/creator/unreal/engines.hpp"

namespace orbel::unreal {

struct UnrealProject {
  std::string id;             // "uproj:" + 16 hex digits of SHA-256 of the lower-cased path text
  std::string kind;           // "ue" (.uproject) or "uefn" (.uefnproject)
  std::string name;           // the file name before its last "."
  std::string path;           // the project file (native path; invalid UTF-8 replaced)
  std::string dir;            // its folder ("" when none)
  std::string engine;         // "EngineAssociation" of a "ue" project, else ""
  bool engine_ok = false;     // an installed engine's version equals `engine`; always true for "uefn"
  std::int64_t modified = 0;  // the later write time of the file and of dir/Saved, Unix seconds
  bool has_thumb = false;     // find_project_thumbnail found a picture

  friend bool operator==(const UnrealProject&, const UnrealProject&) = default;
};

// What the page gets: the nine members in ascending key order.
Json unreal_project_json(const UnrealProject& project);

// The id of the project file at `path`: the same file found under another
// letter case of its path gets the same id.
std::string unreal_project_id(std::string_view path_text);

// The device and inode of a file, links followed: one file reached by two
// paths (a link, another letter case) is one project.
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

// What one scan carries from project to project.
struct ProjectScan {
  std::vector<EngineInstall> engines;
  // Where a link may lead (`link_reach`).
  std::vector<std::filesystem::path> reach;
  std::set<std::string> seen;  // lower-cased path texts
  std::set<FileIdentity> seen_files;
  std::vector<UnrealProject> projects;
};

// The real folders a link may lead into: every drive of the Windows machine
// (creators keep projects on another disk and link them into Documents), and
// Documents with its "Fortnite Projects" and "Unreal Projects" wherever they
// really are (here Documents need not lie on a drive). A link out of them
// (the rest of this computer, a network share) is not followed. An empty
// `documents` is the current folder; none adds no folder.
std::vector<std::filesystem::path> link_reach(const std::optional<std::filesystem::path>& documents);

// Whether the real place of `path`, all links followed, lies in `reach`.
bool within_reach(const std::vector<std::filesystem::path>& reach, const std::filesystem::path& path);

// The files one level below `root` (in its sub-folders, not in it) whose
// extension equals `extension` without regard to ASCII case. Links, to a
// sub-folder or to a project file, are followed when they lead within
// `reach`; each real sub-folder is listed once (a link back to the root or to
// a sibling adds nothing). Listing order, except that what was reached
// through a link comes after the rest, so a real path wins over a link to it,
// and linked sub-folders come in the order of their names.
std::vector<std::filesystem::path> find_project_files(const std::filesystem::path& root, std::string_view extension,
                                                      const std::vector<std::filesystem::path>& reach);

// Appends the project at `path` unless it is not a regular file, its real
// place lies outside `scan.reach`, or its lower-cased path or its file was
// seen already (the first place that finds a project wins).
void add_unreal_project(ProjectScan& scan, const std::filesystem::path& path, std::string_view kind);

// The last write time (links followed) in whole seconds since 1970; 0 for
// an earlier time or when it cannot be read.
std::int64_t file_mtime_secs(const std::filesystem::path& path);

// The project paths an editor's "EditorSettings.ini" names: every leftmost,
// non-overlapping "X:\…\name.uproject" (any case), with "/" turned into "\".
std::vector<std::string> recent_project_paths(std::string_view ini_text);

// Documents/Fortnite Projects, Documents/Unreal Projects, then the recent
// lists; most recently modified first (a stable sort). Documents is
// $ORBLN_DOCUMENTS as it stands, else the Documents known folder; the local
// application data $ORBLN_LOCALAPPDATA, else its known folder. Never fails.
std::vector<UnrealProject> scan_unreal_projects();

// The first project of a new scan whose id is `id`; `not_found` otherwise.
std::expected<UnrealProject, CommandError> find_unreal_project(std::string_view id);

}  // namespace orbel::unreal
