#pragma once
// What the Unreal tools need of the store library, which sits beside the
// creator tools and cannot be called from here: the Epic launcher's list
// files and the installed store games. Each is a replaceable function whose
// default answers nothing; the wiring unit above both layers installs the
// library's functions at start-up, and tests install their own.
//
//   orbel::unreal::set_read_launcher_installed([] { return std::vector<std::string>{R"(C:\x.dat)"}; });

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orbel::unreal {

// The two facts of a store game that the UEFN lookup reads.
struct StoreInstall {
  std::string install_dir;                // Windows path text; may be empty
  std::optional<std::string> orbel_type;  // "fortnite_island" for the Fortnite install
};

using LauncherInstalledFn = std::function<std::vector<std::string>()>;
using StoreGamesFn = std::function<std::vector<StoreInstall>()>;

// The candidate paths of the Epic launcher's "LauncherInstalled.dat"
// (Windows or native paths), in the launcher's order; none are opened.
std::vector<std::string> read_launcher_installed();
// Every installed store game, in the store scan's order.
std::vector<StoreInstall> scan_store_games();

// An empty function puts the default (nothing) back.
void set_read_launcher_installed(LauncherInstalledFn fn);
void set_scan_store_games(StoreGamesFn fn);

}  // namespace orbel::unreal
