#pragma once
// Archives that are not placed in a game folder go to the user's Downloads
// folder; the small file functions here also serve the layout and placement.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "orbel/core/app_state.hpp"
#include "orbel/core/error.hpp"
#include "orbel/install/installed.hpp"

namespace orbel {

// <Downloads>/"Orbel Launcher" (the data folder when the Downloads folder
// cannot be had), created with its parents; never fails.
std::filesystem::path downloads_dir();

// Keeps letters and digits in the Unicode sense, " ", "-", "_" and "."; every
// other character becomes "_". Spaces at both ends go; at most 80 characters.
std::string sanitize_file_name(std::string_view text);

// The path itself, else "stem (2).ext", "stem (3).ext" ... : the first that
// names nothing on disk (a dangling link counts as something).
std::filesystem::path unique_file_path(const std::filesystem::path& path);

struct HashedCopy {
  std::string sha256;  // 64 lower-case hex digits
  std::uint64_t size = 0;
};

// Copies and hashes in one pass through a 256 KiB buffer. The destination is
// created or truncated; after a failure it keeps what was written so far.
std::expected<HashedCopy, CommandError> copy_file_hashed(const std::filesystem::path& from,
                                                         const std::filesystem::path& to);

// The saved file's extension: `format` when it is 1 to 6 ASCII letters or
// digits and not a program or script extension, else "zip".
std::string downloads_extension(std::string_view format);

// Saves the cached archive as "<title> v<version>.<ext>" in downloads_dir and
// records the project with mode "download"; reveals the file afterwards.
// `cache_file` is the cache's own name for the archive when `archive` is
// another way to read it (the checked, open file): `clean_cache` deletes it.
std::expected<Installed, CommandError> save_to_downloads(App& app, Installed record,
                                                         const std::filesystem::path& archive, std::string_view format,
                                                         std::string_view reason,
                                                         const std::filesystem::path& cache_file = {});

// The same on the blocking pool; waits for it. A task that fails gives
// `internal`.
std::expected<Installed, CommandError> spawn_save_to_downloads(App& app, Installed record,
                                                               std::filesystem::path archive, std::string format,
                                                               std::string reason);

}  // namespace orbel
