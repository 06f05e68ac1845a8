/*
 * Unpacks a downloaded archive into a per-code staging folder under the data directory. The format
 * is chosen from the file's first bytes, not from its declared format. Each reader (ZIP, 7z, RAR)
 * checks every entry name with check_entry_path and writes through write_entry_file into the
 * staging writer. The writer runs behind the readers, so unpack drains it before reporting
 * success, and an out-of-space failure removes the work folder. extract_to_staging then trims the
 * heap, and should_delete_cached_archive decides afterwards whether the cached archive is kept.
 */
#include "orbel/install/extract.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "orbel/base/files.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/install/archive/sevenz.hpp"
#include "orbel/install/archive/staging.hpp"
#include "orbel/install/archive/zip_reader.hpp"
#include "orbel/install/staged_digest.hpp"

namespace orbel {
namespace fs = std::filesystem;

namespace {

// Disk full or quota exceeded; write_error uses this to mark the staging so the work folder is
// dropped.
bool is_out_of_space(int e) { return e == ENOSPC || e == EDQUOT; }

// C0 controls, DEL, and C1 controls in their UTF-8 form.
bool has_control_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // C1 controls U+0080 to U+009F encode as 0xC2 followed by 0x80 to 0x9F; for example U+0085 is
    // C2 85.
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

// Looks only at leading signature bytes: "PK" for ZIP, a fixed six-byte signature for 7z, and
// "Rar!" for RAR; input shorter than a signature simply fails that test.
std::optional<ArchiveFormat> detect_archive_format(std::string_view b) {
  if (b.size() >= 2 && b[0] == 'P' && b[1] == 'K') return ArchiveFormat::Zip;
  if (b.size() >= 6 && b.substr(0, 6) == std::string_view("7z\xBC\xAF\x27\x1C", 6)) return ArchiveFormat::SevenZip;
  if (b.size() >= 4 && b.substr(0, 4) == "Rar!") return ArchiveFormat::Rar;
  return std::nullopt;
}

// Builds a relative path inside the staging folder or refuses the name. Backslashes count as
// separators, and a leading slash, any colon or any ".." part is refused. Empty and "." parts are
// dropped. Example: "a\.\b//c.txt" gives a/b/c.txt, while "x/../y" and "./" give nothing.
std::optional<fs::path> check_entry_path(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '\\') c = '/';
  if (s.starts_with('/') || s.find(':') != std::string::npos) return std::nullopt;
  // A line feed in a name would travel on into file lists and FTP commands.
  if (has_control_character(s)) return std::nullopt;
  fs::path out;
  bool any = false;
  std::size_t at = 0;
  // The bound is <= so a name ending in '/' still yields a final empty part, which is skipped; the
  // loop ends once at passes the end.
  while (at <= s.size()) {
    std::size_t slash = s.find('/', at);
    if (slash == std::string::npos) slash = s.size();
    const std::string_view part(s.data() + at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    out /= std::string(part);
    any = true;
  }
  if (!any) return std::nullopt;
  return out;
}

CommandError unsafe_entry_error(std::string_view name) {
  return command_error_owned(err::unsafe_archive,
                             fmt::format("L'archive contient un chemin dangereux ({}) : installation refusée.", name));
}

// Asks the C library to hand freed heap memory back to the system.
void release_freed_memory() { ::malloc_trim(0); }

// Forgets the folder's staged digests before deleting it; removal errors are ignored.
void remove_work_folder(const fs::path& work) {
  forget_staged_digests(work);
  std::error_code ignored;
  fs::remove_all(work, ignored);
}

// On success the archive is deleted only if clean_cache is set. On failure it is deleted, whatever
// the setting, only for the listed errors about the archive's content; other failures, such as
// I/O, keep it.
bool should_delete_cached_archive(const CommandError* failure, bool clean_cache) {
  if (failure == nullptr) return clean_cache;
  const std::string& c = failure->code;
  return c == "bad_archive" || c == "unsafe_archive" || c == "blocked_files" || c == "empty_archive" ||
         c == "no_resource";
}

namespace {

std::expected<fs::path, CommandError> unpack(std::string_view code, const fs::path& archive, std::string_view format,
                                             const ExtractProgress& progress) {
  archive::Staging staging{data_subdir("staging") / std::string(code)};
  // Leftovers of an earlier attempt go first.
  remove_work_folder(staging.work);
  if (auto made = create_dir_owned(staging.work); !made) return std::unexpected(io_error(made.error()));

  if (progress) progress("extract", 0, 0);

  // Six bytes cover the longest signature; a shorter file reads fewer, and an empty one matches no
  // format and gives unsupported_format. The descriptor closes at the end of this block, before
  // the extractor opens the file again.
  char head[6];
  ssize_t got = -1;
  {
    auto fd = open_fd(archive, O_RDONLY);
    if (!fd) return std::unexpected(io_error(fd.error()));
    do got = ::read(fd->get(), head, sizeof head);
    while (got < 0 && errno == EINTR);
    if (got < 0) return std::unexpected(io_error(errno_code()));
  }
  const auto kind = detect_archive_format(std::string_view(head, static_cast<std::size_t>(got)));
  if (!kind)
    return std::unexpected(
        command_error_owned(err::unsupported_format, fmt::format("Format d'archive non reconnu ({}).", format)));

  std::expected<void, CommandError> done;
  switch (*kind) {
    case ArchiveFormat::Zip: done = archive::extract_zip(archive, staging); break;
    case ArchiveFormat::SevenZip: done = archive::extract_7z(archive, staging); break;
    case ArchiveFormat::Rar: done = archive::extract_rar(archive, staging); break;
  }
  // The writer works behind the readers: every file is whole (and its
  // digest noted) only once it is drained.
  if (auto drained = staging.writer->drain(); !drained) {
    const CommandError late = archive::write_error(staging, drained.error());
    // A drain failure only replaces success, so an extractor's earlier error stays the one
    // reported.
    if (done) done = std::unexpected(late);
  }
  if (!done) {
    // Only running out of space drops the partial extraction; other failures leave the work
    // folder, which the next unpack clears first.
    if (staging.out_of_space) remove_work_folder(staging.work);
    return std::unexpected(std::move(done.error()));
  }
  return staging.work;
}

}  // namespace

std::expected<fs::path, CommandError> extract_to_staging(std::string_view code, const fs::path& archive,
                                                         std::string_view format, const ExtractProgress& progress) {
  auto done = unpack(code, archive, format, progress);
  // The decoders' buffers, the pipeline's chunks and the writer's are freed by now.
  release_freed_memory();
  return done;
}

namespace archive {

CommandError io_error_text(std::string_view text) {
  return command_error_owned(err::io, fmt::format("Erreur de fichier : {}", text));
}

std::expected<void, CommandError> make_dirs(const fs::path& dir) {
  if (auto made = create_dir_owned(dir); !made) return std::unexpected(io_error(made.error()));
  return {};
}

// Every writer failure passes through here, so ENOSPC or EDQUOT sets out_of_space for unpack.
CommandError write_error(Staging& staging, const std::error_code& ec) {
  if (is_out_of_space(ec.value())) staging.out_of_space = true;
  return io_error(ec);
}

// Drives the writer: room gives a buffer, read fills part of it and returns the count, commit
// keeps those bytes, and a count of zero ends the entry before finish. A failed room or read
// abandons the open file; a read error is returned as is rather than through write_error, since it
// is no disk failure.
std::expected<void, CommandError> write_entry_file(Staging& staging, const fs::path& target, const EntryRead& read) {
  EntryWriter& writer = *staging.writer;
  if (auto opened = writer.open(target); !opened) return std::unexpected(write_error(staging, opened.error()));
  for (;;) {
    auto room = writer.room();
    if (!room) {
      writer.abandon();
      return std::unexpected(write_error(staging, room.error()));
    }
    auto n = read(*room);
    if (!n) {
      writer.abandon();
      return std::unexpected(std::move(n.error()));
    }
    if (*n == 0) break;
    writer.commit(*n);
  }
  if (auto done = writer.finish(); !done) return std::unexpected(write_error(staging, done.error()));
  return {};
}

std::expected<void, CommandError> extract_zip(const fs::path& path, Staging& staging) {
  auto fd = open_fd(path, O_RDONLY);
  if (!fd) return std::unexpected(io_error(fd.error()));
  // release hands the descriptor to the ZIP source, so fd no longer closes it.
  auto zip = ZipArchive::open(zip_source_fd(fd->release()));
  auto unreadable = [](std::string_view why) {
    return command_error_owned(err::bad_archive, fmt::format("Archive ZIP illisible : {}", why));
  };
  if (!zip) return std::unexpected(unreadable(zip.error()));
  // The first failing entry ends the extraction; files already written stay in the work folder.
  for (std::size_t i = 0; i < zip->size(); ++i) {
    auto reader = zip->open_entry(i);
    if (!reader) return std::unexpected(unreadable(reader.error()));
    const ZipEntry& entry = zip->info(i);
    const auto rel = check_entry_path(entry.name);
    // A link is never created: it could carry later writes out of the folder.
    if (!rel || entry.is_symlink()) return std::unexpected(unsafe_entry_error(entry.name));
    const fs::path target = staging.work / *rel;
    // Directory entries only create their folder; file entries create their parent first, since an
    // archive need not list its directories.
    if (entry.is_dir()) {
      if (auto made = make_dirs(target); !made) return made;
      continue;
    }
    if (auto made = make_dirs(target.parent_path()); !made) return made;
    auto& data = **reader;
    auto copied = write_entry_file(staging, target,
                                   [&](std::span<std::uint8_t> out) -> std::expected<std::size_t, CommandError> {
                                     auto n = data.read(out);
                                     if (!n) return std::unexpected(io_error(n.error()));
                                     return *n;
                                   });
    if (!copied) return copied;
  }
  return {};
}

std::expected<void, CommandError> extract_7z(const fs::path& path, Staging& staging) {
  // walk_7z reports only its own failure, so the first entry failure is kept here, and the
  // callback returns Stop to end the walk.
  std::optional<CommandError> slot;
  // The callback of the walk: writes one entry, keeps the first failure.
  auto extract_7z_entry = [&](const SevenZipEntry& entry, SevenZipData& data) {
    const auto rel = check_entry_path(entry.name);
    if (!rel || entry.is_link) {
      slot = unsafe_entry_error(entry.name);
      return WalkAnswer::Stop;
    }
    const fs::path target = staging.work / *rel;
    std::expected<void, CommandError> done;
    if (entry.is_dir) {
      done = make_dirs(target);
    } else {
      done = make_dirs(target.parent_path());
      if (done) {
        done = write_entry_file(staging, target,
                                [&](std::span<std::uint8_t> out) -> std::expected<std::size_t, CommandError> {
                                  auto n = data.read(out);
                                  // 7z read errors arrive as text, hence io_error_text rather than
                                  // io_error.
                                  if (!n) return std::unexpected(io_error_text(n.error()));
                                  return *n;
                                });
      }
    }
    if (!done) {
      slot = std::move(done.error());
      return WalkAnswer::Stop;
    }
    return WalkAnswer::Continue;
  };
  auto walked = walk_7z(path, extract_7z_entry);
  // An unreadable archive is reported ahead of any entry failure kept in slot.
  if (!walked)
    return std::unexpected(
        command_error_owned(err::bad_archive, fmt::format("Archive 7z illisible : {}", walked.error())));
  if (slot) return std::unexpected(std::move(*slot));
  return {};
}

}  // namespace archive
}  // namespace orbel
