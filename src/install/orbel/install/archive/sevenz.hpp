#pragma once
// The 7z reader (sevenz_reader.hpp) on a file. Entries come with a reader of
// their data; writing them is left to the caller.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace orbel::archive {

struct SevenZipEntry {
  std::string name;  // UTF-8, as the archive gives it
  bool is_dir = false;
  bool is_link = false;  // symbolic or hard link
};

class SevenZipData {
 public:
  virtual ~SevenZipData() = default;
  // Up to out.size() bytes; 0 at the end of the entry; the reader's text on failure.
  virtual std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) = 0;
};

enum class WalkAnswer { Continue, Stop };

using SevenZipVisitor = std::function<WalkAnswer(const SevenZipEntry&, SevenZipData&)>;

// Opens the archive without a password and walks its entries in order. A
// failure to open or to walk gives the reader's description.
std::expected<void, std::string> walk_7z(const std::filesystem::path& archive, const SevenZipVisitor& visit);

}  // namespace orbel::archive
