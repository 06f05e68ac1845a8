#include "orbel/install/archive/sevenz.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>

#include <memory>

#include "orbel/base/files.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/install/archive/sevenz_reader.hpp"
#include "orbel/install/archive/utf8_locale.hpp"

namespace orbel::archive {
namespace {

std::string reader_text(struct archive* a, const char* fallback) {
  const char* text = ::archive_error_string(a);
  return text != nullptr && *text != '\0' ? std::string(text) : std::string(fallback);
}

class Data final : public SevenZipData {
 public:
  explicit Data(struct archive* a) : a_(a) {}
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    const la_ssize_t n = ::archive_read_data(a_, out.data(), out.size());
    if (n < 0) return std::unexpected(reader_text(a_, "données illisibles"));
    return static_cast<std::size_t>(n);
  }

 private:
  struct archive* a_;
};

}  // namespace

std::expected<void, std::string> walk_7z(const std::filesystem::path& path, const SevenZipVisitor& visit) {
  {
    auto fd = open_fd(path, O_RDONLY);
    if (!fd) return std::unexpected(describe_error(fd.error()));
    const auto source = zip_source_fd(fd->release());
    auto own = walk_7z_own(*source, visit);
    if (!own) return std::unexpected(std::move(own.error()));
    if (*own == OwnWalk::Done) return {};
  }
  // Coders we leave to libarchive: PPMd, BCJ2, Deflate, encryption...
  return walk_7z_libarchive(path, visit);
}

std::expected<void, std::string> walk_7z_libarchive(const std::filesystem::path& path, const SevenZipVisitor& visit) {
  ScopedUtf8Locale utf8;
  std::unique_ptr<struct archive, int (*)(struct archive*)> a(::archive_read_new(), ::archive_read_free);
  if (!a) return std::unexpected(std::string("mémoire insuffisante"));
  // The 7z format reader alone: no other format, no outer filter.
  if (::archive_read_support_format_7zip(a.get()) != ARCHIVE_OK)
    return std::unexpected(reader_text(a.get(), "lecteur 7z indisponible"));
  if (::archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return std::unexpected(reader_text(a.get(), "ouverture impossible"));

  for (;;) {
    struct archive_entry* e = nullptr;
    const int rc = ::archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return std::unexpected(reader_text(a.get(), "en-tête illisible"));
    SevenZipEntry entry;
    const char* name = ::archive_entry_pathname_utf8(e);
    if (name == nullptr) name = ::archive_entry_pathname(e);
    entry.name = name != nullptr ? name : "";
    // No password is ever given: an encrypted entry cannot be unpacked.
    if (::archive_entry_is_data_encrypted(e) != 0 || ::archive_entry_is_metadata_encrypted(e) != 0)
      return std::unexpected("entrée chiffrée non prise en charge (" + entry.name + ")");
    const auto type = ::archive_entry_filetype(e);
    entry.is_dir = type == AE_IFDIR;
    entry.is_link = type == AE_IFLNK || ::archive_entry_hardlink(e) != nullptr || ::archive_entry_symlink(e) != nullptr;
    Data data(a.get());
    if (visit(entry, data) == WalkAnswer::Stop) break;
  }
  return {};
}

}  // namespace orbel::archive
