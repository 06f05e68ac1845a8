// The creator tools' Unreal projects, handed to the library's icons for
// "uproj:" ids.

#include "orbel/creator/unreal/projects.hpp"
#include "orbel/creator/unreal/thumbnails.hpp"
#include "orbel/library/programs/icons/project_pictures.hpp"

namespace orbel {
namespace {

icons::ProjectPicture project_picture(std::string_view id) {
  auto project = unreal::find_unreal_project(id);
  if (!project) return std::unexpected(std::move(project.error()));
  return unreal::find_project_thumbnail(project->dir, project->kind);
}

[[maybe_unused]] const bool kInstalled = [] {
  icons::set_find_project_picture(&project_picture);
  return true;
}();

}  // namespace
}  // namespace orbel
