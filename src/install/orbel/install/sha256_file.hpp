#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "orbel/core/error.hpp"

namespace orbel {

// The file's SHA-256 as 64 lower-case hexadecimal digits, read through one
// 1 MiB buffer; `access_denied` or `io` when it cannot be opened or read.
std::expected<std::string, CommandError> sha256_file(const std::filesystem::path& path);

// The same for an open file, read from its start whatever its offset (the
// offset is left alone).
std::expected<std::string, CommandError> sha256_fd(int fd);

}  // namespace orbel
