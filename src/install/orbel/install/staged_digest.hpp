#pragma once
// The SHA-256 of each file as extraction wrote it, kept so that placement
// can move the file into place without reading it again. A digest is given
// back only while the file is the very one that was hashed (same device,
// inode, size, modification and change times): anything that touched it
// since makes placement hash it afresh.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orbel {

struct FileDigest {
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t size = 0;
};

// Notes the digest of the file open as `fd` at `path` (after its last write).
void remember_staged_digest(const std::filesystem::path& path, int fd, FileDigest digest);

// The digest noted for `path`, when the file there is still the one hashed.
std::optional<FileDigest> staged_digest(const std::filesystem::path& path);

// Drops what is noted for files below `folder` (the folder is going).
void forget_staged_digests(const std::filesystem::path& folder);

}  // namespace orbel
