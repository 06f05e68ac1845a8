#pragma once
// Folder listings remembered for the length of a scan. A Windows name that is
// not on the disk as written is matched against its folder's entries without
// regard to letter case; a scan that looks up thousands of paths, most of
// them gone, in a few shared folders (Program Files, Windows\Installer)
// would otherwise list the same folder again for each.
//
//   ListingScope listings;  // for the whole scan
//   ... native_path(...) ...

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbel::platform {

class FolderListings;

// While a scope is open on a thread, the lookups made on that thread list
// each folder once and remember the listing. Scopes nest: an inner one shares
// the memory of the one already open. The memory goes with the outermost
// scope, so nothing outlives the scan: a file created afterwards is seen by
// the next lookup. Another thread sees none of it (a command running beside
// the scan lists afresh), unless a worker of the scan opens
// `ListingScope(scope.shared())`.
class ListingScope {
 public:
  ListingScope();
  explicit ListingScope(std::shared_ptr<FolderListings> shared);
  ~ListingScope();
  ListingScope(const ListingScope&) = delete;
  ListingScope& operator=(const ListingScope&) = delete;

  std::shared_ptr<FolderListings> shared() const { return listings_; }

 private:
  std::shared_ptr<FolderListings> listings_;
  std::shared_ptr<FolderListings> previous_;
};

// The name under which `name` stands in `folder`: itself when an entry has
// that exact name, else the first entry, in the order the file system lists
// them, whose name equals it without regard to ASCII letter case; none when
// no entry does or the folder cannot be listed. Within a scope a folder is
// listed at most once, and once listed it answers every later lookup there
// (exact names too) without another look at the disk.
std::optional<std::string> folder_entry(const std::filesystem::path& folder, std::string_view name);

// Folder listings taken by folder_entry since the process started
// (tests count them).
std::uint64_t folder_listings_taken();

}  // namespace orbel::platform
