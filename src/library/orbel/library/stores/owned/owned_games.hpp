#pragma once
// Games owned on Steam or the Epic Games store but not installed, read from
// what the two launchers keep on the PC (no server is asked): Steam's
// application-information cache with its users' local configurations, and
// the Epic launcher's catalogue cache.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "orbel/base/json.hpp"
#include "orbel/library/stores/store_game.hpp"

namespace orbel {

// The owned games as the page gets them, each {cover, header, id,
// install_url, name, store} in that key order: Steam's (ascending app id),
// then Epic's (catalogue order), sorted stably by lower-cased name. Sets the
// installed Steam games' `workshop` flags from the same information, and
// refills the install-URL list. Never fails: what cannot be read only
// contributes nothing.
std::vector<Json> scan_owned_games(std::vector<StoreGame>& installed, const std::vector<std::string>& epic_dirs);

// (owned game id, install URL) of the last scan, in its order; what
// store_install looks an id up in.
using InstallUrls = std::vector<std::pair<std::string, std::string>>;

// The list under its mutex, held as long as this lives: one lookup or one
// replacement, never across a scan.
class InstallUrlsLock {
 public:
  InstallUrls& urls() { return *urls_; }

 private:
  friend InstallUrlsLock lock_install_urls();
  InstallUrlsLock(std::mutex& mu, InstallUrls& urls) : lock_(mu), urls_(&urls) {}
  std::unique_lock<std::mutex> lock_;
  InstallUrls* urls_;
};

InstallUrlsLock lock_install_urls();

}  // namespace orbel
