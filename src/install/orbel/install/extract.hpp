#pragma once
// The extraction step of an install: the downloaded archive (ZIP, 7z or RAR,
// told apart by its first bytes) is unpacked into <data dir>/staging/<code>,
// every entry path checked, then handed to the layout step; afterwards the
// work folder goes and the cached archive is kept or deleted.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "orbel/core/error.hpp"

namespace orbel {

// Progress of the install as the step reports it: (phase, done, total).
// The install pipeline turns it into "orbel://progress" events.
using ExtractProgress = std::function<void(std::string_view phase, std::uint64_t done, std::uint64_t total)>;

enum class ArchiveFormat { Zip, SevenZip, Rar };

// By the first bytes of the file (up to 6 are looked at).
std::optional<ArchiveFormat> detect_archive_format(std::string_view first_bytes);

// The safe relative path for an entry name, or none when the name could leave
// the work folder (absolute, "..", ":", nothing left) or holds a control
// character.
std::optional<std::filesystem::path> check_entry_path(std::string_view name);

// `unsafe_archive` for a refused entry name.
CommandError unsafe_entry_error(std::string_view name);

// Empties and recreates <data dir>/staging/<code>, reports the "extract"
// phase and unpacks the archive there. Returns the work folder. On failure
// the entries already written stay, except after running out of disk space,
// which removes the work folder.
std::expected<std::filesystem::path, CommandError> extract_to_staging(std::string_view code,
                                                                      const std::filesystem::path& archive,
                                                                      std::string_view format,
                                                                      const ExtractProgress& progress);

// Removes a work folder with all it holds; failures are ignored.
void remove_work_folder(const std::filesystem::path& work);

// Gives the memory an extraction has freed back to the system, which the C
// library would otherwise keep in its arenas: the launcher's resident size
// comes back down after each install.
void release_freed_memory();

// Whether the cached archive goes once the step has its result: after a
// success when `clean_cache` is on, and after failures that say the archive
// itself can never install.
bool should_delete_cached_archive(const CommandError* failure, bool clean_cache);

// What the rest of the install plugs into the step.
template <class Record>
struct ExtractSteps {
  // The layout step, given the record and the work folder.
  std::function<std::expected<Record, CommandError>(Record, const std::filesystem::path&)> install_extracted;
  // Saving to Downloads instead, given the record as handed in and the reason.
  std::function<std::expected<Record, CommandError>(Record, std::string reason)> save_to_downloads;
  // The current `clean_cache` setting; read only after a success.
  std::function<bool()> clean_cache;
  // The cache's own name for the archive when the step reads it another way
  // (the checked, open file): that is what clean-up deletes.
  std::filesystem::path cache_file;
};

// The whole step for the record of one install (its `code` names the work
// folder).
template <class Record>
std::expected<Record, CommandError> extract_archive(Record record, const std::filesystem::path& archive,
                                                    std::string_view format, const ExtractSteps<Record>& steps,
                                                    const ExtractProgress& progress) {
  auto result = [&]() -> std::expected<Record, CommandError> {
    auto work = extract_to_staging(record.code, archive, format, progress);
    if (!work) return std::unexpected(std::move(work.error()));
    Record kept = record;
    auto placed = steps.install_extracted(std::move(record), *work);
    remove_work_folder(*work);
    if (!placed && placed.error().code == err::fallback_download)
      return steps.save_to_downloads(std::move(kept), placed.error().message);
    return placed;
  }();
  const bool clean = result.has_value() && steps.clean_cache && steps.clean_cache();
  if (should_delete_cached_archive(result ? nullptr : &result.error(), clean)) {
    std::error_code ignored;
    std::filesystem::remove(steps.cache_file.empty() ? archive : steps.cache_file, ignored);
  }
  release_freed_memory();
  return result;
}

}  // namespace orbel
