#pragma once
// Our ZIP reader: the central directory (with ZIP64), local headers, names
// (UTF-8 flag, Info-ZIP Unicode path, else code page 437) and entry data for
// the methods stored, deflate, Deflate64 and bzip2, CRC-32 checked at the end.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "orbel/install/archive/data_error.hpp"

namespace orbel::archive {

struct ZipEntry {
  std::string name;  // UTF-8
  std::uint16_t made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t external_attrs = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header_offset = 0;

  bool encrypted() const { return (flags & 1u) != 0; }
  // A folder: its name ends with a separator, or only its MS-DOS directory
  // attribute (the low byte of the external attributes) says so.
  bool is_dir() const { return name.ends_with('/') || name.ends_with('\\') || (external_attrs & kDosDirectory) != 0; }
  static constexpr std::uint32_t kDosDirectory = 0x10;
  // A Unix symbolic link (made on Unix, file type S_IFLNK in the high attribute bits).
  bool is_symlink() const { return (made_by >> 8) == 3 && ((external_attrs >> 16) & 0170000u) == 0120000u; }
};

// Streams one entry's data; reports DataError (or the file's own error) on
// failure, the CRC-32 and size checks coming with the last read.
class ZipEntryReader {
 public:
  virtual ~ZipEntryReader() = default;
  // Up to out.size() bytes; 0 at the end of the entry.
  virtual std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> out) = 0;
};

// Reads positioned ranges of the archive; a file descriptor or memory.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads up to buf.size() bytes at `offset`; fewer only at the end.
  virtual std::expected<std::size_t, std::error_code> read_at(std::uint64_t offset, std::span<std::uint8_t> buf) = 0;
};

std::unique_ptr<ZipSource> zip_source_fd(int fd);  // takes ownership of fd
std::unique_ptr<ZipSource> zip_source_memory(std::string bytes);

class ZipArchive {
 public:
  // Reads the central directory; the text describes what is wrong.
  static std::expected<ZipArchive, std::string> open(std::unique_ptr<ZipSource> source);

  std::size_t size() const { return entries_.size(); }
  const ZipEntry& info(std::size_t index) const { return entries_.at(index); }

  // Locates the entry's local header and data; refuses encrypted entries and
  // methods other than stored (0), deflate (8), Deflate64 (9) and bzip2 (12).
  std::expected<std::unique_ptr<ZipEntryReader>, std::string> open_entry(std::size_t index);

 private:
  std::shared_ptr<ZipSource> source_;
  std::vector<ZipEntry> entries_;
};

// Code page 437 bytes to UTF-8.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace orbel::archive
