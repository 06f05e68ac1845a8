#pragma once
// How an archive reader puts an entry's bytes on disk: through one 1 MiB
// buffer that goes out whole (so every write but the last lands at a
// page-aligned offset, in few system calls), with the SHA-256 computed on
// the way. The digest is noted for placement (staged_digest.hpp), which then
// moves the file instead of copying and hashing it again.
//
//   EntryWriter w;                      // one per reader, reused per entry
//   w.open(target);                     // creates or truncates, no links
//   while (...) { auto room = w.room(); n = decode(*room); w.commit(n); }
//   w.finish();                         // last bytes, close, digest noted
//
// A failure leaves the partial file; the caller decides what becomes of it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>

#include "orbel/base/hash.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/install/staged_digest.hpp"

namespace orbel::archive {

class EntryWriter {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

  EntryWriter();
  ~EntryWriter();
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;

  // Creates (or truncates) `target` with mode 0644, never through a link.
  std::expected<void, std::error_code> open(const std::filesystem::path& target);

  // Free room at the end of the buffer, never empty: a full buffer is
  // written out first. Fill a prefix of it, then commit that many bytes.
  std::expected<std::span<std::uint8_t>, std::error_code> room();
  void commit(std::size_t n);

  // Copies `bytes` in (for readers that hand out their own buffers).
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes);

  // Writes what is buffered, closes the file and notes its digest.
  std::expected<FileDigest, std::error_code> finish();

  // Closes the file without noting anything (after a failure).
  void abandon();

 private:
  std::expected<void, std::error_code> flush();

  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
  UniqueFd fd_;
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
  std::unique_ptr<Sha256> hash_;
};

}  // namespace orbel::archive
