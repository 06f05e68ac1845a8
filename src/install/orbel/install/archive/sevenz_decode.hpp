#pragma once
// Decoding the packed streams of our 7z reader. A folder becomes a `Plan`:
// its coders as a tree whose leaves are byte ranges of the archive. One job
// runs a plan (or a piece of an LZMA2 stream cut at a dictionary reset); a
// pipeline runs jobs on several threads and hands their output back in job
// order.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "orbel/install/archive/zip_reader.hpp"

namespace orbel::archive {

// The archive's bytes come through the ZIP reader's positioned source, read
// from several threads at once (pread, or memory).
using ByteSource = ZipSource;

// Exactly out.size() bytes at `offset`; false when the archive ends first.
bool read_exact(ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> out);

namespace sevenz {

enum class Kind : std::uint8_t {
  Copy,
  Lzma,
  Lzma2,
  Ppmd,
  Bzip2,
  Deflate,
  Deflate64,
  Bcj2,
  // Branch converters and Delta: one input, output of the same size.
  X86,
  PowerPc,
  Ia64,
  Arm,
  ArmThumb,
  Arm64,
  Sparc,
  RiscV,
  Delta,
  Swap2,
  Swap4,
  // Not a 7z coder: a stretch of an LZMA2 stream made only of uncompressed
  // chunks that nothing after refers to, read without a decoder.
  Lzma2Stored,
};

// Where a coder's input comes from: another coder of the plan, or a range of
// the archive.
struct Input {
  bool packed = false;
  std::uint32_t index = 0;
};

struct Coder {
  Kind kind = Kind::Copy;
  std::uint64_t out_size = 0;
  std::vector<Input> inputs;
  std::uint32_t dict = 0;   // LZMA, LZMA2: the dictionary to allocate; PPMd: the model's memory
  std::uint8_t param = 0;   // LZMA: lc/lp/pb; PPMd: the order; Delta: the distance
  std::uint32_t start = 0;  // branch converters: the position of the first byte
};

struct PackRange {
  std::uint64_t offset = 0;  // in the archive
  std::uint64_t size = 0;
  bool end_marker = false;  // an LZMA2 piece cut out of a longer stream gets its end byte
};

struct Plan {
  std::vector<Coder> coders;  // coders[0] gives the output
  std::vector<PackRange> packs;
};

struct DecodeJob {
  std::shared_ptr<const Plan> plan;
  std::uint64_t out_size = 0;  // what the job must produce: its first coder's size
  // Where the job's output starts in its folder, and the folder's entry
  // boundaries (ends of its substreams), so that each chunk's CRCs stop at them.
  std::uint64_t folder_offset = 0;
  std::shared_ptr<const std::vector<std::uint64_t>> boundaries;
};

struct CrcSegment {
  std::size_t size;
  std::uint32_t crc;
};

inline constexpr std::size_t kChunkSize = std::size_t{1} << 20;

class ChunkPool;

// A chunk's bytes: a pool's buffer, given back when dropped, or its own.
struct ChunkFree {
  ChunkPool* pool = nullptr;
  void operator()(std::uint8_t* p) const;
};
using ChunkBytes = std::unique_ptr<std::uint8_t[], ChunkFree>;

class Stream;

struct Chunk {
  ChunkBytes data;
  std::size_t size = 0;
  std::vector<CrcSegment> segments;  // cover [0, size), cut at entry boundaries
  // Or, for a job the reader reads itself, its stream (`size` bytes long).
  std::shared_ptr<Stream> stream;
};

// Jobs that cost no decoding (stretches of LZMA2 uncompressed chunks) are
// read by the pipeline's reader itself, straight into its own buffer.
bool read_by_reader(const DecodeJob& job);

// Buffers of kChunkSize bytes for a pipeline's chunks, taken from the system
// and used again and again: a long extraction keeps touching the same pages,
// and they all go back when the pool ends.
class ChunkPool {
 public:
  ChunkPool() = default;
  ~ChunkPool();
  ChunkPool(const ChunkPool&) = delete;
  ChunkPool& operator=(const ChunkPool&) = delete;

  // A buffer, or none when memory lacks.
  ChunkBytes take();
  void give_back(std::uint8_t* p);

 private:
  std::mutex mu_;
  std::vector<std::uint8_t*> free_;
};

// Runs one job, handing each chunk (from `pool` when given) to `emit`;
// `emit` answers false to stop (the job then ends without error). The error
// text on a failure.
std::expected<void, std::string> run_job(ByteSource& source, const DecodeJob& job,
                                         const std::function<bool(Chunk&&)>& emit, ChunkPool* pool = nullptr);

// A job whose plan is one LZMA2 coder, cut at its stream's dictionary resets
// into jobs of at least `min_piece` output bytes each, and whose runs of
// uncompressed chunks that nothing after refers to (at least `min_piece`
// long) become `Lzma2Stored` jobs of about that size; the job itself when it
// cannot be cut (another plan, no reset to start at, chunk headers that do
// not add up).
std::vector<DecodeJob> split_lzma2(ByteSource& source, const DecodeJob& whole, std::uint64_t min_piece);

// Runs jobs on up to `threads` threads, at most `budget` decoded bytes held
// ahead of the reader (and one chunk more: the job being read always gets to
// hand the reader its next chunk). A job read by the reader itself comes as
// one chunk holding its stream.
class Pipeline {
 public:
  Pipeline(ByteSource& source, std::vector<DecodeJob> jobs, unsigned threads, std::uint64_t budget);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // The next chunk in job order; none after the last job; the first job
  // failure's text.
  std::expected<std::optional<Chunk>, std::string> next();

 private:
  struct Slot {
    std::deque<Chunk> ready;
    bool done = false;
    bool by_reader = false;  // handed to the reader whole, never to a worker
    std::optional<std::string> error;
  };
  void work();
  bool push(std::size_t job, Chunk&& chunk);

  ByteSource& source_;
  ChunkPool pool_;  // outlives the chunks held in the slots
  std::vector<DecodeJob> jobs_;
  std::vector<Slot> slots_;
  std::uint64_t budget_;
  std::size_t window_;
  std::mutex mu_;
  std::condition_variable data_cv_;
  std::condition_variable space_cv_;
  std::size_t next_job_ = 0;
  std::size_t head_ = 0;
  std::uint64_t held_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Threads and memory for decoding on this machine.
unsigned default_threads();
std::uint64_t default_budget(unsigned threads);

}  // namespace sevenz
}  // namespace orbel::archive
