#pragma once
// The archive of one project version, fetched into the data folder's "cache":
// resumed after an interruption, reported to the page, checked by SHA-256.
// The archive never grows past the size the web API declared for it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orbel/base/unique_fd.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/error.hpp"
#include "orbel/web/http.hpp"

namespace orbel {

// Below 1 KiB a second on average for a minute the transfer ends with
// `network` (the partial file stays for the next attempt), so a silent
// server, or one that drips a byte at a time, never keeps the install lock.
inline constexpr SpeedFloor kDownloadSpeedFloor{1024, std::chrono::seconds(60)};

// The most of a refusal's body that is read (its JSON message is short).
inline constexpr std::size_t kMaxRefusalBody = 16 * 1024;

// "{code}_{version}.bin" in the cache folder, and its ".part" while it grows.
std::filesystem::path cached_archive_path(std::string_view code, std::int64_t version_id);
std::filesystem::path partial_archive_path(std::string_view code, std::int64_t version_id);

// What a cancelled install answers (`cancelled`).
CommandError cancelled_error();

// The archive as it was checked: the cache file's name, and the open file
// whose bytes were hashed. Whatever is renamed over the name afterwards, the
// readers open `read_path()`, which is that same file.
struct CheckedArchive {
  std::filesystem::path path;            // in the cache: what clean-up deletes
  std::shared_ptr<const UniqueFd> file;  // the hashed file, open for reading
  // "/proc/self/fd/N": opening it opens the hashed file itself.
  std::filesystem::path read_path() const;
};

// Downloads (or reuses) the archive and gives the checked file.
std::expected<CheckedArchive, CommandError> download_checked_archive(App& app, const ApiClient& api,
                                                                     std::string_view code,
                                                                     const std::shared_ptr<std::atomic<bool>>& cancel,
                                                                     std::int64_t version_id, std::uint64_t size,
                                                                     const std::optional<std::string>& expected_sha256);

// The same, giving only the path of the checked file.
// `size` is the version's size when the web API gives one (else 0);
// `expected_sha256` the version's hash in hex, when known.
std::expected<std::filesystem::path, CommandError> download_archive(App& app, const ApiClient& api,
                                                                    std::string_view code,
                                                                    const std::shared_ptr<std::atomic<bool>>& cancel,
                                                                    std::int64_t version_id, std::uint64_t size,
                                                                    const std::optional<std::string>& expected_sha256);

// The SHA-256 of a whole cache file from its start (what a download, hashed
// as it arrives, comes to).
std::expected<std::string, CommandError> hash_download(int fd);

}  // namespace orbel
