// The creator tools' reader of Fortnite's content cache, handed to the
// store scan for Fortnite's cover.

#include "orbel/creator/fortnite/cache.hpp"
#include "orbel/creator/fortnite/classify.hpp"
#include "orbel/library/stores/covers/fortnite_art.hpp"

namespace orbel {
namespace {

std::optional<covers::FortniteArtCache> fortnite_art() {
  auto dir = fortnite::fortnite_cms_files_dir();
  if (!dir) return std::nullopt;
  covers::FortniteArtCache out{std::move(*dir), {}};
  for (auto& entry : fortnite::read_fortnite_download_cache()) {
    if (fortnite::classify_cms_image(entry.url).kind != fortnite::CmsImageKind::Art) continue;
    out.art.push_back({std::move(entry.file), std::move(entry.url), std::move(entry.last_access)});
  }
  return out;
}

[[maybe_unused]] const bool kInstalled = [] {
  covers::set_read_fortnite_art(&fortnite_art);
  return true;
}();

}  // namespace
}  // namespace orbel
