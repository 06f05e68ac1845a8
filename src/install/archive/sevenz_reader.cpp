/*
 * Parses a 7z archive's signature header and its plain or encoded header into pack streams,
 * folders, substreams and file entries, then walks the entries in file order. read_archive checks
 * the signature and both CRCs, unwraps encoded headers through decode_header, and parses the
 * result with a Reader whose first failure sticks. walk_7z_source turns each folder into a coder
 * tree through plan_of and coder_of, splits it with split_lzma2, and hands every job to one
 * Pipeline. A single Cursor takes the pipeline's chunks in order. Each entry's EntryData reads its
 * share, checks its CRC and drains whatever the visitor left, so the next entry begins at its own
 * first byte.
 */
#include "orbel/install/archive/sevenz_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "orbel/base/endian.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/install/archive/data_error.hpp"
#include "orbel/install/archive/ppmd7.hpp"
#include "orbel/install/archive/sevenz_coders.hpp"

namespace orbel::archive {
namespace {

// Only these first six bytes are compared; the rest of the 32-byte signature header is read by
// position in read_archive.
constexpr std::uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// Layout as read below: version byte at 6, CRC at 8 over bytes 12 to 31, next-header offset at 12,
// size at 20, header CRC at 28. The offset counts from the end of these 32 bytes.
constexpr std::size_t kSignatureHeaderSize = 32;
// The loop in read_archive makes five passes, so at most four encoded headers may wrap the plain
// one; a fifth is decoded and then refused.
constexpr int kMaxHeaderNesting = 4;
// Bounds the coders of a folder and the in and out streams of each coder and of the whole folder.
constexpr std::uint64_t kMaxCoders = 64;  // streams of a folder, too
// Any size above this is refused, so sums of a few sizes (offsets into the source, for one) cannot
// overflow 64 bits.
constexpr std::uint64_t kMaxSize = std::uint64_t{1} << 62;

// Property ids of the headers.
enum Id : std::uint64_t {
  // Ids the parser acts on; any other property inside the files info is skipped by its length.
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kAnti = 0x10,
  kName = 0x11,
  kWinAttributes = 0x15,
  kEncodedHeader = 0x17,
};

// A coder's flag byte: the low four bits give the id length, 0x10 means explicit in and out counts
// follow, 0x20 means properties follow, and 0x80 (alternatives) is refused.
constexpr std::uint8_t kCoderIdSizeMask = 0x0F;
constexpr std::uint8_t kCoderComplex = 0x10;
constexpr std::uint8_t kCoderHasProps = 0x20;
constexpr std::uint8_t kCoderAlternatives = 0x80;

// When kAttrUnixExtension is set, the upper 16 bits of the attributes hold a Unix mode; the type
// masks apply to those bits after a shift by 16.
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrUnixExtension = 0x8000;
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixLink = 0120000;
constexpr std::uint32_t kUnixDir = 0040000;

const std::string kDamaged = "en-tête endommagé";

// The message of the first problem found, carried up unchanged to the caller.
struct Failure {
  std::string text;
};

struct Coder {
  std::vector<std::uint8_t> id;
  // A coder whose flags lack kCoderComplex has one input and one output.
  std::uint64_t ins = 1, outs = 1;
  std::vector<std::uint8_t> props;
};

struct Folder {
  std::vector<Coder> coders;
  // Each bind feeds a folder-wide out stream into a folder-wide in stream; every out but the final
  // one is bound.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> binds;  // (in stream, out stream)
  std::vector<std::uint64_t> packed;                           // in streams fed by pack streams
  std::uint64_t ins = 0, outs = 0;
  std::vector<std::uint64_t> unpack_sizes;  // one per out stream
  std::optional<std::uint32_t> crc;
  std::uint64_t first_pack = 0;

  // The final output is the first out stream that no bind consumes; 0 comes back when every out is
  // bound.
  std::uint64_t main_out() const {
    for (std::uint64_t o = 0; o < outs; ++o)
      if (std::none_of(binds.begin(), binds.end(), [&](const auto& b) { return b.second == o; })) return o;
    return 0;
  }
  // Zero until the unpack sizes have been read.
  std::uint64_t size() const { return unpack_sizes.empty() ? 0 : unpack_sizes[main_out()]; }
};

struct Streams {
  std::uint64_t pack_pos = 0;
  std::vector<std::uint64_t> pack_sizes;
  // Cumulative offsets of the pack streams, relative to pack_pos, which itself counts from the end
  // of the signature header.
  std::vector<std::uint64_t> pack_starts;  // after pack_pos
  std::vector<Folder> folders;
  // substreams holds one count per folder; sizes and crcs are flat lists over every substream,
  // folder by folder.
  std::vector<std::uint64_t> substreams;  // per folder
  std::vector<std::uint64_t> sizes;       // per substream
  std::vector<std::optional<std::uint32_t>> crcs;
};

struct File {
  std::string name;
  // Stays true unless an EmptyStream property marks the file; empty_file and anti are only ever
  // set on files marked that way.
  bool has_stream = true;
  bool empty_file = false;
  bool anti = false;
  std::optional<std::uint32_t> attributes;
};

struct Archive {
  Streams streams;
  std::vector<File> files;
};

// Reads a header with a sticky failure: once anything is wrong every read
// gives zero, so that counts stay small and loops end.
class Reader {
 public:
  // The failure lives with the caller, so parsing runs on without checks and the caller looks once
  // at the end.
  Reader(const std::uint8_t* p, std::size_t n, std::optional<Failure>& fail) : p_(p), n_(n), fail_(fail) {}

  bool ok() const { return !fail_; }
  std::size_t remaining() const { return n_ - at_; }
  std::size_t position() const { return at_; }

  // Keeps the first message and jumps to the end, so every later read fails and yields zero.
  void damaged(std::string text = kDamaged) {
    if (!fail_) fail_ = Failure{std::move(text)};
    at_ = n_;
  }

  std::uint8_t byte() {
    if (!ok() || at_ >= n_) return damaged(), 0;
    return p_[at_++];
  }
  // Returns a pointer into the buffer and advances; a zero-length take gives the current position
  // without failing.
  const std::uint8_t* take(std::size_t k) {
    if (!ok() || k > remaining()) return damaged(), nullptr;
    const std::uint8_t* at = p_ + at_;
    at_ += k;
    return at;
  }
  std::uint32_t u32() {
    const auto* b = take(4);
    return b != nullptr ? load_le32(b) : 0;
  }
  // The format's variable-length number: the leading one bits of the first
  // byte count the bytes that follow, least significant first.
  std::uint64_t number() {
    const std::uint8_t first = byte();
    std::uint8_t mask = 0x80;
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) return value | (std::uint64_t{first & (mask - 1u)} << (8 * i));
      value |= std::uint64_t{byte()} << (8 * i);
      mask >>= 1;
    }
    return value;
  }
  // A count of things each taking at least `unit` bytes of what remains.
  std::uint64_t count(std::uint64_t unit = 1) {
    const std::uint64_t n = number();
    if (unit != 0 && n > remaining() / unit) return damaged(), 0;
    return n;
  }
  std::uint64_t size_value() {
    const std::uint64_t v = number();
    if (v > kMaxSize) return damaged(), 0;
    return v;
  }
  void expect(std::uint64_t id) {
    if (number() != id) damaged();
  }
  std::vector<bool> bits(std::uint64_t n) {
    std::vector<bool> out;
    // Bits are packed most significant first, n bits taking (n + 7) / 8 bytes; 10 bits take 2.
    if (n > remaining() * 8) return damaged(), out;
    const auto* b = take(static_cast<std::size_t>((n + 7) / 8));
    if (b == nullptr) return out;
    out.resize(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = (b[i / 8] & (0x80 >> (i % 8))) != 0;
    return out;
  }
  std::vector<bool> defined(std::uint64_t n) {
    // A nonzero first byte means every item is defined and no bit vector follows; after a failure
    // the result is empty.
    const std::uint8_t all = byte();
    if (all != 0) return std::vector<bool>(ok() ? static_cast<std::size_t>(n) : 0, true);
    return bits(n);
  }
  std::vector<std::optional<std::uint32_t>> digests(std::uint64_t n) {
    // One CRC is read per defined item, in order; undefined items stay empty.
    if (n > remaining() * 8) return damaged(), std::vector<std::optional<std::uint32_t>>{};
    const auto have = defined(n);
    std::vector<std::optional<std::uint32_t>> out(have.size());
    for (std::size_t i = 0; i < have.size() && ok(); ++i)
      if (have[i]) out[i] = u32();
    return out;
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t at_ = 0;
  std::optional<Failure>& fail_;
};

// Reads the start and sizes of the pack streams; their CRCs are read only to be stepped over.
void read_pack_info(Reader& in, Streams& s) {
  s.pack_pos = in.size_value();
  const std::uint64_t n = in.count();
  for (;;) {
    const std::uint64_t id = in.number();
    if (!in.ok() || id == kEnd) break;
    if (id == kSize) {
      s.pack_sizes.resize(static_cast<std::size_t>(n));
      for (auto& size : s.pack_sizes) size = in.size_value();
    } else if (id == kCrc) {
      (void)in.digests(n);
    } else {
      in.damaged();
    }
  }
  // A missing kSize property leaves the list empty, which fails here unless the count was zero.
  if (s.pack_sizes.size() != n) in.damaged();
}

// Reads coders, then outs minus one binds, then the in streams fed from pack streams.
Folder read_folder(Reader& in) {
  Folder f;
  const std::uint64_t coders = in.count();
  if (coders == 0 || coders > kMaxCoders) return in.damaged(), f;
  for (std::uint64_t i = 0; i < coders && in.ok(); ++i) {
    Coder c;
    const std::uint8_t flags = in.byte();
    if ((flags & kCoderAlternatives) != 0) return in.damaged(), f;
    const std::size_t id_size = flags & kCoderIdSizeMask;
    // A zero-length id takes nothing and leaves the id empty, which coder_of reports as
    // unsupported.
    if (const auto* id = in.take(id_size)) c.id.assign(id, id + id_size);
    if ((flags & kCoderComplex) != 0) {
      c.ins = in.number();
      c.outs = in.number();
    }
    if ((flags & kCoderHasProps) != 0) {
      const std::uint64_t size = in.count();
      if (const auto* props = in.take(static_cast<std::size_t>(size))) c.props.assign(props, props + size);
    }
    // Checking each coder before summing keeps the folder totals below 64 times 64.
    if (c.ins > kMaxCoders || c.outs > kMaxCoders) return in.damaged(), f;
    f.ins += c.ins;
    f.outs += c.outs;
    f.coders.push_back(std::move(c));
  }
  // Requiring ins to be at least outs minus one keeps the packed count below from going negative.
  if (!in.ok() || f.outs == 0 || f.ins > kMaxCoders || f.outs > kMaxCoders || f.ins < f.outs - 1)
    return in.damaged(), f;
  for (std::uint64_t i = 0; i + 1 < f.outs; ++i) {
    const std::uint64_t a = in.number(), b = in.number();
    if (a >= f.ins || b >= f.outs) return in.damaged(), f;
    f.binds.emplace_back(a, b);
  }
  const std::uint64_t packed = f.ins - f.binds.size();
  // With one packed stream the format writes no index: it is the only in stream no bind consumes.
  if (packed == 1) {
    for (std::uint64_t i = 0; i < f.ins; ++i)
      if (std::none_of(f.binds.begin(), f.binds.end(), [&](const auto& b) { return b.first == i; })) {
        f.packed.push_back(i);
        break;
      }
    if (f.packed.empty()) in.damaged();
  } else {
    for (std::uint64_t i = 0; i < packed; ++i) {
      const std::uint64_t index = in.number();
      if (index >= f.ins) return in.damaged(), f;
      f.packed.push_back(index);
    }
  }
  return f;
}

void read_unpack_info(Reader& in, Streams& s) {
  in.expect(kFolder);
  // Each folder takes at least two bytes, a coder count and a flag byte, which bounds the count.
  const std::uint64_t n = in.count(2);
  if (in.byte() != 0) return in.damaged("dossiers externes non pris en charge");
  for (std::uint64_t i = 0; i < n && in.ok(); ++i) s.folders.push_back(read_folder(in));
  in.expect(kCodersUnpackSize);
  for (auto& f : s.folders) {
    // After a failure no sizes are allocated, so a huge out count from damaged data allocates
    // nothing.
    f.unpack_sizes.resize(static_cast<std::size_t>(in.ok() ? f.outs : 0));
    for (auto& size : f.unpack_sizes) size = in.size_value();
  }
  std::uint64_t id = in.number();
  if (id == kCrc) {
    const auto crcs = in.digests(s.folders.size());
    for (std::size_t i = 0; i < crcs.size() && i < s.folders.size(); ++i) s.folders[i].crc = crcs[i];
    id = in.number();
  }
  if (id != kEnd) in.damaged();
}

// Without kNumUnpackStream every folder holds one substream.
void read_substreams(Reader& in, Streams& s) {
  s.substreams.assign(s.folders.size(), 1);
  std::uint64_t id = in.number();
  if (id == kNumUnpackStream) {
    std::uint64_t extra = 0;
    for (auto& n : s.substreams) {
      n = in.number();
      // Every substream after a folder's first needs its size written.
      extra += n > 0 ? n - 1 : 0;
      if (n > kMaxSize || extra > in.remaining()) return in.damaged();
    }
    id = in.number();
  }
  const bool sized = id == kSize;
  for (std::size_t i = 0; i < s.folders.size() && in.ok(); ++i) {
    const std::uint64_t n = s.substreams[i];
    if (n == 0) continue;
    const std::uint64_t total = s.folders[i].size();
    std::uint64_t sum = 0;
    // Several substreams with no written sizes cannot be split, so the folder is refused.
    if (n > 1 && !sized) return in.damaged();
    for (std::uint64_t k = 0; k + 1 < n && in.ok(); ++k) {
      const std::uint64_t size = in.size_value();
      // sum never exceeds total here, so total - sum cannot wrap; a folder of 100 with sizes 30
      // and 50 leaves 20 for its last substream.
      if (size > total - sum) return in.damaged();
      sum += size;
      s.sizes.push_back(size);
    }
    s.sizes.push_back(total - sum);
  }
  if (sized) id = in.number();

  // A folder with one substream and its own CRC reuses that CRC; CRCs are written only for all
  // other substreams.
  std::uint64_t unknown = 0;
  for (std::size_t i = 0; i < s.folders.size(); ++i)
    if (!(s.substreams[i] == 1 && s.folders[i].crc)) unknown += s.substreams[i];
  std::vector<std::optional<std::uint32_t>> digests;
  if (id == kCrc) {
    digests = in.digests(unknown);
    id = in.number();
  }
  if (id != kEnd) return in.damaged();
  std::size_t next = 0;
  for (std::size_t i = 0; i < s.folders.size(); ++i) {
    if (s.substreams[i] == 1 && s.folders[i].crc) {
      s.crcs.push_back(s.folders[i].crc);
      continue;
    }
    for (std::uint64_t k = 0; k < s.substreams[i]; ++k, ++next)
      s.crcs.push_back(next < digests.size() ? digests[next] : std::nullopt);
  }
}

// Pack, unpack and substream infos each are optional but must come in that order, followed by
// kEnd.
void read_streams(Reader& in, Streams& s) {
  std::uint64_t id = in.number();
  if (id == kPackInfo) {
    read_pack_info(in, s);
    id = in.number();
  }
  if (id == kUnpackInfo) {
    read_unpack_info(in, s);
    id = in.number();
  }
  if (id == kSubStreamsInfo) {
    read_substreams(in, s);
    id = in.number();
  } else {
    s.substreams.assign(s.folders.size(), 1);
    for (const auto& f : s.folders) {
      s.sizes.push_back(f.size());
      s.crcs.push_back(f.crc);
    }
  }
  if (id != kEnd) return in.damaged();
  std::uint64_t pack = 0;
  // Folders use consecutive pack streams in folder order, so each one's first pack is the sum of
  // the packed counts before it.
  for (auto& f : s.folders) {
    f.first_pack = pack;
    pack += f.packed.size();
  }
  if (pack > s.pack_sizes.size()) return in.damaged();
  std::uint64_t start = 0;
  for (const std::uint64_t size : s.pack_sizes) {
    s.pack_starts.push_back(start);
    start += size;
    if (start > kMaxSize) return in.damaged();
  }
}

// Reads one entry per file, each property parsed from its own sized body so that an overrun stays
// inside that body.
void read_files(Reader& in, std::vector<File>& files, std::uint64_t max_entries, std::uint64_t streams) {
  const std::uint64_t n = in.number();
  // Each file needs either a substream or one bit of an EmptyStream vector, which bounds the count
  // before any allocation.
  if (n > max_entries || n > in.remaining() * 8 + streams) return in.damaged("trop d'entrées");
  files.resize(static_cast<std::size_t>(n));
  std::vector<std::size_t> empty;  // files without a stream, in order
  for (;;) {
    const std::uint64_t type = in.number();
    if (!in.ok() || type == kEnd) break;
    const std::uint64_t size = in.count();
    const auto* body = in.take(static_cast<std::size_t>(size));
    if (body == nullptr) break;
    std::optional<Failure> sub_fail;
    Reader p(body, static_cast<std::size_t>(size), sub_fail);
    switch (type) {
      case kEmptyStream: {
        const auto bits = p.bits(n);
        // EmptyFile and Anti index this list of streamless files, so they only take effect after
        // EmptyStream.
        empty.clear();
        for (std::size_t i = 0; i < bits.size(); ++i) {
          files[i].has_stream = !bits[i];
          if (bits[i]) empty.push_back(i);
        }
        break;
      }
      case kEmptyFile:
      case kAnti: {
        // Without a prior EmptyStream the list is empty and bits(0) reads nothing.
        const auto bits = p.bits(empty.size());
        for (std::size_t i = 0; i < bits.size(); ++i) {
          if (type == kEmptyFile) files[empty[i]].empty_file = bits[i];
          else files[empty[i]].anti = bits[i];
        }
        break;
      }
      case kName: {
        if (p.byte() != 0) {
          p.damaged("noms externes non pris en charge");
          break;
        }
        for (auto& f : files) {
          const std::size_t start = p.position();
          // units excludes the terminating zero pair, while take has already stepped past it.
          std::size_t units = 0;
          for (;;) {
            const auto* unit = p.take(2);
            if (unit == nullptr) break;
            if (unit[0] == 0 && unit[1] == 0) break;
            ++units;
          }
          // A name without its terminator fails the body, leaving that file and the rest unnamed.
          if (!p.ok()) break;
          f.name = utf16le_to_utf8(std::string_view(reinterpret_cast<const char*>(body) + start, units * 2));
        }
        break;
      }
      case kWinAttributes: {
        const auto have = p.defined(n);
        if (p.byte() != 0) {
          p.damaged("attributs externes non pris en charge");
          break;
        }
        for (std::size_t i = 0; i < have.size() && p.ok(); ++i)
          if (have[i]) files[i].attributes = p.u32();
        break;
      }
      default: break;  // times, padding and the like are not needed
    }
    // A body's failure is copied into the outer reader, which then stops the property loop.
    if (sub_fail) in.damaged(sub_fail->text);
  }
}

struct KnownCoder {
  std::vector<std::uint8_t> id;
  sevenz::Kind kind;
};

// Every coder 7-Zip lists, but its encryption.
const std::vector<KnownCoder>& known_coders() {
  using K = sevenz::Kind;
  // Ids are compared as whole byte strings, so a one-byte id never matches a longer id sharing its
  // first byte.
  static const std::vector<KnownCoder> coders = {
      {{0x00}, K::Copy},
      {{0x21}, K::Lzma2},
      {{0x03, 0x01, 0x01}, K::Lzma},
      {{0x03, 0x04, 0x01}, K::Ppmd},
      {{0x04, 0x02, 0x02}, K::Bzip2},
      {{0x04, 0x01, 0x08}, K::Deflate},
      {{0x04, 0x01, 0x09}, K::Deflate64},
      {{0x03, 0x03, 0x01, 0x1B}, K::Bcj2},
      {{0x03, 0x03, 0x01, 0x03}, K::X86},
      {{0x03, 0x03, 0x02, 0x05}, K::PowerPc},
      {{0x03, 0x03, 0x04, 0x01}, K::Ia64},
      {{0x03, 0x03, 0x05, 0x01}, K::Arm},
      {{0x03, 0x03, 0x07, 0x01}, K::ArmThumb},
      {{0x03, 0x03, 0x08, 0x05}, K::Sparc},
      {{0x0A}, K::Arm64},
      {{0x0B}, K::RiscV},
      {{0x03}, K::Delta},
      {{0x02, 0x03, 0x02}, K::Swap2},
      {{0x02, 0x03, 0x04}, K::Swap4},
  };
  return coders;
}

// Two uppercase hex digits per byte, for error messages: an id of bytes 04 01 gives "0401".
std::string hex_id(const std::vector<std::uint8_t>& id) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const std::uint8_t b : id) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out.empty() ? "vide" : out;
}

Failure damaged() { return Failure{kDamaged}; }

// One coder's kind and properties.
std::expected<sevenz::Coder, Failure> coder_of(const Coder& c, std::uint64_t out_size, const SevenZipLimits& limits) {
  using K = sevenz::Kind;
  // 7-Zip's encryption coders (7zAES, AES-256-CBC) have ids beginning with 06:
  // no password is ever given.
  if (!c.id.empty() && c.id[0] == 0x06)
    return std::unexpected(Failure{"archive chiffrée : aucun mot de passe n'est pris en charge"});
  // A linear search over the table; an id not in it is reported by its hex form.
  const auto& known = known_coders();
  const auto it = std::find_if(known.begin(), known.end(), [&](const KnownCoder& k) { return k.id == c.id; });
  if (it == known.end())
    return std::unexpected(Failure{"méthode de compression non prise en charge (" + hex_id(c.id) + ")"});
  sevenz::Coder out;
  out.kind = it->kind;
  out.out_size = out_size;
  // Every coder must have exactly one output; Bcj2 takes four inputs and every other kind takes
  // one.
  if (c.outs != 1 || c.ins != (out.kind == K::Bcj2 ? 4u : 1u)) return std::unexpected(damaged());
  const auto& p = c.props;
  switch (out.kind) {
    case K::Lzma2:
      if (p.size() != 1 || p[0] > 40) return std::unexpected(damaged());
      // Example: byte 18 gives 2 << 20, 2 MiB; byte 19 gives 3 << 20, 3 MiB; byte 0 gives 4096;
      // byte 40 gives the largest 32-bit value.
      out.dict = p[0] == 40 ? 0xFFFFFFFFu : (2u | (p[0] & 1u)) << (p[0] / 2 + 11);
      break;
    case K::Lzma:
      // Five bytes: a packed parameter byte below 9 * 5 * 5, then a little-endian 32-bit
      // dictionary size.
      if (p.size() != 5 || p[0] >= 9 * 5 * 5) return std::unexpected(damaged());
      out.param = p[0];
      out.dict = load_le32(p.data() + 1);
      break;
    case K::Ppmd: {
      if (p.size() != 5) return std::unexpected(damaged());
      const std::uint32_t memory = load_le32(p.data() + 1);
      // Order and model memory must lie within the decoder's bounds, and the memory within the
      // caller's limit.
      if (p[0] < Ppmd7Decoder::kMinOrder || p[0] > Ppmd7Decoder::kMaxOrder || memory < Ppmd7Decoder::kMinMemory ||
          memory > Ppmd7Decoder::kMaxMemory)
        return std::unexpected(damaged());
      if (memory > limits.max_dict) return std::unexpected(Failure{"mémoire du modèle trop grande"});
      out.param = p[0];
      out.dict = memory;
      break;
    }
    case K::Delta:
      if (p.size() != 1) return std::unexpected(damaged());
      out.param = static_cast<std::uint8_t>(p[0]);  // the distance less one
      break;
    case K::X86:
    case K::PowerPc:
    case K::Ia64:
    case K::Arm:
    case K::ArmThumb:
    case K::Arm64:
    case K::Sparc:
    case K::RiscV:
      // The branch filters take an optional four-byte start offset; any other nonempty property is
      // damage.
      if (p.size() == 4) out.start = load_le32(p.data());
      else if (!p.empty()) return std::unexpected(damaged());
      break;
    default: break;
  }
  if (out.kind == K::Lzma || out.kind == K::Lzma2) {
    // The dictionary never needs to be larger than the coder's output.
    out.dict = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.dict, std::max<std::uint64_t>(out_size, 4096)));
    // The limit sees the clamped size: a 64 MiB dictionary declared for 1 MiB of output is checked
    // as 1 MiB.
    if (out.dict > limits.max_dict) return std::unexpected(Failure{"dictionnaire trop grand"});
  }
  return out;
}

// The folder's coders as a tree from its output down to its pack streams.
std::expected<sevenz::Plan, Failure> plan_of(ByteSource& src, const Streams& s, const Folder& f,
                                             const SevenZipLimits& limits) {
  // Every 7-Zip coder has one output: coder i gives out stream i.
  if (f.outs != f.coders.size() || f.unpack_sizes.size() != f.outs) return std::unexpected(damaged());
  // First folder-wide in stream of each coder: coders with 4, 1 and 1 inputs start at 0, 4 and 5.
  std::vector<std::uint64_t> in_base;
  std::uint64_t ins = 0;
  for (const auto& c : f.coders) {
    in_base.push_back(ins);
    ins += c.ins;
  }
  // Each out may be bound once and each in fed once, by a bind or by a pack stream; an unfed in is
  // damage.
  std::vector<bool> out_bound(f.coders.size(), false), in_used(static_cast<std::size_t>(ins), false);
  for (const auto& [in, out] : f.binds) {
    if (out_bound[static_cast<std::size_t>(out)] || in_used[static_cast<std::size_t>(in)])
      return std::unexpected(damaged());
    out_bound[static_cast<std::size_t>(out)] = in_used[static_cast<std::size_t>(in)] = true;
  }
  for (const std::uint64_t in : f.packed) {
    if (in_used[static_cast<std::size_t>(in)]) return std::unexpected(damaged());
    in_used[static_cast<std::size_t>(in)] = true;
  }
  if (std::count(in_used.begin(), in_used.end(), false) != 0) return std::unexpected(damaged());

  sevenz::Plan plan;
  for (std::size_t k = 0; k < f.packed.size(); ++k) {
    const auto pack = static_cast<std::size_t>(f.first_pack + k);
    const std::uint64_t at = kSignatureHeaderSize + s.pack_pos + s.pack_starts[pack];  // each below 2^62
    const std::uint64_t size = s.pack_sizes[pack];
    // Each pack range must lie wholly within the source.
    if (at > src.size() || size > src.size() - at) return std::unexpected(Failure{"données hors de l'archive"});
    plan.packs.push_back({at, size, false});
  }
  // Depth first from the output; every coder is met exactly once.
  std::vector<std::int64_t> placed(f.coders.size(), -1);
  // Pairs of folder coder and slot in plan.coders; the final output's coder takes slot 0, and each
  // bound input reserves the next slot for the coder feeding it.
  std::vector<std::pair<std::size_t, std::size_t>> todo{{static_cast<std::size_t>(f.main_out()), 0}};
  plan.coders.resize(1);
  while (!todo.empty()) {
    const auto [ci, at] = todo.back();
    todo.pop_back();
    // A coder reached twice means a cycle or a shared output, both refused.
    if (placed[ci] >= 0) return std::unexpected(damaged());
    placed[ci] = static_cast<std::int64_t>(at);
    auto coder = coder_of(f.coders[ci], f.unpack_sizes[ci], limits);
    if (!coder) return std::unexpected(coder.error());
    for (std::uint64_t k = 0; k < f.coders[ci].ins; ++k) {
      const std::uint64_t in = in_base[ci] + k;
      sevenz::Input input;
      const auto bind = std::find_if(f.binds.begin(), f.binds.end(), [&](const auto& b) { return b.first == in; });
      if (bind != f.binds.end()) {
        input.index = static_cast<std::uint32_t>(plan.coders.size());
        plan.coders.emplace_back();
        todo.emplace_back(static_cast<std::size_t>(bind->second), input.index);
      } else {
        input.packed = true;
        // A packed input's index is its position in f.packed, matching the order of plan.packs.
        input.index = static_cast<std::uint32_t>(std::find(f.packed.begin(), f.packed.end(), in) - f.packed.begin());
      }
      coder->inputs.push_back(input);
    }
    plan.coders[at] = std::move(*coder);
  }
  // A coder never reached from the final output is refused too.
  if (std::count(placed.begin(), placed.end(), -1) != 0) return std::unexpected(damaged());
  return plan;
}

// The decode job of a whole folder.
std::expected<sevenz::DecodeJob, Failure> folder_job(ByteSource& src, const Streams& s, const Folder& f,
                                                     const SevenZipLimits& limits) {
  auto plan = plan_of(src, s, f, limits);
  if (!plan) return std::unexpected(plan.error());
  sevenz::DecodeJob job;
  // The folder offset and entry boundaries keep their defaults; walk_7z_source fills in the
  // boundaries.
  job.out_size = f.size();
  job.plan = std::make_shared<const sevenz::Plan>(std::move(*plan));
  return job;
}

// Only the first folder is decoded; its output size is checked against the header limit before any
// work.
std::expected<std::vector<std::uint8_t>, Failure> decode_header(ByteSource& src, const Streams& s,
                                                                const SevenZipLimits& limits) {
  if (s.folders.empty()) return std::unexpected(Failure{kDamaged});
  const Folder& f = s.folders[0];
  if (f.size() > limits.max_header) return std::unexpected(Failure{"en-tête trop grand"});
  auto job = folder_job(src, s, f, limits);
  if (!job) return std::unexpected(job.error());
  std::vector<std::uint8_t> out;
  // Without a pool each chunk is a plain allocation released once its bytes are copied.
  auto done = sevenz::run_job(src, *job, [&](sevenz::Chunk&& c) {
    out.insert(out.end(), c.data.get(), c.data.get() + c.size);
    return true;
  });
  if (!done) return std::unexpected(Failure{done.error()});
  if (f.crc && *f.crc != static_cast<std::uint32_t>(::crc32_z(0, out.data(), out.size())))
    return std::unexpected(Failure{kDamaged + " (CRC)"});
  return out;
}

std::expected<Archive, Failure> read_archive(ByteSource& src, const SevenZipLimits& limits) {
  std::uint8_t sig[kSignatureHeaderSize];
  if (!read_exact(src, 0, sig)) return std::unexpected(Failure{"archive tronquée"});
  if (std::memcmp(sig, kSignature, sizeof kSignature) != 0) return std::unexpected(Failure{"signature absente"});
  // Only major version 0 is accepted.
  if (sig[6] != 0) return std::unexpected(Failure{"version du format non prise en charge"});
  if (load_le32(sig + 8) != static_cast<std::uint32_t>(::crc32_z(0, sig + 12, 20)))
    return std::unexpected(Failure{kDamaged + " (CRC)"});
  const std::uint64_t offset = load_le64(sig + 12), size = load_le64(sig + 20);
  const std::uint32_t crc = load_le32(sig + 28);
  Archive a;
  // A zero-size next header is an empty archive and skips the range checks.
  if (size == 0) return a;  // an archive without entries
  // The 32-byte read above succeeded, so the subtraction cannot wrap.
  const std::uint64_t room = src.size() - kSignatureHeaderSize;
  if (offset > room || size > room - offset) return std::unexpected(Failure{"archive tronquée"});
  if (size > limits.max_header) return std::unexpected(Failure{"en-tête trop grand"});
  std::vector<std::uint8_t> header(static_cast<std::size_t>(size));
  if (!read_exact(src, kSignatureHeaderSize + offset, header)) return std::unexpected(Failure{"archive tronquée"});
  if (crc != static_cast<std::uint32_t>(::crc32_z(0, header.data(), header.size())))
    return std::unexpected(Failure{kDamaged + " (CRC)"});

  for (int depth = 0; depth <= kMaxHeaderNesting; ++depth) {
    std::optional<Failure> fail;
    Reader in(header.data(), header.size(), fail);
    const std::uint64_t id = in.number();
    // An encoded header holds streams info whose first folder decodes to the next header, parsed
    // on the next pass.
    if (id == kEncodedHeader) {
      Streams packed;
      read_streams(in, packed);
      if (fail) return std::unexpected(*fail);
      auto decoded = decode_header(src, packed, limits);
      if (!decoded) return std::unexpected(decoded.error());
      header = std::move(*decoded);
      continue;
    }
    if (id != kHeader) return std::unexpected(Failure{kDamaged});
    std::uint64_t next = in.number();
    if (next == kArchiveProperties) {
      for (;;) {
        const std::uint64_t type = in.number();
        if (!in.ok() || type == kEnd) break;
        // Archive properties are stepped over by their sizes.
        in.take(static_cast<std::size_t>(in.count()));
      }
      next = in.number();
    }
    if (next == kAdditionalStreamsInfo) return std::unexpected(Failure{"flux additionnels non pris en charge"});
    if (next == kMainStreamsInfo) {
      read_streams(in, a.streams);
      next = in.number();
    }
    if (next == kFilesInfo) {
      // The stream count bounds the file count read from the header.
      read_files(in, a.files, limits.max_entries, a.streams.sizes.size());
      next = in.number();
    }
    if (next != kEnd) in.damaged();
    if (fail) return std::unexpected(*fail);
    const auto with_stream = static_cast<std::size_t>(
        std::count_if(a.files.begin(), a.files.end(), [](const File& f) { return f.has_stream; }));
    // Files with a stream must match substreams one to one, as walk_7z_source pairs them in order.
    if (with_stream != a.streams.sizes.size()) return std::unexpected(Failure{kDamaged});
    return a;
  }
  return std::unexpected(Failure{"en-têtes trop imbriqués"});
}

// The bytes of one entry, taken from the pipeline in order.
class Cursor {
 public:
  explicit Cursor(sevenz::Pipeline& pipe) : pipe_(pipe) {}

  // Up to `n` bytes of the stream (copied to `out` unless null); none at its end.
  std::expected<std::size_t, std::string> take(std::uint8_t* out, std::size_t n, std::uint32_t& crc) {
    // Empty chunks are skipped; if the pipeline ends while an entry still wants bytes, the data is
    // truncated.
    while (pos_ == chunk_.size) {
      auto next = pipe_.next();
      if (!next) return std::unexpected(next.error());
      if (!*next) return std::unexpected(make_error_code(DataError::truncated).message());
      chunk_ = std::move(**next);
      pos_ = 0;
      seg_ = 0;
      seg_used_ = 0;
    }
    n = std::min(n, chunk_.size - pos_);
    // A chunk carrying a stream holds no bytes of its own: the stored stretch is read from the
    // source on demand.
    if (chunk_.stream) return read_stream(out, n, crc);
    if (out != nullptr) std::memcpy(out, chunk_.data.get() + pos_, n);
    pos_ += n;
    seg_used_ += n;
    // The workers cut each chunk's CRCs at entry boundaries: only whole pieces combine.
    while (seg_ < chunk_.segments.size() && seg_used_ >= chunk_.segments[seg_].size) {
      const auto& s = chunk_.segments[seg_];
      // seg_used_ counts bytes of the current segment taken; each completed segment's CRC is
      // appended to the entry's running CRC as though its bytes followed.
      crc = static_cast<std::uint32_t>(::crc32_combine(crc, s.crc, static_cast<z_off_t>(s.size)));
      seg_used_ -= s.size;
      ++seg_;
    }
    return n;
  }
  // An entry ending inside a segment means the chunk's cuts disagree with the entry sizes;
  // EntryData treats that as a CRC mismatch.
  bool mid_segment() const { return seg_used_ != 0; }

 private:
  // A stretch read here: straight into `out`, its CRC taken while the bytes are at hand.
  std::expected<std::size_t, std::string> read_stream(std::uint8_t* out, std::size_t n, std::uint32_t& crc) {
    // Bytes read only to be skipped land in a 64 KiB scratch buffer, at most that many per call.
    if (out == nullptr) {
      scratch_.resize(kScratch);
      out = scratch_.data();
      n = std::min(n, kScratch);
    }
    std::size_t got = 0;
    while (got < n) {
      auto r = chunk_.stream->read({out + got, n - got});
      if (!r) return std::unexpected(std::move(r.error()));
      if (*r == 0) return std::unexpected(make_error_code(DataError::truncated).message());
      got += *r;
    }
    // Stored bytes have no precomputed segments, so their CRC is computed as they are read.
    crc = static_cast<std::uint32_t>(::crc32_z(crc, out, got));
    pos_ += got;
    return got;
  }

  static constexpr std::size_t kScratch = std::size_t{64} << 10;
  sevenz::Pipeline& pipe_;
  sevenz::Chunk chunk_;
  std::size_t pos_ = 0;
  std::size_t seg_ = 0;
  std::size_t seg_used_ = 0;
  std::vector<std::uint8_t> scratch_;  // for bytes read past
};

// One entry's bytes as a bounded view of the shared cursor, with a CRC check once the last byte is
// taken.
class EntryData final : public SevenZipData {
 public:
  EntryData(Cursor& cursor, std::uint64_t size, std::optional<std::uint32_t> crc)
      : cursor_(cursor), left_(size), expected_(crc) {}

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    return pull(out.data(), out.size());
  }

  // Reads what the visitor left, so that the next entry starts in place.
  std::expected<void, std::string> drain() {
    // Keeps pulling until the size is used up and the CRC has been checked; a later call gives
    // zero and ends the loop.
    while (left_ > 0 || !checked_) {
      auto n = pull(nullptr, kChunkSize);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
    }
    return {};
  }

 private:
  static constexpr std::size_t kChunkSize = sevenz::kChunkSize;

  std::expected<std::size_t, std::string> pull(std::uint8_t* out, std::size_t n) {
    // Once a read fails, every later read repeats the same error.
    if (error_) return std::unexpected(*error_);
    if (left_ == 0) {
      if (!checked_) {
        checked_ = true;
        // The check runs once, on the first pull after the last byte; an entry without a CRC is
        // never checked.
        if (expected_ && (*expected_ != crc_ || cursor_.mid_segment()))
          return fail(make_error_code(DataError::crc_mismatch).message());
      }
      return 0;
    }
    if (n == 0) return 0;
    // Never asks for more than the entry has left, so the cursor stops at the entry's end.
    auto got = cursor_.take(out, static_cast<std::size_t>(std::min<std::uint64_t>(n, left_)), crc_);
    if (!got) return fail(got.error());
    left_ -= *got;
    return *got;
  }
  std::unexpected<std::string> fail(std::string text) {
    error_ = text;
    return std::unexpected(std::move(text));
  }

  Cursor& cursor_;
  std::uint64_t left_;
  std::optional<std::uint32_t> expected_;
  std::uint32_t crc_ = 0;
  bool checked_ = false;
  std::optional<std::string> error_;
};

}  // namespace

// Every folder is planned and split before the pipeline starts; entries are then visited in header
// order, each reading its substream from the shared cursor.
std::expected<void, std::string> walk_7z_source(ByteSource& source, const SevenZipVisitor& visit,
                                                const SevenZipLimits& limits, SevenZipStats* stats) {
  auto archive = read_archive(source, limits);
  if (!archive) return std::unexpected(archive.error().text);
  const Streams& s = archive->streams;

  // Every folder is checked before anything is visited: an archive we cannot
  // decode is refused whole.
  std::vector<sevenz::DecodeJob> jobs;
  std::size_t first_sub = 0;
  for (std::size_t i = 0; i < s.folders.size(); ++i) {
    const Folder& f = s.folders[i];
    auto whole = folder_job(source, s, f, limits);
    if (!whole) return std::unexpected(whole.error().text);
    const auto subs = static_cast<std::size_t>(s.substreams[i]);
    // A folder without substreams is still planned, but its bytes are never decoded.
    if (subs == 0) continue;
    auto ends = std::make_shared<std::vector<std::uint64_t>>();
    std::uint64_t end = 0;
    // Boundaries are cumulative entry ends within the folder: sizes 30, 50 and 20 give 30, 80 and
    // 100.
    for (std::size_t k = 0; k < subs; ++k) ends->push_back(end += s.sizes[first_sub + k]);
    first_sub += subs;
    whole->boundaries = std::move(ends);
    for (auto& job : sevenz::split_lzma2(source, *whole, limits.min_piece)) jobs.push_back(std::move(job));
  }

  if (stats != nullptr)
    *stats = {s.folders.size(), jobs.size(),
              static_cast<std::size_t>(std::count_if(jobs.begin(), jobs.end(), sevenz::read_by_reader))};
  // Zero threads or a zero budget selects the defaults.
  const unsigned threads = limits.threads != 0 ? limits.threads : sevenz::default_threads();
  sevenz::Pipeline pipe(source, std::move(jobs), threads,
                        limits.budget != 0 ? limits.budget : sevenz::default_budget(threads));
  Cursor cursor(pipe);
  std::size_t sub = 0;
  for (const File& f : archive->files) {
    // Anti marks are only ever set on streamless files, so skipping one leaves the substream order
    // intact.
    if (f.anti) continue;  // a deletion mark of an update, nothing to write
    SevenZipEntry entry;
    entry.name = f.name;
    const std::uint32_t attr = f.attributes.value_or(0);
    const bool unix_mode = (attr & kAttrUnixExtension) != 0;
    const std::uint32_t type = (attr >> 16) & kUnixTypeMask;
    entry.is_link = unix_mode && type == kUnixLink;
    // A streamless file is a directory unless it is an empty file, and even then when either
    // attribute form says directory.
    entry.is_dir = !f.has_stream && (!f.empty_file || (attr & kAttrDirectory) != 0 || (unix_mode && type == kUnixDir));
    std::uint64_t size = 0;
    std::optional<std::uint32_t> crc;
    if (f.has_stream) {
      size = s.sizes[sub];
      crc = s.crcs[sub];
      ++sub;
    }
    EntryData data(cursor, size, crc);
    // Stopping returns at once without draining; the pipeline's destructor then stops and joins
    // its workers.
    if (visit(entry, data) == WalkAnswer::Stop) return {};
    // Draining moves the cursor to the next entry's first byte and runs the CRC check of an entry
    // left unread.
    if (auto drained = data.drain(); !drained) return std::unexpected(drained.error());
  }
  return {};
}

}  // namespace orbel::archive
