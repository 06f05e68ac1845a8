/*
 * Opens the archive file read-only, hands the open descriptor to a byte source, and walks the 7z
 * archive through that source with the caller's visitor. An open failure comes back as the error's
 * text.
 */
#include "orbel/install/archive/sevenz.hpp"

#include <fcntl.h>

#include "orbel/base/files.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/install/archive/sevenz_reader.hpp"

namespace orbel::archive {

std::expected<void, std::string> walk_7z(const std::filesystem::path& path, const SevenZipVisitor& visit) {
  auto fd = open_fd(path, O_RDONLY);
  if (!fd) return std::unexpected(describe_error(fd.error()));
  // release() takes the descriptor out of its guard, so the guard does not close it when fd goes
  // out of scope here.
  const auto source = zip_source_fd(fd->release());
  return walk_7z_source(*source, visit);
}

}  // namespace orbel::archive
