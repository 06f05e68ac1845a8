#pragma once
// What the three format branches share: the work folder they fill and the
// way an entry reaches the disk.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>

#include "orbel/core/error.hpp"
#include "orbel/install/archive/entry_writer.hpp"

namespace orbel::archive {

struct Staging {
  std::filesystem::path work;
  // Set when a write failed for want of space: the half-filled folder must go.
  bool out_of_space = false;
  // Every entry goes to disk through this one writer and its buffer.
  std::unique_ptr<EntryWriter> writer = std::make_unique<EntryWriter>();
};

// Creates a folder below the work folder with its parents (io_error on failure).
std::expected<void, CommandError> make_dirs(const std::filesystem::path& dir);

// Up to out.size() bytes of an entry's data; 0 at its end.
using EntryRead = std::function<std::expected<std::size_t, CommandError>(std::span<std::uint8_t> out)>;

// Creates (or truncates) `target`, never through a link, and queues the
// entry's data to the staging's writer (written and hashed behind the
// caller; drain the writer before the files are used).
std::expected<void, CommandError> write_entry_file(Staging& staging, const std::filesystem::path& target,
                                                   const EntryRead& read);

std::expected<void, CommandError> extract_zip(const std::filesystem::path& archive, Staging& staging);
std::expected<void, CommandError> extract_7z(const std::filesystem::path& archive, Staging& staging);
std::expected<void, CommandError> extract_rar(const std::filesystem::path& archive, Staging& staging);

// `io_error` for a write failure, noting a full disk.
CommandError write_error(Staging& staging, const std::error_code& ec);

// `io` with "Erreur de fichier : " and a reader's own text.
CommandError io_error_text(std::string_view text);

}  // namespace orbel::archive
