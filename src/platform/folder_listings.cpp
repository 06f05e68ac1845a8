#include "orbel/platform/folder_listings.hpp"

#include <dirent.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "orbel/base/ascii.hpp"

namespace orbel::platform {
namespace fs = std::filesystem;

namespace {

// Names remembered by one scope at most (some 100 bytes each); a folder
// listed beyond that is used for its lookup and not kept.
constexpr std::size_t kMaxRememberedNames = 256 * 1024;

std::atomic<std::uint64_t> g_listings_taken{0};

struct AsciiCiHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char c : text) {
      h ^= static_cast<unsigned char>(to_ascii_lower(c));
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
  }
};

struct AsciiCiEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return equals_ascii_ci(a, b); }
};

// One folder's entries. Of names equal but for letter case, the first listed
// is the one a lookup without case takes; the others are kept apart for a
// lookup of their exact name.
struct Listing {
  std::unordered_set<std::string, AsciiCiHash, AsciiCiEqual> first;
  std::unordered_set<std::string> others;

  std::size_t size() const { return first.size() + others.size(); }

  std::optional<std::string> find(std::string_view name) const {
    const auto hit = first.find(name);
    if (hit == first.end()) return std::nullopt;
    if (*hit != name && others.contains(std::string(name))) return std::string(name);
    return *hit;
  }
};

struct Dir {
  DIR* dir;
  explicit Dir(const fs::path& folder) : dir(::opendir(folder.c_str())) {}
  ~Dir() {
    if (dir != nullptr) ::closedir(dir);
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  // The next entry's name, "." and ".." passed over; null at the end or on an
  // error (what was read before it counts).
  const char* next() {
    if (dir == nullptr) return nullptr;
    while (const dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      return name;
    }
    return nullptr;
  }
};

std::shared_ptr<const Listing> list(const fs::path& folder) {
  g_listings_taken.fetch_add(1, std::memory_order_relaxed);
  auto listing = std::make_shared<Listing>();
  Dir dir(folder);
  while (const char* name = dir.next()) {
    if (!listing->first.emplace(name).second) listing->others.emplace(name);
  }
  return listing;
}

// Without a scope: read until the first match.
std::optional<std::string> first_match(const fs::path& folder, std::string_view name) {
  g_listings_taken.fetch_add(1, std::memory_order_relaxed);
  Dir dir(folder);
  while (const char* entry = dir.next()) {
    if (equals_ascii_ci(entry, name)) return std::string(entry);
  }
  return std::nullopt;
}

thread_local std::shared_ptr<FolderListings> t_listings;

}  // namespace

class FolderListings {
 public:
  std::shared_ptr<const Listing> remembered(const fs::path& folder) {
    std::lock_guard lock(mu_);
    const auto it = folders_.find(folder.native());
    return it == folders_.end() ? nullptr : it->second;
  }

  // Listed outside the lock; when two threads list the same folder, the
  // first kept is used by both from then on.
  std::shared_ptr<const Listing> listed(const fs::path& folder) {
    std::shared_ptr<const Listing> listing = list(folder);
    std::lock_guard lock(mu_);
    const std::size_t cost = listing->size() + 1;
    if (kept_ + cost > kMaxRememberedNames) return listing;
    const auto [it, added] = folders_.try_emplace(folder.native(), std::move(listing));
    if (added) kept_ += cost;
    return it->second;
  }

 private:
  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<const Listing>> folders_;
  std::size_t kept_ = 0;
};

ListingScope::ListingScope()
    : listings_(t_listings ? t_listings : std::make_shared<FolderListings>()), previous_(t_listings) {
  t_listings = listings_;
}

ListingScope::ListingScope(std::shared_ptr<FolderListings> shared)
    : listings_(shared ? std::move(shared) : std::make_shared<FolderListings>()), previous_(t_listings) {
  t_listings = listings_;
}

ListingScope::~ListingScope() { t_listings = std::move(previous_); }

std::optional<std::string> folder_entry(const fs::path& folder, std::string_view name) {
  FolderListings* listings = t_listings.get();
  if (listings != nullptr) {
    if (const auto listing = listings->remembered(folder)) return listing->find(name);
  }
  std::error_code ec;
  if (fs::exists(fs::symlink_status(folder / name, ec))) return std::string(name);
  if (listings != nullptr) return listings->listed(folder)->find(name);
  return first_match(folder, name);
}

std::uint64_t folder_listings_taken() { return g_listings_taken.load(std::memory_order_relaxed); }

}  // namespace orbel::platform
