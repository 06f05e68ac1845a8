/*
 * Holds two replaceable functions, each in a ServiceSlot: one lists launcher install files and one
 * scans store games. read_launcher_installed and scan_store_games call whatever function their
 * slot yields, and the setters replace it.
 */
#include "orbel/creator/unreal/store_sources.hpp"

#include <memory>
#include <utility>

#include "orbel/base/service_slot.hpp"

namespace orbel::unreal {
namespace {

// The slots' default factories, whose functions return empty lists.
std::shared_ptr<LauncherInstalledFn> no_launcher_lists() {
  return std::make_shared<LauncherInstalledFn>([] { return std::vector<std::string>{}; });
}
std::shared_ptr<StoreGamesFn> no_store_games() {
  return std::make_shared<StoreGamesFn>([] { return std::vector<StoreInstall>{}; });
}

// Constant-initialised, so the wiring unit may fill them during static
// initialisation whatever the order of the units.
constinit ServiceSlot<LauncherInstalledFn> g_launcher_installed{&no_launcher_lists};
constinit ServiceSlot<StoreGamesFn> g_store_games{&no_store_games};

}  // namespace

std::vector<std::string> read_launcher_installed() { return g_launcher_installed.get()(); }
std::vector<StoreInstall> scan_store_games() { return g_store_games.get()(); }

void set_read_launcher_installed(LauncherInstalledFn fn) {
  // An empty function is passed on as a null pointer; a non-empty one is moved into a new shared
  // copy.
  g_launcher_installed.set(fn ? std::make_shared<LauncherInstalledFn>(std::move(fn)) : nullptr);
}
void set_scan_store_games(StoreGamesFn fn) {
  g_store_games.set(fn ? std::make_shared<StoreGamesFn>(std::move(fn)) : nullptr);
}

}  // namespace orbel::unreal
