#pragma once
// Small file services shared by every subsystem.

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

namespace orbel {

namespace fs = std::filesystem;

// The sibling that write_atomic writes first: the file name's extension
// replaced by "tmp" ("settings.json" -> "settings.tmp", "state" -> "state.tmp",
// ".cache" -> ".cache.tmp").
fs::path atomic_temp_path(const fs::path& target);

// Writes `bytes` to the temporary sibling, flushes it to disk and renames it
// over `target`. Writers of one temporary path inside this process take turns,
// so two saves of one file can never rename a torn file into place.
std::expected<void, std::error_code> write_atomic(const fs::path& target, std::string_view bytes);

// The same through a temporary of this write's own: a hidden sibling
// ".<name>.<random>.tmp" created with O_EXCL, so that it never meets another
// file of the folder ("a.tmp") nor a concurrent write of a sibling ("a.jpg"
// and "a.png" would share "a.tmp"). The temporary is removed on failure.
// For folders that other programs own, and for files served under their
// final name (a torn one would be served for ever).
std::expected<void, std::error_code> write_atomic_unique(const fs::path& target, std::string_view bytes);

// Creates the folder and every missing parent.
std::expected<void, std::error_code> create_dir_owned(const fs::path& dir);

// Reads a whole file.
std::expected<std::string, std::error_code> read_file(const fs::path& path);

// One process-wide lock per state file, held around each load-modify-save so
// that concurrent commands lose no update. Keyed by the path's lexical form.
std::mutex& state_file_lock(const fs::path& path);

// Turns an error code into the platform's usual text plus " (os error N)".
std::string describe_error(const std::error_code& ec);

}  // namespace orbel
