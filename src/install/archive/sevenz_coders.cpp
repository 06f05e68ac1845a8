/*
 * Builds the chain of decoding streams for one coder of a 7z folder plan. Each stream pulls bytes
 * from the one below it through read(), and the chain ends at PackStream ranges of the archive.
 * open_coder wraps each coder's chain in a SizedStream, which caps the output at the coder's
 * out_size and fails if the output ends short. LZMA and LZMA2 go through liblzma when its limits
 * allow, and through in-house decoders otherwise. Converter filters stacked over a codec are
 * merged into one liblzma raw chain; filters over anything else get their input reframed as LZMA2
 * stored chunks. Failures come back as strings made from DataError messages.
 */
#include "orbel/install/archive/sevenz_coders.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "orbel/base/endian.hpp"
#include "orbel/install/archive/byte_reader.hpp"
#include "orbel/install/archive/data_error.hpp"
#include "orbel/install/archive/deflate64.hpp"
#include "orbel/install/archive/large_buffer.hpp"
#include "orbel/install/archive/lzma_decoder.hpp"
#include "orbel/install/archive/ppmd7.hpp"

namespace orbel::archive::sevenz {
namespace {

// Compressed input is pulled 256 KiB at a time by the liblzma, zlib and bzip2 streams.
constexpr std::size_t kInputBlock = std::size_t{256} << 10;
// Floor for the dictionary size given to liblzma: a coder announcing less than 4096 bytes gets
// 4096.
constexpr std::uint32_t kMinDict = 4096;

std::string data_text(DataError e) { return make_error_code(e).message(); }
std::unexpected<std::string> fail(DataError e) { return std::unexpected(data_text(e)); }
std::unexpected<std::string> no_memory() { return std::unexpected(std::string("mémoire insuffisante")); }

// Little-endian store, so 0x12345678 becomes the bytes 78 56 34 12.
void store_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

using StreamPtr = std::unique_ptr<Stream>;

// A range of the archive.
class PackStream final : public Stream {
 public:
  PackStream(ByteSource& source, const PackRange& range) : source_(source), range_(range) {}
  // Hands out the range in pieces no larger than what is left: a 10-byte range read with a 4-byte
  // buffer gives 4, 4, 2. After that it gives one extra 0x00 if the range is flagged end_marker,
  // and then 0.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (out.empty()) return 0;
    if (pos_ < range_.size) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), range_.size - pos_));
      // A short read here means the archive holds less than the range claims.
      if (!read_exact(source_, range_.offset + pos_, out.first(n))) return fail(DataError::truncated);
      pos_ += n;
      return n;
    }
    if (range_.end_marker && !marker_given_) {
      out[0] = 0x00;  // LZMA2's end of stream
      marker_given_ = true;
      return 1;
    }
    return 0;
  }

 private:
  ByteSource& source_;
  PackRange range_;
  std::uint64_t pos_ = 0;
  bool marker_given_ = false;
};

// LZMA2 uncompressed chunks (control 0x01 or 0x02, a 16-bit size less one,
// the bytes), read from the archive straight into the caller's buffer; each
// read of a chunk's last bytes brings the next chunk's header along.
class Lzma2StoredStream final : public Stream {
 public:
  Lzma2StoredStream(ByteSource& source, const PackRange& range) : source_(source), range_(range) {}
  // When no chunk is open, it takes the next 3-byte header, either read now or kept from the last
  // read. For example, 01 00 FF opens a chunk of 0x00FF + 1 = 256 bytes. Chunk data is then copied
  // straight into out.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (out.empty()) return 0;
    if (left_ == 0) {
      // The range ends exactly on a chunk boundary, so the stream ends with no end byte.
      if (pos_ == range_.size) return 0;
      if (!have_header_) {
        // Between 1 and 2 bytes left where a header should be counts as truncation.
        if (range_.size - pos_ < kHeader) return fail(DataError::truncated);
        if (!read_exact(source_, range_.offset + pos_, header_)) return fail(DataError::truncated);
      }
      have_header_ = false;
      // Only uncompressed-chunk controls are accepted, so an end byte 0x00 or a compressed chunk
      // inside the range is treated as corrupt.
      if (header_[0] != 0x01 && header_[0] != 0x02) return fail(DataError::corrupt);
      pos_ += kHeader;
      // The header's bytes are counted into pos_ here, including for a header that was fetched
      // ahead by the previous read.
      left_ = (std::size_t{header_[1]} << 8 | header_[2]) + 1;
      if (left_ > range_.size - pos_) return fail(DataError::truncated);
    }
    const std::size_t n = std::min(out.size(), left_);
    // The next header, when there is one and the buffer has room for it.
    const bool ahead = n == left_ && out.size() >= n + kHeader && range_.size - pos_ - n >= kHeader;
    if (!read_exact(source_, range_.offset + pos_, out.first(ahead ? n + kHeader : n)))
      return fail(DataError::truncated);
    if (ahead) {
      std::memcpy(header_, out.data() + n, kHeader);
      have_header_ = true;
    }
    // pos_ moves only by the data bytes; the header fetched ahead is counted when it is used.
    pos_ += n;
    left_ -= n;
    return n;
  }

 private:
  static constexpr std::size_t kHeader = 3;
  ByteSource& source_;
  PackRange range_;
  std::uint64_t pos_ = 0;  // in the range
  std::size_t left_ = 0;   // of the current chunk
  std::uint8_t header_[kHeader] = {};
  bool have_header_ = false;
};

// Exactly `size` bytes of a coder: never more, and a failure when it ends short.
class SizedStream final : public Stream {
 public:
  SizedStream(StreamPtr inner, std::uint64_t size) : inner_(std::move(inner)), left_(size) {}
  // Requests are clamped to the bytes still owed. Once left_ reaches zero, the inner stream is not
  // read again, so anything past the size is ignored.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (left_ == 0 || out.empty()) return 0;
    auto n = inner_->read(out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_))));
    if (!n) return n;
    // The inner stream ending before the size is reached is reported as a size mismatch rather
    // than a short success.
    if (*n == 0) return fail(DataError::size_mismatch);
    left_ -= *n;
    return n;
  }

 private:
  StreamPtr inner_;
  std::uint64_t left_;
};

// Adapts a stream to a ByteReader fill callback. The shared_ptr keeps the lambda copyable while it
// owns the stream.
ByteReader::Fill fill_from(std::shared_ptr<Stream> input) {
  return [input = std::move(input)](std::span<std::uint8_t> buf) { return input->read(buf); };
}

// Any stream as LZMA2 uncompressed chunks, so that liblzma's filters can run over it.
class Lzma2Framer final : public Stream {
 public:
  // Keeps one framed chunk (3-byte header plus up to 64 KiB) in chunk_ and copies it out across as
  // many reads as the caller needs.
  explicit Lzma2Framer(StreamPtr input)
      : input_(std::move(input)), chunk_(std::make_unique_for_overwrite<std::uint8_t[]>(kHeader + kMaxChunk)) {}
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (out.empty()) return 0;
    if (at_ == size_) {
      if (ended_) return 0;
      std::size_t got = 0;
      // Fills the chunk in a loop because inner reads may come back short. The 64 KiB cap keeps
      // the size less one within 16 bits.
      while (got < kMaxChunk) {
        auto n = input_->read({chunk_.get() + kHeader + got, kMaxChunk - got});
        if (!n) return n;
        if (*n == 0) break;
        got += *n;
      }
      // Once the input is spent, a lone end byte is served; after it, every read returns 0.
      if (got == 0) {
        chunk_[0] = 0x00;  // end of stream
        size_ = 1;
        ended_ = true;
      } else {
        chunk_[0] = first_ ? 0x01 : 0x02;  // uncompressed, the first one resetting the dictionary
        // A full chunk of 65536 bytes is written as FF FF, and a 1-byte chunk as 00 00.
        chunk_[1] = static_cast<std::uint8_t>((got - 1) >> 8);
        chunk_[2] = static_cast<std::uint8_t>(got - 1);
        first_ = false;
        size_ = kHeader + got;
      }
      at_ = 0;
    }
    const std::size_t n = std::min(out.size(), size_ - at_);
    std::memcpy(out.data(), chunk_.get() + at_, n);
    at_ += n;
    return n;
  }

 private:
  static constexpr std::size_t kHeader = 3;
  static constexpr std::size_t kMaxChunk = std::size_t{1} << 16;
  StreamPtr input_;
  std::unique_ptr<std::uint8_t[]> chunk_;
  std::size_t at_ = 0, size_ = 0;
  bool first_ = true;
  bool ended_ = false;
};

// One liblzma raw decoder: filters (top first) over LZMA or LZMA2.
struct FilterSpec {
  // The converter or Delta filter this entry stands for.
  Kind kind;
  // BCJ start offset, taken from the coder's start.
  std::uint32_t start = 0;
  // For Delta, the distance less one; other filters ignore it.
  std::uint8_t param = 0;
};

class LzmaStream final : public Stream {
 public:
  // Builds a raw liblzma chain, top filter first, with the codec last and a terminator after it.
  // Each filter's options live in the stream's bcj_ or delta_ slot at that filter's position i.
  // Callers pass at most LZMA_FILTERS_MAX - 1 filters, which leaves room for the codec.
  static std::expected<StreamPtr, std::string> make(StreamPtr input, const std::vector<FilterSpec>& filters,
                                                    const Coder& codec) {
    auto s = std::unique_ptr<LzmaStream>(new LzmaStream(std::move(input)));
    lzma_filter chain[LZMA_FILTERS_MAX + 1];
    std::size_t n = 0;
    for (std::size_t i = 0; i < filters.size(); ++i) {
      const FilterSpec& f = filters[i];
      if (f.kind == Kind::Delta) {
        s->delta_[i].type = LZMA_DELTA_TYPE_BYTE;
        // A property of 0 gives distance 1, and 255 gives distance 256.
        s->delta_[i].dist = f.param + 1u;  // the property holds the distance less one
        chain[n++] = {LZMA_FILTER_DELTA, &s->delta_[i]};
        continue;
      }
      s->bcj_[i].start_offset = f.start;
      lzma_vli id = LZMA_FILTER_X86;
      switch (f.kind) {
        case Kind::X86: id = LZMA_FILTER_X86; break;
        case Kind::PowerPc: id = LZMA_FILTER_POWERPC; break;
        case Kind::Ia64: id = LZMA_FILTER_IA64; break;
        case Kind::Arm: id = LZMA_FILTER_ARM; break;
        case Kind::ArmThumb: id = LZMA_FILTER_ARMTHUMB; break;
        case Kind::Arm64: id = LZMA_FILTER_ARM64; break;
        case Kind::Sparc: id = LZMA_FILTER_SPARC; break;
        // Reached only for kinds that liblzma_filter does not accept.
        default: return std::unexpected(std::string("méthode non prise en charge"));
      }
      chain[n++] = {id, &s->bcj_[i]};
    }
    lzma_options_lzma& lz = s->lzma_;
    lz.dict_size = std::max(codec.dict, kMinDict);
    lz.lc = LZMA_LC_DEFAULT;
    lz.lp = LZMA_LP_DEFAULT;
    lz.pb = LZMA_PB_DEFAULT;
    if (codec.kind == Kind::Lzma) {
      // The LZMA properties byte is (pb * 5 + lp) * 9 + lc. For example, 93 gives lc 93 % 9 = 3,
      // then 93 / 9 = 10, so lp 10 % 5 = 0 and pb 10 / 5 = 2.
      unsigned p = codec.param;
      lz.lc = p % 9;
      p /= 9;
      lz.lp = p % 5;
      lz.pb = p / 5;
      // The size tells the decoder where the stream ends; an end marker may come too.
      lz.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
      // The 64-bit out_size is passed as two 32-bit halves.
      lz.ext_size_low = static_cast<std::uint32_t>(codec.out_size);
      lz.ext_size_high = static_cast<std::uint32_t>(codec.out_size >> 32);
      chain[n++] = {LZMA_FILTER_LZMA1EXT, &lz};
    } else {
      // For LZMA2, dict_size is the only option here taken from the coder.
      chain[n++] = {LZMA_FILTER_LZMA2, &lz};
    }
    chain[n] = {LZMA_VLI_UNKNOWN, nullptr};
    s->z_.allocator = lzma_large_allocator();
    const lzma_ret init = lzma_raw_decoder(&s->z_, chain);
    // An allocation failure gets its own message; any other init failure is treated as bad coder
    // properties.
    if (init == LZMA_MEM_ERROR) return no_memory();
    if (init != LZMA_OK) return fail(DataError::corrupt);
    return s;
  }
  ~LzmaStream() override { lzma_end(&z_); }

  // Loops until at least one byte has been produced or the stream has ended. Input is refilled
  // whenever the decoder has consumed all of it.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (ended_ || out.empty()) return 0;
    z_.next_out = out.data();
    z_.avail_out = out.size();
    while (z_.avail_out == out.size()) {
      if (z_.avail_in == 0 && !input_ended_) {
        auto n = input_->read({in_.get(), kInputBlock});
        if (!n) return std::unexpected(std::move(n.error()));
        // A zero-byte read marks the end of input; from then on, lzma_code is called with
        // LZMA_FINISH.
        if (*n == 0) input_ended_ = true;
        z_.next_in = in_.get();
        z_.avail_in = *n;
      }
      const lzma_ret ret = lzma_code(&z_, input_ended_ ? LZMA_FINISH : LZMA_RUN);
      if (ret == LZMA_STREAM_END) {
        ended_ = true;
        break;
      }
      if (ret == LZMA_MEM_ERROR) return no_memory();
      // With LZMA_FINISH and no progress possible, the compressed data stopped before the stream's
      // end.
      if (ret == LZMA_BUF_ERROR) return fail(DataError::truncated);
      if (ret != LZMA_OK) return fail(DataError::corrupt);
    }
    // The bytes written so far. This is 0 only when the stream ended during this call.
    return out.size() - z_.avail_out;
  }

 private:
  explicit LzmaStream(StreamPtr input)
      : input_(std::move(input)), in_(std::make_unique_for_overwrite<std::uint8_t[]>(kInputBlock)) {}

  StreamPtr input_;
  std::unique_ptr<std::uint8_t[]> in_;
  lzma_stream z_ = LZMA_STREAM_INIT;
  lzma_options_lzma lzma_{};
  lzma_options_bcj bcj_[LZMA_FILTERS_MAX]{};
  lzma_options_delta delta_[LZMA_FILTERS_MAX]{};
  bool input_ended_ = false;
  bool ended_ = false;
};

class DeflateStream final : public Stream {
 public:
  explicit DeflateStream(StreamPtr input)
      : input_(std::move(input)), in_(std::make_unique_for_overwrite<std::uint8_t[]>(kInputBlock)) {
    // Negative window bits select raw deflate with no zlib header. If init fails, ok_ stays false
    // and every read reports a memory failure.
    ok_ = ::inflateInit2(&z_, -MAX_WBITS) == Z_OK;
  }
  ~DeflateStream() override {
    if (ok_) ::inflateEnd(&z_);
  }
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (!ok_) return no_memory();
    if (ended_ || out.empty()) return 0;
    z_.next_out = out.data();
    // The request is clamped to what zlib's uInt counter can hold.
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), std::numeric_limits<uInt>::max()));
    const uInt want = z_.avail_out;
    while (z_.avail_out == want) {
      // All the input may be in before the output is all out: the decoder
      // then goes on with none.
      if (z_.avail_in == 0 && !input_ended_) {
        // The refill runs only when the last block is fully consumed, so input ending early does
        // not discard bytes zlib still holds.
        auto n = input_->read({in_.get(), kInputBlock});
        if (!n) return std::unexpected(std::move(n.error()));
        input_ended_ = *n == 0;
        z_.next_in = in_.get();
        z_.avail_in = static_cast<uInt>(*n);
      }
      const int rc = ::inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      if (rc == Z_MEM_ERROR) return no_memory();
      if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(DataError::corrupt);
      // Z_BUF_ERROR only means no progress this round; it becomes truncation once no more input
      // can come.
      if (rc == Z_BUF_ERROR && input_ended_) return fail(DataError::truncated);
    }
    return want - z_.avail_out;
  }

 private:
  StreamPtr input_;
  std::unique_ptr<std::uint8_t[]> in_;
  z_stream z_{};
  bool ok_ = false;
  bool input_ended_ = false;
  bool ended_ = false;
};

// BZip2, one stream or several one after the other.
class Bzip2Stream final : public Stream {
 public:
  explicit Bzip2Stream(StreamPtr input)
      : input_(std::move(input)), in_(std::make_unique_for_overwrite<std::uint8_t[]>(kInputBlock)) {}
  ~Bzip2Stream() override {
    if (open_) ::BZ2_bzDecompressEnd(&bz_);
  }
  // Each call loops until some output is produced, a concatenated bzip2 stream has been reopened,
  // or the input is fully spent.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (out.empty()) return 0;
    const auto want = static_cast<unsigned>(std::min<std::size_t>(out.size(), std::numeric_limits<unsigned>::max()));
    for (;;) {
      if (bz_.avail_in == 0 && !input_ended_) {
        auto n = input_->read({in_.get(), kInputBlock});
        if (!n) return std::unexpected(std::move(n.error()));
        if (*n == 0) input_ended_ = true;
        bz_.next_in = reinterpret_cast<char*>(in_.get());
        bz_.avail_in = static_cast<unsigned>(*n);
      }
      if (!open_) {
        // No input is left once a stream has closed, so the whole member sequence is done.
        if (bz_.avail_in == 0) return 0;  // no further stream
        // The pending input pointers are saved before init and put back after it, so the bytes
        // already read stay queued for the new decoder.
        char* next = bz_.next_in;
        const unsigned avail = bz_.avail_in;
        // Decoder memory goes through block_alloc and block_free.
        bz_.bzalloc = [](void*, int count, int size) { return block_alloc(count, size); };
        bz_.bzfree = [](void*, void* p) { block_free(p); };
        if (::BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK) return no_memory();
        bz_.next_in = next;
        bz_.avail_in = avail;
        open_ = true;
      }
      bz_.next_out = reinterpret_cast<char*>(out.data());
      bz_.avail_out = want;
      const int rc = ::BZ2_bzDecompress(&bz_);
      const std::size_t got = want - bz_.avail_out;
      // At the end of one member, the decoder is torn down but the leftover input is kept. The
      // next loop iteration then opens the following member on it.
      if (rc == BZ_STREAM_END) {
        char* next = bz_.next_in;
        const unsigned avail = bz_.avail_in;
        ::BZ2_bzDecompressEnd(&bz_);
        open_ = false;
        // The struct is zeroed so the next init starts from a fresh state.
        bz_ = bz_stream{};
        bz_.next_in = next;
        bz_.avail_in = avail;
      } else if (rc == BZ_MEM_ERROR) {
        return no_memory();
      } else if (rc != BZ_OK) {
        return fail(DataError::corrupt);
      } else if (got == 0 && bz_.avail_in == 0 && input_ended_) {
        // No output, no input left, no more coming, and the stream is not at its end: the data
        // stops inside a member.
        return fail(DataError::truncated);
      }
      // A round that produced nothing, such as one that only closed a member, goes around again
      // instead of returning 0.
      if (got > 0) return got;
    }
  }

 private:
  StreamPtr input_;
  std::unique_ptr<std::uint8_t[]> in_;
  bz_stream bz_{};
  bool open_ = false;
  bool input_ended_ = false;
};

class Deflate64Stream final : public Stream {
 public:
  // Inflate64 reads the inner stream through this callback. An inner failure is saved and reported
  // as a truncation code, so read() can return the original text instead.
  explicit Deflate64Stream(StreamPtr input)
      : input_(std::move(input)),
        dec_([this](std::span<std::uint8_t> buf) -> std::expected<std::size_t, std::error_code> {
          auto n = input_->read(buf);
          if (n) return *n;
          input_error_ = std::move(n.error());
          return std::unexpected(make_error_code(DataError::truncated));
        }) {}
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    auto n = dec_.read(out);
    if (n) return *n;
    // The inner stream's own error text takes precedence over the decoder's code.
    if (input_error_) return std::unexpected(*input_error_);
    return std::unexpected(n.error().message());
  }

 private:
  StreamPtr input_;
  std::optional<std::string> input_error_;
  Inflate64 dec_;
};

class PpmdStream final : public Stream {
 public:
  // The inner stream feeds a ByteReader, from which the PPMd decoder pulls bytes as it needs them.
  PpmdStream(StreamPtr input, std::unique_ptr<Ppmd7Decoder> dec)
      : in_(fill_from(std::shared_ptr<Stream>(std::move(input)))), dec_(std::move(dec)) {}
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (!started_) {
      started_ = true;
      // The decoder's start step reads its initial bytes, once, before the first decode.
      if (!dec_->start(in_)) return checked(fail(DataError::corrupt));
    }
    const std::size_t n = dec_->decode(in_, out);
    if (dec_->failed()) return checked(fail(DataError::corrupt));
    // An overrun means the decoder asked for bytes past the end of the input.
    if (in_.error() || in_.overrun() > 0) return checked(fail(DataError::truncated));
    return n;
  }

 private:
  // A read error from the input takes precedence over the decode error it caused.
  std::expected<std::size_t, std::string> checked(std::unexpected<std::string> e) {
    if (in_.error()) return std::unexpected(*in_.error());
    return e;
  }
  ByteReader in_;
  std::unique_ptr<Ppmd7Decoder> dec_;
  bool started_ = false;
};

class OwnLzmaStream final : public Stream {
 public:
  // Used for LZMA data that liblzma_codec rejects and for LZMA2 whose chunks do; the decoder is
  // given the raw properties, dictionary and output size.
  OwnLzmaStream(StreamPtr input, std::unique_ptr<LzmaDecoder> dec)
      : in_(fill_from(std::shared_ptr<Stream>(std::move(input)))), dec_(std::move(dec)) {}
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    const std::size_t n = dec_->decode(in_, out);
    // Input errors are checked first, so a failing source is not reported as corrupt data.
    if (in_.error()) return std::unexpected(*in_.error());
    if (dec_->failed()) return fail(DataError::corrupt);
    if (in_.overrun() > 0) return fail(DataError::truncated);
    return n;
  }

 private:
  ByteReader in_;
  std::unique_ptr<LzmaDecoder> dec_;
};

// x86 branch conversion with its four streams: the main one, CALL and JMP
// targets (big-endian absolute addresses), and a range coder telling which
// E8, E9 and 0F 8x bytes were converted.
class Bcj2Stream final : public Stream {
 public:
  // Inputs are taken in order: main, CALL, JMP and range coder. Every probability starts at half
  // of 2048, that is 1024.
  Bcj2Stream(std::vector<StreamPtr> in, std::uint64_t size)
      : main_(fill_from(std::move(in[0]))),
        call_(fill_from(std::move(in[1])), 4096),
        jump_(fill_from(std::move(in[2])), 4096),
        rc_(fill_from(std::move(in[3])), 4096),
        size_(size) {
    std::fill(std::begin(probs_), std::end(probs_), std::uint16_t{kBitTotal / 2});
  }

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (!started_) {
      started_ = true;
      // The range decoder is primed with 5 bytes; the first is shifted out of the 32-bit code.
      for (int i = 0; i < 5; ++i) code_ = (code_ << 8) | rc_.byte();
      if (auto bad = check(); !bad) return std::unexpected(bad.error());
    }
    std::size_t n = 0;
    while (n < out.size() && produced_ < size_) {
      // pending_ holds a converted 4-byte address still being emitted; pending_at_ equal to 4
      // means there is none.
      if (pending_at_ < 4) {
        out[n++] = pending_[pending_at_++];
        ++produced_;
        continue;
      }
      if (need_bit_) {
        need_bit_ = false;
        // A 0 bit means the marker was an ordinary byte, so it becomes the previous byte and no
        // address follows.
        if (bit(prob_index_) == 0) {
          prev_ = marker_;
          continue;
        }
        ByteReader& from = marker_ == 0xE8 ? call_ : jump_;
        std::uint32_t target = 0;
        // The target address is read big-endian from the CALL or JMP stream.
        for (int i = 0; i < 4; ++i) target = (target << 8) | from.byte();
        if (auto bad = check(); !bad) return std::unexpected(bad.error());
        // ip_ counts output bytes up to and including the marker. With ip_ 0x100 and target
        // 0x1234, the relative value is 0x1234 - 0x104 = 0x1130, which is emitted as 30 11 00 00.
        const std::uint32_t relative = target - (ip_ + 4);
        store_le32(pending_, relative);
        pending_at_ = 0;
        ip_ += 4;
        // The next 0F test must see the last byte written, which is the address's top byte.
        prev_ = static_cast<std::uint8_t>(relative >> 24);
        continue;
      }
      // Main bytes are scanned in place from the reader's buffer and consumed only up to the first
      // marker.
      const auto avail = main_.available();
      if (avail.empty()) break;
      // The scan stops at whichever ends first: the buffered main bytes, the caller's room, or the
      // declared size.
      const std::size_t limit = static_cast<std::size_t>(
          std::min<std::uint64_t>({avail.size(), out.size() - n, size_ - produced_}));
      std::size_t k = 0;
      std::uint8_t prev = prev_;
      while (k < limit) {
        const std::uint8_t b = avail[k++];
        // E8 and E9 are matched through the low bit mask, and 0F followed by 80 to 8F is a
        // conditional jump.
        if ((b & 0xFE) == 0xE8 || (prev == 0x0F && (b & 0xF0) == 0x80)) {
          marker_ = b;
          // E8 gets one of 256 contexts chosen by the byte before it (indices 2 to 257), E9 uses
          // index 1, and conditional jumps use index 0.
          prob_index_ = b == 0xE8 ? 2u + prev : (b == 0xE9 ? 1u : 0u);
          // The marker's bit follows, unless the marker ends the stream.
          need_bit_ = produced_ + k < size_;
          break;
        }
        prev = b;
      }
      // The copy includes the marker byte itself; its address, if any, follows on a later pass.
      std::memcpy(out.data() + n, avail.data(), k);
      main_.consume(k);
      n += k;
      produced_ += k;
      ip_ += static_cast<std::uint32_t>(k);
      // While a bit is pending, prev_ keeps the byte before the marker; it is replaced once the
      // bit is decoded.
      if (!need_bit_) prev_ = k > 0 ? avail[k - 1] : prev_;
      else prev_ = prev;
    }
    if (auto bad = check(); !bad) return std::unexpected(bad.error());
    return n;
  }

 private:
  static constexpr std::uint32_t kTop = 1u << 24;
  static constexpr unsigned kBitTotal = 1u << 11;

  // A binary range decoder with 11-bit probabilities and a shift of 5. With p = 1024 and a full
  // range, bound is 0x1FFFFF * 1024 = 0x7FFFFC00. A 0 bit then raises p to 1024 + 32 = 1056.
  unsigned bit(unsigned index) {
    std::uint16_t& p = probs_[index];
    if (range_ < kTop) {
      range_ <<= 8;
      code_ = (code_ << 8) | rc_.byte();
    }
    const std::uint32_t bound = (range_ >> 11) * p;
    if (code_ < bound) {
      range_ = bound;
      p = static_cast<std::uint16_t>(p + ((kBitTotal - p) >> 5));
      return 0;
    }
    range_ -= bound;
    code_ -= bound;
    p = static_cast<std::uint16_t>(p - (p >> 5));
    return 1;
  }

  // Returns the first reader's error text. Overruns count only for the three side streams, because
  // main_ is read only through available and consume.
  std::expected<void, std::string> check() const {
    for (const ByteReader* r : {&main_, &call_, &jump_, &rc_})
      if (r->error()) return std::unexpected(*r->error());
    if (call_.overrun() > 0 || jump_.overrun() > 0 || rc_.overrun() > 0) return fail(DataError::truncated);
    return {};
  }

  ByteReader main_, call_, jump_, rc_;
  std::uint64_t size_;
  std::uint64_t produced_ = 0;
  std::uint16_t probs_[2 + 256];
  std::uint32_t range_ = 0xFFFFFFFF, code_ = 0;
  bool started_ = false;
  std::uint8_t prev_ = 0;
  std::uint32_t ip_ = 0;
  std::uint8_t pending_[4] = {};
  unsigned pending_at_ = 4;
  bool need_bit_ = false;
  std::uint8_t marker_ = 0;
  unsigned prob_index_ = 0;
};

// A converter that works in place on a window of the stream and may need a
// few bytes of what follows before its last bytes are final.
using Convert = std::size_t (*)(std::uint8_t* buf, std::size_t size, std::uint32_t pos);

// convert_ rewrites a window of up to 64 KiB in place and returns how many leading bytes are
// final. Those bytes are handed out and the rest are shifted down. Once all ready bytes are gone,
// the buffer is topped up and converted again.
class ConvertStream final : public Stream {
 public:
  ConvertStream(StreamPtr input, Convert convert, std::uint32_t start)
      : input_(std::move(input)),
        convert_(convert),
        buf_(std::make_unique_for_overwrite<std::uint8_t[]>(kWindow)),
        pos_(start) {}
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (out.empty()) return 0;
    while (ready_ == 0) {
      if (have_ == 0 && input_ended_) return 0;
      while (!input_ended_ && have_ < kWindow) {
        auto n = input_->read({buf_.get() + have_, kWindow - have_});
        if (!n) return n;
        if (*n == 0) input_ended_ = true;
        have_ += *n;
      }
      // pos_ is the stream offset of buf_[0], which the converter uses for position-relative
      // targets.
      ready_ = convert_(buf_.get(), have_, pos_);
      // At the end, what the converter could not decide stays as it is.
      if (input_ended_) ready_ = have_;
    }
    const std::size_t n = std::min(out.size(), ready_);
    std::memcpy(out.data(), buf_.get(), n);
    // The undecided tail moves to the front to be converted again with the bytes that follow it.
    std::memmove(buf_.get(), buf_.get() + n, have_ - n);
    have_ -= n;
    ready_ -= n;
    pos_ += static_cast<std::uint32_t>(n);
    return n;
  }

 private:
  static constexpr std::size_t kWindow = std::size_t{64} << 10;
  StreamPtr input_;
  Convert convert_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t have_ = 0, ready_ = 0;
  std::uint32_t pos_;
  bool input_ended_ = false;
};

std::size_t swap2(std::uint8_t* buf, std::size_t size, std::uint32_t) {
  // An odd trailing byte waits for the next window. For example, 01 02 03 yields 02 01, and the 03
  // is held back.
  const std::size_t n = size & ~std::size_t{1};
  for (std::size_t i = 0; i < n; i += 2) std::swap(buf[i], buf[i + 1]);
  return n;
}

std::size_t swap4(std::uint8_t* buf, std::size_t size, std::uint32_t) {
  // Each whole 4-byte group is reversed, so 01 02 03 04 becomes 04 03 02 01; 1 to 3 trailing bytes
  // wait.
  const std::size_t n = size & ~std::size_t{3};
  for (std::size_t i = 0; i < n; i += 4) {
    std::swap(buf[i], buf[i + 3]);
    std::swap(buf[i + 1], buf[i + 2]);
  }
  return n;
}

// These are the kinds that can sit above the codec in one liblzma raw chain.
bool liblzma_filter(Kind k) {
  switch (k) {
    case Kind::X86:
    case Kind::PowerPc:
    case Kind::Ia64:
    case Kind::Arm:
    case Kind::ArmThumb:
    case Kind::Arm64:
    case Kind::Sparc:
    case Kind::Delta: return true;
    default: return false;
  }
}

// liblzma's LZMA takes lc + lp up to 4, as every 7-Zip preset writes.
bool liblzma_codec(const Coder& c) {
  if (c.kind == Kind::Lzma2) return true;
  // Here param 93 gives lc 3 plus lp 0 = 3, which passes. Param 13 gives lc 4 plus lp 1 = 5, which
  // goes to LzmaDecoder.
  return c.kind == Kind::Lzma && c.param % 9 + (c.param / 9) % 5 <= 4;
}

// A packed input reads its archive range raw; any other input opens that coder, which is itself
// size-capped.
std::expected<StreamPtr, std::string> open_input(ByteSource& source, const Plan& plan, const Input& in) {
  if (in.packed) return std::make_unique<PackStream>(source, plan.packs.at(in.index));
  return open_coder(source, plan, in.index);
}

std::expected<StreamPtr, std::string> open_unsized(ByteSource& source, const Plan& plan, const Coder& c) {
  auto input = [&](std::size_t k) { return open_input(source, plan, c.inputs.at(k)); };
  switch (c.kind) {
    case Kind::Copy: return input(0);
    // Stored LZMA2 chunks are copied straight from the archive, so this only works directly over a
    // pack range.
    case Kind::Lzma2Stored: {
      const Input& in = c.inputs.at(0);
      if (!in.packed) return fail(DataError::corrupt);
      return std::make_unique<Lzma2StoredStream>(source, plan.packs.at(in.index));
    }
    case Kind::Lzma:
    case Kind::Lzma2: {
      auto in = input(0);
      if (!in) return in;
      // liblzma is used with no filters above it.
      if (liblzma_codec(c)) return LzmaStream::make(std::move(*in), {}, c);
      auto dec = LzmaDecoder::create(c.param, c.dict, c.out_size);
      if (!dec) return no_memory();
      return std::make_unique<OwnLzmaStream>(std::move(*in), std::move(dec));
    }
    case Kind::Ppmd: {
      auto in = input(0);
      if (!in) return in;
      auto dec = Ppmd7Decoder::create(c.param, c.dict);
      if (!dec) return no_memory();
      return std::make_unique<PpmdStream>(std::move(*in), std::move(dec));
    }
    case Kind::Bzip2: {
      auto in = input(0);
      if (!in) return in;
      return std::make_unique<Bzip2Stream>(std::move(*in));
    }
    case Kind::Deflate: {
      auto in = input(0);
      if (!in) return in;
      return std::make_unique<DeflateStream>(std::move(*in));
    }
    case Kind::Deflate64: {
      auto in = input(0);
      if (!in) return in;
      return std::make_unique<Deflate64Stream>(std::move(*in));
    }
    case Kind::Bcj2: {
      std::vector<StreamPtr> ins;
      // BCJ2 needs all four of its inputs open before it can run.
      for (std::size_t k = 0; k < 4; ++k) {
        auto in = input(k);
        if (!in) return in;
        ins.push_back(std::move(*in));
      }
      return std::make_unique<Bcj2Stream>(std::move(ins), c.out_size);
    }
    case Kind::RiscV:
    case Kind::Swap2:
    case Kind::Swap4: {
      auto in = input(0);
      if (!in) return in;
      const Convert convert = c.kind == Kind::RiscV ? riscv_decode : c.kind == Kind::Swap2 ? swap2 : swap4;
      return std::make_unique<ConvertStream>(std::move(*in), convert, c.start);
    }
    default: break;
  }
  // liblzma's converters: as many as a chain takes, over LZMA or LZMA2 when
  // that is what lies below, else over the framed output of whatever does.
  std::vector<FilterSpec> filters{{c.kind, c.start, c.param}};
  // Walks down through converter coders whose out_size equals this coder's, stopping at a pack
  // stream or at LZMA_FILTERS_MAX - 1 filters.
  const Input* below = &c.inputs.at(0);
  while (!below->packed && filters.size() < LZMA_FILTERS_MAX - 1) {
    const Coder& next = plan.coders.at(below->index);
    if (!liblzma_filter(next.kind) || next.out_size != c.out_size) break;
    filters.push_back({next.kind, next.start, next.param});
    below = &next.inputs.at(0);
  }
  if (!below->packed) {
    const Coder& codec = plan.coders.at(below->index);
    // The codec directly under the filters joins the same liblzma chain if liblzma can decode it
    // and its size matches.
    if (liblzma_codec(codec) && codec.out_size == c.out_size) {
      auto in = open_input(source, plan, codec.inputs.at(0));
      if (!in) return in;
      return LzmaStream::make(std::move(*in), filters, codec);
    }
  }
  // Otherwise the lowest coder reached is opened as its own stream and framed.
  auto in = open_input(source, plan, *below);
  if (!in) return in;
  Coder framed;
  framed.kind = Kind::Lzma2;
  // The dictionary size equals the largest framed chunk, 64 KiB.
  framed.dict = std::uint32_t{1} << 16;
  return LzmaStream::make(std::make_unique<Lzma2Framer>(std::move(*in)), filters, framed);
}

}  // namespace

std::expected<std::unique_ptr<Stream>, std::string> open_coder(ByteSource& source, const Plan& plan,
                                                               std::size_t index) {
  // Each coder gets its own size cap. Nested coders reached through open_input are capped as well.
  const Coder& c = plan.coders.at(index);
  auto s = open_unsized(source, plan, c);
  if (!s) return s;
  return std::make_unique<SizedStream>(std::move(*s), c.out_size);
}

std::size_t riscv_decode(std::uint8_t* buf, std::size_t size, std::uint32_t pos) {
  // Eight bytes past the scan position must be present, because an AUIPC pair spans 8 bytes. The
  // last 8 bytes of a window are therefore never final here.
  if (size < 8) return 0;
  const std::size_t last = size - 8;
  std::size_t i = 0;
  // Instructions are scanned at 2-byte steps. i <= last keeps i + 7 inside the buffer.
  for (; i <= last; i += 2) {
    std::uint32_t inst = buf[i];
    if (inst == 0xEF) {
      // JAL whose rd is x1 or x5: its target comes back relative.
      const std::uint32_t b1 = buf[i + 1];
      if ((b1 & 0x0D) != 0) continue;
      const std::uint32_t b2 = buf[i + 2];
      const std::uint32_t b3 = buf[i + 3];
      // The stored absolute target is gathered from the three upper bytes, then made relative to
      // the stream offset pos + i.
      std::uint32_t addr = ((b1 & 0xF0) << 13) | (b2 << 9) | (b3 << 1);
      addr -= pos + static_cast<std::uint32_t>(i);
      buf[i + 1] = static_cast<std::uint8_t>((b1 & 0x0F) | ((addr >> 8) & 0xF0));
      buf[i + 2] = static_cast<std::uint8_t>(((addr >> 16) & 0x0F) | ((addr >> 7) & 0x10) | ((addr << 4) & 0xE0));
      buf[i + 3] = static_cast<std::uint8_t>(((addr >> 4) & 0x7F) | ((addr >> 13) & 0x80));
      // Skips the rest of the 4-byte instruction; the loop adds the other 2.
      i += 4 - 2;
    } else if ((inst & 0x7F) == 0x17) {
      // AUIPC and the instruction after it.
      inst |= std::uint32_t{buf[i + 1]} << 8 | std::uint32_t{buf[i + 2]} << 16 | std::uint32_t{buf[i + 3]} << 24;
      std::uint32_t inst2;
      if ((inst & 0xE80) != 0) {
        // rd is neither x0 nor x2: left alone unless it was a rare pair the
        // encoder swapped out of the way.
        inst2 = load_le32(buf + i + 4);
        if ((((inst << 8) ^ (inst2 - 3)) & 0xF8003) != 0) {
          // Skips both words of the pair.
          i += 6 - 2;
          continue;
        }
        const std::uint32_t addr = (inst & 0xFFFFF000) + (inst2 >> 20);
        inst = 0x17 | (2 << 7) | (inst2 << 12);
        inst2 = addr;
      } else {
        // rd x0 or x2 marks a converted pair: the second word holds the
        // absolute target, big-endian.
        const std::uint32_t rs1 = inst >> 27;
        if (((inst - 0x3117) << 18) >= (rs1 & 0x1D)) {
          // This is not a converted pair, so only this word is skipped.
          i += 4 - 2;
          continue;
        }
        std::uint32_t addr = load_be32(buf + i + 4);
        // The big-endian absolute target is made relative to the pair's stream offset pos + i.
        addr -= pos + static_cast<std::uint32_t>(i);
        inst2 = (inst >> 12) | (addr << 20);
        // Adding 0x800 before masking accounts for the sign extension of the low 12 bits carried
        // in the second instruction.
        inst = 0x17 | (rs1 << 7) | ((addr + 0x800) & 0xFFFFF000);
      }
      store_le32(buf + i, inst);
      store_le32(buf + i + 4, inst2);
      i += 8 - 2;
    }
  }
  // The scan stops at the first position past last; every byte before i is final, and the rest is
  // left for the next call.
  return i;
}

}  // namespace orbel::archive::sevenz
