#pragma once
// Fortnite's content cache as the store scan needs it for Fortnite's cover:
// its pictures folder and the entries whose address classifies as art. The
// creator tools read and classify the cache, and this layer cannot call
// them: the function is replaceable, its default finds no cache, and the
// wiring unit above both layers installs the creator's reader.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orbel::covers {

struct FortniteArt {
  std::string file;         // a name in the pictures folder
  std::string url;          // where the game downloaded it from
  std::string last_access;  // the cache's time stamp, as written
};

struct FortniteArtCache {
  std::filesystem::path files_dir;
  std::vector<FortniteArt> art;  // in the cache's order
};

using FortniteArtFn = std::function<std::optional<FortniteArtCache>()>;

// None when there is no cache folder.
std::optional<FortniteArtCache> read_fortnite_art();
// An empty function puts the default back.
void set_read_fortnite_art(FortniteArtFn fn);

}  // namespace orbel::covers
