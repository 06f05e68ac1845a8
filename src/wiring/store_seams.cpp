// The store library's functions, handed to the creator tools' Unreal code.

#include "orbel/creator/unreal/store_sources.hpp"
#include "orbel/library/stores/epic/epic_games.hpp"
#include "orbel/library/stores/scan.hpp"

namespace orbel {
namespace {

std::vector<unreal::StoreInstall> store_installs() {
  std::vector<unreal::StoreInstall> out;
  for (auto& game : scan_store_games()) {
    out.push_back(unreal::StoreInstall{std::move(game.install_dir), std::move(game.orbel_type)});
  }
  return out;
}

[[maybe_unused]] const bool kInstalled = [] {
  unreal::set_scan_store_games(&store_installs);
  unreal::set_read_launcher_installed(&orbel::read_launcher_installed);
  return true;
}();

}  // namespace
}  // namespace orbel
