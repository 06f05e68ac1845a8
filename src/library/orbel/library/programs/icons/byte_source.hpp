#pragma once
// Bytes of a file read where they are needed: an executable of a few hundred
// megabytes gives its icon from a few reads of its headers, its resource
// directories and the icon data used. Positioned reads rather than a memory
// map, which a file truncated under it would turn into SIGBUS.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orbel/base/unique_fd.hpp"

namespace orbel::icons {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly `length` bytes from `offset`; none when the source ends first or
  // cannot be read.
  virtual std::optional<std::string> read(std::uint64_t offset, std::size_t length) const = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::optional<std::string> read(std::uint64_t offset, std::size_t length) const override;

 private:
  std::string_view bytes_;
};

class FileSource final : public ByteSource {
 public:
  // A regular file, its size taken from the open file; none when it cannot
  // be opened.
  static std::optional<FileSource> open(const std::filesystem::path& path);
  std::uint64_t size() const override { return size_; }
  std::optional<std::string> read(std::uint64_t offset, std::size_t length) const override;
  // A read failed inside the file's size (an I/O error, or the file
  // shrank): what was read tells nothing about the file.
  bool failed() const { return failed_; }

 private:
  FileSource(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  UniqueFd fd_;
  std::uint64_t size_ = 0;
  mutable bool failed_ = false;
};

}  // namespace orbel::icons
