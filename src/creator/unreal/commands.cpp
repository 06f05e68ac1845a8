// unreal_projects, unreal_open and unreal_folder: each scans afresh and looks
// the project up by its id, so a project moved since the page listed it
// answers `not_found`.

#include <fmt/format.h>

#include <algorithm>

#include "orbel/core/dispatcher.hpp"
#include "orbel/core/error_codes.hpp"
#include "orbel/creator/unreal/engines.hpp"
#include "orbel/creator/unreal/projects.hpp"
#include "orbel/platform/opener.hpp"
#include "orbel/platform/processes.hpp"

namespace orbel::unreal {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoUefn =
    "UEFN est introuvable : installe Fortnite avec le launcher Epic Games (UEFN est fourni avec).";

// The editor with the project as its one argument, in the editor's own
// folder; not waited for, nothing kept.
std::expected<void, CommandError> start_editor(const fs::path& editor, const std::string& project) {
  platform::SpawnOptions options;
  options.program = editor;
  options.args = {project};
  options.working_dir = editor.has_parent_path() ? editor.parent_path() : fs::path(".");
  if (auto started = platform::processes().start_released(options); !started) {
    return std::unexpected(
        command_error_owned(err::launch, fmt::format("Impossible d'ouvrir l'éditeur : {}", started.error().message)));
  }
  return {};
}

std::expected<void, CommandError> open_project(const UnrealProject& project) {
  if (project.kind == "uefn") {
    const auto editor = find_uefn_editor();
    if (!editor) return std::unexpected(command_error(err::not_found, kNoUefn));
    return start_editor(*editor, project.path);
  }
  const auto engines = list_engine_installs();
  const auto engine = std::ranges::find(engines, project.engine, &EngineInstall::version);
  if (engine != engines.end()) return start_editor(engine->editor, project.path);
  // No editor of its engine here (or a custom build): whatever the desktop
  // associates with project files.
  if (auto opened = platform::opener().open_path(project.path); !opened) {
    return std::unexpected(command_error_owned(
        err::launch, fmt::format("Windows ne sait pas ouvrir ce projet : {}", opened.error().message)));
  }
  return {};
}

CommandResult unreal_projects(App&, const Args&) {
  const auto projects = scan_unreal_projects();
  Json list = Json::array();
  for (const auto& p : projects) list.push_back(unreal_project_json(p));
  // The engine list is read again here, as the scan's own copy stays inside it.
  Json engines = Json::array();
  for (const auto& e : list_engine_installs()) engines.push_back(e.version);
  const bool has_uefn = std::ranges::any_of(projects, [](const UnrealProject& p) { return p.kind == "uefn"; });
  Json out = Json::object();
  out["engines"] = std::move(engines);
  out["projects"] = std::move(list);
  out["uefn_editor"] = has_uefn && find_uefn_editor().has_value();
  return out;
}

CommandResult unreal_open(App&, const Args& args) {
  auto project = find_unreal_project(args.text("id"));
  if (!project) return std::unexpected(std::move(project.error()));
  if (auto opened = open_project(*project); !opened) return std::unexpected(std::move(opened.error()));
  return Json(nullptr);
}

CommandResult unreal_folder(App&, const Args& args) {
  auto project = find_unreal_project(args.text("id"));
  if (!project) return std::unexpected(std::move(project.error()));
  return Json(project->dir);
}

ORBEL_COMMAND("unreal_projects", unreal_projects);
ORBEL_COMMAND("unreal_open", unreal_open);
ORBEL_COMMAND("unreal_folder", unreal_folder);

}  // namespace
}  // namespace orbel::unreal
