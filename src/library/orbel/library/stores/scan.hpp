#pragma once
// The store library scan: every game the PC's store launchers have installed,
// read afresh from the registry and the files on each call (nothing cached).

#include <vector>

#include "orbel/library/stores/store_game.hpp"

namespace orbel {

// Steam, Epic, GOG, Ubisoft, then the Uninstall-key stores; each install
// folder once (the first store wins); with this launcher's play time added,
// uninstall commands set, and sorted by lower-cased name (stable). Never
// fails: what cannot be read adds nothing. Blocking; runs on the caller's
// thread.
std::vector<StoreGame> scan_store_games();

}  // namespace orbel
