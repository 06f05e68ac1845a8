/*
 * Keeps a process-wide, mutex-guarded memory of digests for staged files, keyed by lexically
 * normalised path. Each digest is stored with the file's stat identity: device, inode, size, mtime
 * and ctime. remember_staged_digest records an entry only when the open file's size equals the
 * digest's size. staged_digest hands a digest back only while the path is still a regular file
 * with an unchanged identity. forget_staged_digests drops every entry at or under a folder.
 */
#include "orbel/install/staged_digest.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>

namespace orbel {
namespace fs = std::filesystem;
namespace {

// Two identities are equal only when every field matches, including the nanoseconds of both
// timestamps. Rewriting the file in place, or replacing it, therefore makes the stored digest
// stale.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  static Identity of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
  bool operator==(const Identity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

struct Noted {
  Identity identity;
  FileDigest digest;
};

struct Registry {
  std::mutex mu;
  std::map<fs::path, Noted> files;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void remember_staged_digest(const fs::path& path, int fd, FileDigest digest) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != digest.size) return;
  auto& r = registry();
  std::lock_guard g(r.mu);
  r.files.insert_or_assign(path.lexically_normal(), Noted{Identity::of(st), std::move(digest)});
}

std::optional<FileDigest> staged_digest(const fs::path& path) {
  const fs::path key = path.lexically_normal();
  // The entry is copied out under the lock so that the stat call runs without holding the mutex.
  Noted noted;
  {
    auto& r = registry();
    std::lock_guard g(r.mu);
    auto it = r.files.find(key);
    if (it == r.files.end()) return std::nullopt;
    noted = it->second;
  }
  struct stat st {};
  // lstat does not follow links, so a symlink now sitting at the path is rejected rather than
  // checked through.
  if (::lstat(key.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(Identity::of(st) == noted.identity))
    return std::nullopt;
  return std::move(noted.digest);
}

void forget_staged_digests(const fs::path& folder) {
  const fs::path base = folder.lexically_normal();
  std::string prefix = base.native();
  // The added slash keeps "/a/b" from removing "/a/bc/x". The match is purely lexical, so a
  // different spelling of the same folder is not matched.
  if (!prefix.ends_with('/')) prefix += '/';
  auto& r = registry();
  std::lock_guard g(r.mu);
  std::erase_if(r.files,
                [&](const auto& item) { return item.first == base || item.first.native().starts_with(prefix); });
}

}  // namespace orbel
