/*
 * Gives the product's data folder under local application data, or under the user temp folder,
 * creating it on each call and ignoring failures.
 */
#include "orbel/core/data_dir.hpp"

#include "orbel/base/files.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/platform/known_folders.hpp"

namespace orbel {

std::filesystem::path data_dir() {
  auto base = platform::known_folder(platform::KnownFolder::LocalAppData);
  std::filesystem::path dir = (base ? *base : platform::user_temp_dir()) / std::string(kProductName);
  (void)create_dir_owned(dir);
  return dir;
}

std::filesystem::path data_subdir(std::string_view name) {
  auto dir = data_dir() / std::string(name);
  (void)create_dir_owned(dir);
  return dir;
}

}  // namespace orbel
