/*
 * Reads ZIP archives from a file descriptor or from bytes in memory, and streams out the data of
 * single entries. ZipArchive::open finds the end record, switches to the ZIP64 record when a
 * locator precedes it, and parses the central directory into ZipEntry values whose names are
 * turned into UTF-8. open_entry checks the entry's local header, then builds a reader for its
 * method over a Region of the shared source. Every such reader derives from CheckedReader, which
 * tallies CRC-32 and size and checks both when the data ends. Archive-level errors are message
 * strings; read errors are error codes.
 */
#include "orbel/install/archive/zip_reader.hpp"

#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "orbel/base/endian.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/install/archive/deflate64.hpp"

namespace orbel::archive {
namespace {

// Each signature is compared with a little-endian 32-bit load at the start of a record; a mismatch
// makes open or open_entry fail with a message.
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSig = 0x07064b50;
// Fixed parts of the records: the end record holds its comment length at offset 20, a central
// header its name, extra and comment lengths at 28 to 32, and a local header its name and extra
// lengths at 26 and 28.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// Each input refill of the deflate and bzip2 readers asks the Region for at most this many bytes.
constexpr std::size_t kInputChunk = 64 * 1024;

// Holds one 16-bit code point for each byte value from 0x80 to 0xFF, looked up by cp437_to_utf8 at
// index byte minus 0x80.
constexpr std::uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

class FdSource final : public ZipSource {
 public:
  // If fstat fails, size_ stays 0, so ZipArchive::open rejects the source as too small to hold an
  // end record.
  explicit FdSource(int fd) : fd_(fd) {
    struct stat st {};
    if (::fstat(fd_.get(), &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
  }
  std::uint64_t size() const override { return size_; }
  // Loops on pread so that short reads don't end the request; EINTR is retried, other errors
  // become generic_category codes, and end of file stops early with the bytes got so far.
  std::expected<std::size_t, std::error_code> read_at(std::uint64_t offset, std::span<std::uint8_t> buf) override {
    std::size_t done = 0;
    while (done < buf.size()) {
      const ssize_t n = ::pread(fd_.get(), buf.data() + done, buf.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(std::error_code(errno, std::generic_category()));
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

 private:
  UniqueFd fd_;
  std::uint64_t size_ = 0;
};

class MemorySource final : public ZipSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::expected<std::size_t, std::error_code> read_at(std::uint64_t offset, std::span<std::uint8_t> buf) override {
    // Reading at or past the end gives 0 bytes rather than an error; otherwise it copies what is
    // left, e.g. 10 bytes, offset 8, a 4-byte buffer: 2 bytes.
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(buf.size(), bytes_.size() - offset);
    std::memcpy(buf.data(), bytes_.data() + offset, n);
    return n;
  }

 private:
  std::string bytes_;
};

// The compressed bytes of one entry, read in order.
class Region {
 public:
  // Shares ownership of the source, so a reader keeps it alive after open_entry returns; the span
  // [begin, begin + size) has been checked against the file size by open_entry.
  Region(std::shared_ptr<ZipSource> source, std::uint64_t begin, std::uint64_t size)
      : source_(std::move(source)), pos_(begin), end_(begin + size) {}
  // Never asks for bytes past end_, so a decoder can't run into the next record; 0 comes back only
  // once the whole span is used, and a source that gives 0 sooner means the file ended inside the
  // entry.
  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buf) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), end_ - pos_));
    if (want == 0) return 0;
    auto got = source_->read_at(pos_, buf.first(want));
    if (!got) return got;
    if (*got == 0) return std::unexpected(make_error_code(DataError::truncated));
    pos_ += *got;
    return *got;
  }

 private:
  std::shared_ptr<ZipSource> source_;
  std::uint64_t pos_;
  std::uint64_t end_;
};

// Turns a method's decoder into an entry reader that tallies the CRC-32 and
// the size, and checks both when the data ends.
class CheckedReader : public ZipEntryReader {
 public:
  CheckedReader(std::uint32_t crc, std::uint64_t size) : expected_crc_(crc), expected_size_(size) {}
  // Errors stick: after any failure each later call returns the same code. A 0 from produce marks
  // the end; the CRC is checked before the size, e.g. expected size 10, 9 bytes produced with the
  // right CRC, gives size_mismatch.
  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> out) final {
    if (failed_) return std::unexpected(failed_);
    // An empty buffer returns 0 without calling produce and without marking the end.
    if (done_ || out.empty()) return 0;
    auto got = produce(out);
    if (!got) {
      failed_ = got.error();
      return got;
    }
    if (*got == 0) {
      done_ = true;
      if (crc_ != expected_crc_) failed_ = make_error_code(DataError::crc_mismatch);
      else if (produced_ != expected_size_) failed_ = make_error_code(DataError::size_mismatch);
      if (failed_) return std::unexpected(failed_);
      return 0;
    }
    produced_ += *got;
    // More than the directory promised can never end well; stop early.
    if (produced_ > expected_size_) {
      failed_ = make_error_code(DataError::size_mismatch);
      return std::unexpected(failed_);
    }
    // The CRC is folded only after the size check, so it covers just the bytes within the promised
    // size; starting from 0 is what crc32_z expects.
    crc_ = static_cast<std::uint32_t>(::crc32_z(crc_, out.data(), *got));
    return *got;
  }

 protected:
  // Each method's reader writes decoded bytes into out and returns their count, 0 meaning its data
  // has ended.
  virtual std::expected<std::size_t, std::error_code> produce(std::span<std::uint8_t> out) = 0;

 private:
  std::uint32_t expected_crc_;
  std::uint64_t expected_size_;
  std::uint32_t crc_ = 0;
  std::uint64_t produced_ = 0;
  bool done_ = false;
  std::error_code failed_;
};

class StoredReader final : public CheckedReader {
 public:
  StoredReader(Region region, std::uint32_t crc, std::uint64_t size)
      : CheckedReader(crc, size), region_(std::move(region)) {}

 private:
  std::expected<std::size_t, std::error_code> produce(std::span<std::uint8_t> out) override {
    // Stored data is copied as is; the region's 0 at the end of its span becomes the end of the
    // entry.
    return region_.read(out);
  }
  Region region_;
};

class DeflateReader final : public CheckedReader {
 public:
  DeflateReader(Region region, std::uint32_t crc, std::uint64_t size)
      : CheckedReader(crc, size), region_(std::move(region)), in_(kInputChunk) {
    // Zeroing leaves zalloc, zfree and opaque null so zlib uses its default allocators; a failed
    // init is kept in ok_ and reported on the first read.
    std::memset(&z_, 0, sizeof z_);
    // Negative window bits make zlib expect raw deflate data, with no zlib header or trailer
    // around it.
    ok_ = ::inflateInit2(&z_, -MAX_WBITS) == Z_OK;
  }
  ~DeflateReader() override {
    if (ok_) ::inflateEnd(&z_);
  }

 private:
  std::expected<std::size_t, std::error_code> produce(std::span<std::uint8_t> out) override {
    // Any init failure is reported as not_enough_memory.
    if (!ok_) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    if (ended_) return 0;
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), std::numeric_limits<uInt>::max()));
    const uInt want = z_.avail_out;
    // Runs until at least one byte comes out or the stream ends, so a 0 result always means the
    // end.
    while (z_.avail_out == want) {
      // All the input may be in before the output is all out: the decoder
      // then goes on with none.
      if (z_.avail_in == 0 && !input_ended_) {
        auto got = region_.read(in_);
        if (!got) return std::unexpected(got.error());
        // Once the region gives 0, no more reads are made and avail_in stays 0.
        input_ended_ = *got == 0;
        z_.next_in = in_.data();
        z_.avail_in = static_cast<uInt>(*got);
      }
      const int rc = ::inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) return std::unexpected(make_error_code(DataError::corrupt));
      // Z_BUF_ERROR means inflate made no progress; with no input left to read, the data stopped
      // before the end marker.
      if (rc == Z_BUF_ERROR && input_ended_) return std::unexpected(make_error_code(DataError::truncated));
    }
    // Bytes written by this call, e.g. 4096 wanted and 1000 of room left gives 3096.
    return want - z_.avail_out;
  }

  Region region_;
  std::vector<std::uint8_t> in_;
  z_stream z_;
  bool ok_ = false;
  bool input_ended_ = false;
  bool ended_ = false;
};

class Bzip2Reader final : public CheckedReader {
 public:
  Bzip2Reader(Region region, std::uint32_t crc, std::uint64_t size)
      : CheckedReader(crc, size), region_(std::move(region)), in_(kInputChunk) {
    std::memset(&bz_, 0, sizeof bz_);
    // Verbosity 0 and small 0 ask bzip2 for a quiet decoder with its normal memory use.
    ok_ = ::BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK;
  }
  ~Bzip2Reader() override {
    if (ok_) ::BZ2_bzDecompressEnd(&bz_);
  }

 private:
  std::expected<std::size_t, std::error_code> produce(std::span<std::uint8_t> out) override {
    if (!ok_) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    if (ended_) return 0;
    bz_.next_out = reinterpret_cast<char*>(out.data());
    bz_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out.size(), std::numeric_limits<unsigned>::max()));
    const unsigned want = bz_.avail_out;
    while (bz_.avail_out == want) {
      if (bz_.avail_in == 0 && !input_ended_) {
        auto got = region_.read(in_);
        if (!got) return std::unexpected(got.error());
        input_ended_ = *got == 0;
        bz_.next_in = reinterpret_cast<char*>(in_.data());
        bz_.avail_in = static_cast<unsigned>(*got);
      }
      const int rc = ::BZ2_bzDecompress(&bz_);
      if (rc == BZ_STREAM_END) {
        ended_ = true;
        break;
      }
      if (rc != BZ_OK) return std::unexpected(make_error_code(DataError::corrupt));
      // Truncated only when this pass wrote nothing, used all input and the region is spent;
      // otherwise the loop reads more.
      if (bz_.avail_out == want && bz_.avail_in == 0 && input_ended_)
        return std::unexpected(make_error_code(DataError::truncated));
    }
    return want - bz_.avail_out;
  }

  Region region_;
  std::vector<std::uint8_t> in_;
  bz_stream bz_;
  bool ok_ = false;
  bool input_ended_ = false;
  bool ended_ = false;
};

class Deflate64Reader final : public CheckedReader {
 public:
  // The region moves into a shared_ptr that the Inflate64 callback also holds; region_ is declared
  // before dec_, so it is already set when the lambda copies it.
  Deflate64Reader(Region region, std::uint32_t crc, std::uint64_t size)
      : CheckedReader(crc, size),
        region_(std::make_shared<Region>(std::move(region))),
        dec_([r = region_](std::span<std::uint8_t> buf) { return r->read(buf); }) {}

 private:
  std::expected<std::size_t, std::error_code> produce(std::span<std::uint8_t> out) override { return dec_.read(out); }
  std::shared_ptr<Region> region_;
  Inflate64 dec_;
};

// Fails with the read error's message, or with "archive tronquée" when fewer than size bytes
// exist, so callers may index the result up to size.
std::expected<std::string, std::string> read_exact(ZipSource& src, std::uint64_t offset, std::size_t size) {
  std::string buf(size, '\0');
  auto got = src.read_at(offset, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buf.data()), size));
  if (!got) return std::unexpected(got.error().message());
  if (*got != size) return std::unexpected(std::string("archive tronquée"));
  return buf;
}

// Callers keep at plus the width they load within s.
const std::uint8_t* bytes(const std::string& s, std::size_t at = 0) {
  return reinterpret_cast<const std::uint8_t*>(s.data()) + at;
}

// Takes the ZIP64 extended information (extra field 0x0001) and the Info-ZIP
// Unicode path (0x7075) from an entry's extra field.
bool apply_extra(ZipEntry& e, std::string_view extra, std::string_view raw_name, bool& need64_size, bool& need64_csize,
                 bool& need64_offset) {
  std::size_t i = 0;
  // Each block is a 2-byte id and a 2-byte length, then its data; a block whose length runs past
  // the end stops the scan without an error.
  while (i + 4 <= extra.size()) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(extra.data()) + i;
    const std::uint16_t id = load_le16(p);
    const std::uint16_t len = load_le16(p + 2);
    if (i + 4 + len > extra.size()) break;
    const std::uint8_t* d = p + 4;
    if (id == 0x0001) {
      std::size_t at = 0;
      // ZIP64 values appear only for fields whose 32-bit value was 0xFFFFFFFF, in the order size,
      // compressed size, offset; if only the offset is flagged, the first 8 bytes are the offset.
      auto next64 = [&](bool& need, std::uint64_t& field) {
        if (!need) return true;
        // A block too short for a flagged field makes open fail with "champ ZIP64 invalide".
        if (at + 8 > len) return false;
        field = load_le64(d + at);
        at += 8;
        need = false;
        return true;
      };
      if (!next64(need64_size, e.size) || !next64(need64_csize, e.compressed_size) ||
          !next64(need64_offset, e.local_header_offset))
        return false;
    } else if (id == 0x7075 && len >= 5 && d[0] == 1 && (e.flags & 0x800u) == 0) {
      // The Unicode path is taken only for version 1 on entries not flagged UTF-8, and only when
      // its stored CRC matches the raw name, so a name changed after the block was written keeps
      // its cp437 decoding.
      const auto name_crc = static_cast<std::uint32_t>(
          ::crc32_z(0, reinterpret_cast<const Bytef*>(raw_name.data()), raw_name.size()));
      if (load_le32(d + 1) == name_crc)
        e.name = utf8_lossy(std::string_view(reinterpret_cast<const char*>(d + 5), len - 5));
    }
    i += 4u + len;
  }
  return true;
}

}  // namespace

// Bytes below 0x80 are copied; high bytes go through the table and are written as UTF-8, so the
// output may be longer than the reserve.
std::string cp437_to_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) out += ch;
    else append_utf8(out, kCp437High[c - 0x80]);
  }
  return out;
}

// The descriptor is handed to the UniqueFd member of FdSource.
std::unique_ptr<ZipSource> zip_source_fd(int fd) { return std::make_unique<FdSource>(fd); }
std::unique_ptr<ZipSource> zip_source_memory(std::string b) { return std::make_unique<MemorySource>(std::move(b)); }

// Reads the tail once, finds the end record, takes 64-bit values from a ZIP64 record if one is
// located, then walks the central directory entry by entry; any bad bound ends the open with a
// message.
std::expected<ZipArchive, std::string> ZipArchive::open(std::unique_ptr<ZipSource> source) {
  ZipArchive zip;
  zip.source_ = std::move(source);
  ZipSource& src = *zip.source_;
  const std::uint64_t file_size = src.size();
  if (file_size < kEndSize) return std::unexpected(std::string("fin du répertoire central introuvable"));

  // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndSize + 0xFFFF);
  // A file of 30 bytes gives tail_size 30 and tail_at 0.
  const std::uint64_t tail_at = file_size - tail_size;
  auto tail = read_exact(src, tail_at, static_cast<std::size_t>(tail_size));
  if (!tail) return std::unexpected(tail.error());
  // A comment may hold the signature too: the record is the last one whose
  // comment runs exactly to the end of the file, else the last signature.
  std::size_t end_pos = std::string::npos;
  // Scans back from the last spot where 22 bytes fit, e.g. a 100-byte tail tries i from 78 down to
  // 0; the first hit is kept as a fallback.
  for (std::size_t i = tail->size() - kEndSize + 1; i-- > 0;) {
    if (load_le32(bytes(*tail, i)) != kEndSig) continue;
    if (end_pos == std::string::npos) end_pos = i;
    if (i + kEndSize + load_le16(bytes(*tail, i + 20)) == tail->size()) {
      end_pos = i;
      break;
    }
  }
  if (end_pos == std::string::npos) return std::unexpected(std::string("fin du répertoire central introuvable"));
  const std::uint8_t* end = bytes(*tail, end_pos);
  const std::uint64_t end_offset = tail_at + end_pos;
  // Disk numbers, total entry count, directory size and offset sit at 4, 6, 10, 12 and 16.
  std::uint64_t disk = load_le16(end + 4), cd_disk = load_le16(end + 6);
  std::uint64_t count = load_le16(end + 10);
  std::uint64_t cd_size = load_le32(end + 12);
  std::uint64_t cd_offset = load_le32(end + 16);

  // A ZIP64 locator fills the 20 bytes just before the end record; when its signature matches, the
  // 56-byte record at the offset it holds replaces these values.
  if (end_offset >= 20) {
    auto loc = read_exact(src, end_offset - 20, 20);
    if (!loc) return std::unexpected(loc.error());
    if (load_le32(bytes(*loc)) == kEnd64LocatorSig) {
      const std::uint64_t rec_offset = load_le64(bytes(*loc, 8));
      // The record must lie wholly before the end record, with at least 56 bytes between them.
      if (rec_offset > end_offset || end_offset - rec_offset < 56)
        return std::unexpected(std::string("répertoire central ZIP64 invalide"));
      auto rec = read_exact(src, rec_offset, 56);
      if (!rec) return std::unexpected(rec.error());
      if (load_le32(bytes(*rec)) != kEnd64Sig) return std::unexpected(std::string("répertoire central ZIP64 invalide"));
      disk = load_le32(bytes(*rec, 16));
      cd_disk = load_le32(bytes(*rec, 20));
      count = load_le64(bytes(*rec, 32));
      cd_size = load_le64(bytes(*rec, 40));
      cd_offset = load_le64(bytes(*rec, 48));
    }
  }
  if (disk != 0 || cd_disk != 0)
    return std::unexpected(std::string("archive en plusieurs parties non prise en charge"));
  // count is capped at cd_size / 46, e.g. a 100-byte directory allows 2 entries, which also bounds
  // the reserve.
  if (cd_offset > end_offset || cd_size > end_offset - cd_offset || count > cd_size / kCentralSize)
    return std::unexpected(std::string("répertoire central invalide"));

  auto cd = read_exact(src, cd_offset, static_cast<std::size_t>(cd_size));
  if (!cd) return std::unexpected(cd.error());
  zip.entries_.reserve(static_cast<std::size_t>(count));
  std::size_t at = 0;
  for (std::uint64_t n = 0; n < count; ++n) {
    if (cd->size() - at < kCentralSize || load_le32(bytes(*cd, at)) != kCentralSig)
      return std::unexpected(std::string("répertoire central invalide"));
    const std::uint8_t* h = bytes(*cd, at);
    ZipEntry e;
    e.made_by = load_le16(h + 4);
    e.flags = load_le16(h + 8);
    e.method = load_le16(h + 10);
    e.crc32 = load_le32(h + 16);
    e.compressed_size = load_le32(h + 20);
    e.size = load_le32(h + 24);
    const std::size_t name_len = load_le16(h + 28), extra_len = load_le16(h + 30), comment_len = load_le16(h + 32);
    e.external_attrs = load_le32(h + 38);
    e.local_header_offset = load_le32(h + 42);
    // Name, extra and comment must fit in what is left of the directory.
    if (cd->size() - at - kCentralSize < name_len + extra_len + comment_len)
      return std::unexpected(std::string("répertoire central invalide"));
    const std::string_view raw_name(cd->data() + at + kCentralSize, name_len);
    const std::string_view extra(cd->data() + at + kCentralSize + name_len, extra_len);
    // Flag 0x800 marks the name as UTF-8; otherwise it is read as cp437.
    e.name = (e.flags & 0x800u) != 0 ? utf8_lossy(raw_name) : cp437_to_utf8(raw_name);
    bool need_size = e.size == 0xFFFFFFFFu, need_csize = e.compressed_size == 0xFFFFFFFFu,
         need_offset = e.local_header_offset == 0xFFFFFFFFu;
    if (!apply_extra(e, extra, raw_name, need_size, need_csize, need_offset))
      return std::unexpected(std::string("champ ZIP64 invalide"));
    zip.entries_.push_back(std::move(e));
    // The comment is skipped, not kept.
    at += kCentralSize + name_len + extra_len + comment_len;
  }
  return zip;
}

// Returns a reader that checks CRC and size as it goes; the entry's method picks the decoder.
std::expected<std::unique_ptr<ZipEntryReader>, std::string> ZipArchive::open_entry(std::size_t index) {
  if (index >= entries_.size()) return std::unexpected(std::string("entrée inexistante"));
  const ZipEntry& e = entries_[index];
  const std::uint64_t file_size = source_->size();
  if (e.local_header_offset > file_size || file_size - e.local_header_offset < kLocalSize)
    return std::unexpected(fmt::format("en-tête local introuvable ({})", e.name));
  auto local = read_exact(*source_, e.local_header_offset, kLocalSize);
  if (!local) return std::unexpected(local.error());
  if (load_le32(bytes(*local)) != kLocalSig) return std::unexpected(fmt::format("en-tête local invalide ({})", e.name));
  // The data offset uses the local header's own name and extra lengths, which may differ from the
  // central ones.
  const std::uint64_t data_at = e.local_header_offset + kLocalSize + load_le16(bytes(*local, 26)) +
                                load_le16(bytes(*local, 28));
  if (data_at > file_size || file_size - data_at < e.compressed_size)
    return std::unexpected(fmt::format("données hors de l'archive ({})", e.name));
  if (e.encrypted()) return std::unexpected(fmt::format("entrée chiffrée non prise en charge ({})", e.name));

  Region region(source_, data_at, e.compressed_size);
  // Methods 0, 8, 9 and 12 map to the stored, deflate, Deflate64 and bzip2 readers; any other
  // fails with its number.
  switch (e.method) {
    case 0: return std::make_unique<StoredReader>(std::move(region), e.crc32, e.size);
    case 8: return std::make_unique<DeflateReader>(std::move(region), e.crc32, e.size);
    case 9: return std::make_unique<Deflate64Reader>(std::move(region), e.crc32, e.size);
    case 12: return std::make_unique<Bzip2Reader>(std::move(region), e.crc32, e.size);
    default:
      return std::unexpected(fmt::format("méthode de compression {} non prise en charge ({})", e.method, e.name));
  }
}

}  // namespace orbel::archive
