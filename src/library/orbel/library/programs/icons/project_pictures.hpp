#pragma once
// The picture file that stands for an Unreal or UEFN project ("uproj:" ids).
// The creator tools find projects and their pictures, and this layer cannot
// call them: the function is replaceable, its default knows no project, and
// the wiring unit above both layers installs the creator's lookup.
//
//   orbel::icons::set_find_project_picture([](std::string_view) { return icons::ProjectPicture{}; });

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "orbel/core/error.hpp"

namespace orbel::icons {

// The project's error when the id names none (`not_found`), else its
// picture file, none when it has no picture.
using ProjectPicture = std::expected<std::optional<std::filesystem::path>, CommandError>;
using ProjectPictureFn = std::function<ProjectPicture(std::string_view id)>;

ProjectPicture find_project_picture(std::string_view id);

// An empty function puts the default back.
void set_find_project_picture(ProjectPictureFn fn);

}  // namespace orbel::icons
