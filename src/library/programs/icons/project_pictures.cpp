#include "orbel/library/programs/icons/project_pictures.hpp"

#include <memory>
#include <utility>

#include "orbel/base/service_slot.hpp"
#include "orbel/core/error_codes.hpp"

namespace orbel::icons {
namespace {

std::shared_ptr<ProjectPictureFn> no_projects() {
  return std::make_shared<ProjectPictureFn>([](std::string_view) -> ProjectPicture {
    return std::unexpected(command_error(err::not_found, "Projet introuvable : il a peut-être été déplacé."));
  });
}

// Constant-initialised, so the wiring unit may fill it during static
// initialisation whatever the order of the units.
constinit ServiceSlot<ProjectPictureFn> g_find_project_picture{&no_projects};

}  // namespace

ProjectPicture find_project_picture(std::string_view id) { return g_find_project_picture.get()(id); }

void set_find_project_picture(ProjectPictureFn fn) {
  g_find_project_picture.set(fn ? std::make_shared<ProjectPictureFn>(std::move(fn)) : nullptr);
}

}  // namespace orbel::icons
