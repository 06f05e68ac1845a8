#include "orbel/install/archive/sevenz_decode.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "orbel/install/archive/data_error.hpp"
#include "orbel/install/archive/large_buffer.hpp"
#include "orbel/install/archive/sevenz_coders.hpp"

namespace orbel::archive {
bool read_exact(ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> out) {
  auto n = source.read_at(offset, out);
  return n && *n == out.size();
}

namespace sevenz {
namespace {

constexpr std::uint32_t kMinDict = 4096;
// Decoded bytes held ahead of the entry being written. A worker decodes a
// whole block (64 MiB from `7zz a -mmt`) before the writer reaches it, so the
// budget follows the threads, up to a fixed ceiling: a player's machine runs
// a game beside the launcher.
constexpr std::uint64_t kReadAheadPerThread = std::uint64_t{64} << 20;
constexpr std::uint64_t kReadAheadMin = std::uint64_t{128} << 20;
constexpr std::uint64_t kReadAheadMax = std::uint64_t{512} << 20;

std::string data_text(DataError e) { return make_error_code(e).message(); }

// CRCs of the chunk's bytes, cut where an entry of the folder ends.
void segment(Chunk& chunk, std::uint64_t folder_pos, const std::vector<std::uint64_t>* boundaries) {
  std::size_t at = 0;
  auto next = boundaries != nullptr ? std::upper_bound(boundaries->begin(), boundaries->end(), folder_pos)
                                    : std::vector<std::uint64_t>::const_iterator{};
  while (at < chunk.size) {
    std::size_t len = chunk.size - at;
    if (boundaries != nullptr && next != boundaries->end() && *next - (folder_pos + at) < len) {
      len = static_cast<std::size_t>(*next - (folder_pos + at));
      ++next;
    }
    const auto crc = static_cast<std::uint32_t>(::crc32_z(0, chunk.data.get() + at, len));
    chunk.segments.push_back({len, crc});
    at += len;
  }
}

Chunk new_chunk(std::uint64_t left, ChunkPool* pool) {
  Chunk c;
  if (pool != nullptr) {
    c.data = pool->take();
  } else {
    const auto cap = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, left));
    c.data = ChunkBytes(new (std::nothrow) std::uint8_t[cap]);
  }
  return c;
}

}  // namespace

void ChunkFree::operator()(std::uint8_t* p) const {
  if (pool != nullptr) pool->give_back(p);
  else delete[] p;
}

ChunkPool::~ChunkPool() {
  for (std::uint8_t* p : free_) large_free(p, kChunkSize);
}

ChunkBytes ChunkPool::take() {
  std::uint8_t* p = nullptr;
  {
    std::lock_guard g(mu_);
    if (!free_.empty()) {
      p = free_.back();
      free_.pop_back();
    }
  }
  if (p == nullptr) p = static_cast<std::uint8_t*>(large_alloc(kChunkSize));
  return ChunkBytes(p, ChunkFree{p != nullptr ? this : nullptr});
}

void ChunkPool::give_back(std::uint8_t* p) {
  std::lock_guard g(mu_);
  free_.push_back(p);
}

std::expected<void, std::string> run_job(ByteSource& source, const DecodeJob& job,
                                         const std::function<bool(Chunk&&)>& emit, ChunkPool* pool) {
  if (!job.plan || job.plan->coders.empty() || job.plan->coders[0].out_size != job.out_size)
    return std::unexpected(data_text(DataError::corrupt));
  auto root = open_coder(source, *job.plan, 0);
  if (!root) return std::unexpected(std::move(root.error()));
  std::uint64_t produced = 0;
  while (produced < job.out_size) {
    Chunk c = new_chunk(job.out_size - produced, pool);
    if (!c.data) return std::unexpected(std::string("mémoire insuffisante"));
    const auto cap = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, job.out_size - produced));
    while (c.size < cap) {
      auto n = (*root)->read({c.data.get() + c.size, cap - c.size});
      if (!n) return std::unexpected(std::move(n.error()));
      if (*n == 0) return std::unexpected(data_text(DataError::size_mismatch));
      c.size += *n;
    }
    segment(c, job.folder_offset + produced, job.boundaries.get());
    produced += c.size;
    if (!emit(std::move(c))) return {};
  }
  return {};
}

namespace {

constexpr std::uint8_t kLzma2End = 0x00;
constexpr std::uint8_t kLzma2CopyReset = 0x01;
constexpr std::uint8_t kLzma2Copy = 0x02;
constexpr std::uint8_t kLzma2Packed = 0x80;
constexpr std::uint8_t kLzma2PackedProps = 0xC0;  // state reset with new properties
constexpr std::uint8_t kLzma2PackedReset = 0xE0;  // ... and a dictionary reset

struct Cut {
  std::uint64_t in;   // offset in the packed stream
  std::uint64_t out;  // offset in the output
};

}  // namespace

std::vector<DecodeJob> split_lzma2(ByteSource& source, const DecodeJob& whole, std::uint64_t min_piece) {
  std::vector<DecodeJob> single{whole};
  const Plan& plan = *whole.plan;
  if (plan.coders.size() != 1 || plan.coders[0].kind != Kind::Lzma2 || plan.packs.size() != 1) return single;
  const Coder& codec = plan.coders[0];
  const PackRange& pack = plan.packs[0];
  min_piece = std::max<std::uint64_t>(min_piece, 1);

  std::vector<DecodeJob> jobs;
  auto piece = [&](Kind kind, Cut from, Cut to, bool end_marker) {
    auto p = std::make_shared<Plan>();
    Coder c = codec;
    c.kind = kind;
    c.out_size = to.out - from.out;
    // Nothing before the piece is ever referred to: its own size is dictionary enough.
    c.dict = kind == Kind::Lzma2 ? static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                       codec.dict, std::max<std::uint64_t>(c.out_size, kMinDict)))
                                 : 0;
    p->coders.push_back(std::move(c));
    p->packs.push_back({pack.offset + from.in, to.in - from.in, end_marker});
    DecodeJob job = whole;
    job.out_size = to.out - from.out;
    job.folder_offset = whole.folder_offset + from.out;
    job.plan = std::move(p);
    jobs.push_back(std::move(job));
  };

  // A dictionary reset (an uncompressed chunk 0x01, or a packed chunk 0xE0
  // and above) starts an epoch that refers to nothing before it, and a
  // decoder may start there: both liblzma and 7-Zip want new properties in
  // the first packed chunk after it. The uncompressed chunks that end an
  // epoch are referred to by nothing after them: a long run of them (what
  // incompressible files become) is read straight from the archive, in
  // pieces, without a decoder or a dictionary.
  std::optional<Cut> lz;       // start of the piece for liblzma being gathered
  Cut epoch{0, 0};             // where the current epoch began
  std::optional<Cut> tail;     // the epoch's trailing uncompressed chunks
  std::vector<Cut> tail_cuts;  // chunk starts in the tail, about min_piece apart
  auto close_epoch = [&](Cut at, bool last) {
    if (tail && at.out - tail->out >= min_piece) {
      if (lz) piece(Kind::Lzma2, *lz, *tail, true);
      lz.reset();
      // A short last piece joins the one before it.
      if (tail_cuts.size() > 1 && at.out - tail_cuts.back().out < min_piece / 2) tail_cuts.pop_back();
      for (std::size_t k = 0; k < tail_cuts.size(); ++k)
        piece(Kind::Lzma2Stored, tail_cuts[k], k + 1 < tail_cuts.size() ? tail_cuts[k + 1] : at, false);
    } else {
      if (!lz) lz = epoch;
      if (!last && at.out - lz->out >= min_piece) {
        piece(Kind::Lzma2, *lz, at, true);
        lz.reset();
      }
    }
    tail.reset();
    tail_cuts.clear();
  };

  std::uint64_t in = 0, out = 0;
  bool ended = false;
  while (in < pack.size) {
    std::uint8_t head[6];
    const std::uint64_t room = pack.size - in;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, room));
    if (!read_exact(source, pack.offset + in, {head, want})) return single;
    const std::uint8_t control = head[0];
    if (control == kLzma2End) {
      ended = true;
      break;
    }
    const bool stored = control == kLzma2CopyReset || control == kLzma2Copy;
    const bool reset = control == kLzma2CopyReset || control >= kLzma2PackedReset;
    std::uint64_t header = 0, packed = 0, unpacked = 0;
    if (stored) {
      if (want < 3) return single;
      header = 3;
      unpacked = packed = (std::uint64_t{head[1]} << 8 | head[2]) + 1;
    } else if (control >= kLzma2Packed) {
      header = control >= kLzma2PackedProps ? 6 : 5;
      if (want < header) return single;
      unpacked = (std::uint64_t{control & 0x1Fu} << 16 | std::uint64_t{head[1]} << 8 | head[2]) + 1;
      packed = (std::uint64_t{head[3]} << 8 | head[4]) + 1;
    } else {
      return single;
    }
    if (header + packed > room) return single;
    if (in == 0 && !reset) return single;  // the decoder will say what is wrong
    if (reset && in != 0) {
      close_epoch({in, out}, false);
      epoch = {in, out};
    }
    if (stored) {
      if (!tail) {
        tail = Cut{in, out};
        tail_cuts.push_back(*tail);
      } else if (out - tail_cuts.back().out >= min_piece) {
        tail_cuts.push_back({in, out});
      }
    } else {
      // A packed chunk may refer to any byte of its epoch before it.
      tail.reset();
      tail_cuts.clear();
      if (!lz) lz = epoch;
    }
    in += header + packed;
    out += unpacked;
  }
  if (!ended || out != whole.out_size || out == 0) return single;
  close_epoch({in, out}, true);
  if (lz) piece(Kind::Lzma2, *lz, {pack.size, whole.out_size}, false);
  return jobs;
}

bool read_by_reader(const DecodeJob& job) {
  return job.plan && job.plan->coders.size() == 1 && job.plan->coders[0].kind == Kind::Lzma2Stored;
}

Pipeline::Pipeline(ByteSource& source, std::vector<DecodeJob> jobs, unsigned threads, std::uint64_t budget)
    : source_(source), jobs_(std::move(jobs)), slots_(jobs_.size()), budget_(budget) {
  std::size_t decoded = 0;
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    slots_[i].by_reader = read_by_reader(jobs_[i]);
    if (!slots_[i].by_reader) ++decoded;
  }
  const unsigned n = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), decoded));
  window_ = std::size_t{n} * 2;
  threads_.reserve(n);
  for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
}

Pipeline::~Pipeline() {
  {
    std::lock_guard g(mu_);
    stopping_ = true;
  }
  space_cv_.notify_all();
  data_cv_.notify_all();
  for (auto& t : threads_) t.join();
}

bool Pipeline::push(std::size_t job, Chunk&& chunk) {
  std::unique_lock g(mu_);
  // Every job waits for room, but the one being read only while the reader
  // still has a chunk of it: were it to wait on the jobs ahead, all would stall.
  space_cv_.wait(
      g, [&] { return stopping_ || held_ + chunk.size <= budget_ || (job == head_ && slots_[job].ready.empty()); });
  if (stopping_) return false;
  held_ += chunk.size;
  slots_[job].ready.push_back(std::move(chunk));
  if (job == head_) data_cv_.notify_all();
  return true;
}

void Pipeline::work() {
  for (;;) {
    std::size_t job = 0;
    {
      std::unique_lock g(mu_);
      space_cv_.wait(g, [&] {
        while (next_job_ < jobs_.size() && slots_[next_job_].by_reader) ++next_job_;
        return stopping_ || next_job_ >= jobs_.size() || next_job_ < head_ + window_;
      });
      if (stopping_ || next_job_ >= jobs_.size()) return;
      job = next_job_++;
    }
    auto done = run_job(
        source_, jobs_[job], [&](Chunk&& c) { return push(job, std::move(c)); }, &pool_);
    {
      std::lock_guard g(mu_);
      slots_[job].done = true;
      if (!done) slots_[job].error = std::move(done.error());
    }
    data_cv_.notify_all();
  }
}

std::expected<std::optional<Chunk>, std::string> Pipeline::next() {
  std::unique_lock g(mu_);
  for (;;) {
    if (head_ >= slots_.size()) return std::optional<Chunk>{};
    Slot& slot = slots_[head_];
    if (slot.by_reader) {
      if (slot.done) {  // read whole by now
        ++head_;
        space_cv_.notify_all();
        continue;
      }
      slot.done = true;
      const DecodeJob& job = jobs_[head_];
      auto stream = open_coder(source_, *job.plan, 0);
      if (!stream) return std::unexpected(std::move(stream.error()));
      Chunk c;
      c.size = static_cast<std::size_t>(job.out_size);
      c.stream = std::move(*stream);
      return std::optional<Chunk>(std::move(c));
    }
    data_cv_.wait(g, [&] { return !slot.ready.empty() || slot.done; });
    if (!slot.ready.empty()) {
      Chunk c = std::move(slot.ready.front());
      slot.ready.pop_front();
      held_ -= c.size;
      g.unlock();
      space_cv_.notify_all();
      return std::optional<Chunk>(std::move(c));
    }
    if (slot.error) return std::unexpected(*slot.error);
    ++head_;
    space_cv_.notify_all();
  }
}

unsigned default_threads() {
  constexpr unsigned kMaxThreads = 32;
  const unsigned hw = std::thread::hardware_concurrency();
  return std::clamp(hw == 0 ? 1u : hw, 1u, kMaxThreads);
}

std::uint64_t default_budget(unsigned threads) {
  return std::clamp(kReadAheadPerThread * threads, kReadAheadMin, kReadAheadMax);
}

}  // namespace sevenz
}  // namespace orbel::archive
