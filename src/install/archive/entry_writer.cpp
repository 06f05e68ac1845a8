/*
 * Streams entry bytes into files through a pool of fixed-size buffers and worker lanes. The caller
 * opens a target, fills buffers with room and commit or with write, then calls finish or abandon;
 * each full buffer becomes a job on the lane chosen at open, so one thread writes and hashes a
 * file's blocks in order. Workers give buffers back to free_, keep the first error in failure_,
 * and wake take_buffer and drain through changed_. mu_ guards the queues, counts, free list and
 * failure, while buffer_ and used_ are touched only by the producer-side methods, without the
 * lock.
 */
#include "orbel/install/archive/entry_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "orbel/base/hash.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/install/staged_digest.hpp"

namespace orbel::archive {

// Shared between the producer and its queued jobs; once jobs are queued, hash, size, hole_at_end
// and failed are changed only by run on the file's lane.
struct EntryWriter::File {
  UniqueFd fd;
  std::filesystem::path path;
  Sha256 hash;
  std::uint64_t size = 0;
  std::size_t lane = 0;      // the lane that writes and hashes it, in order
  bool hole_at_end = false;  // the last bytes were zeros left unwritten
  bool failed = false;
};

namespace {

// ORs 64 bytes at a time through memcpy, so no alignment is assumed, and stops at the first
// nonzero chunk; for n = 100, one 64-byte chunk is checked and then 36 single bytes.
bool all_zero(const std::uint8_t* p, std::size_t n) {
  std::uint64_t acc = 0;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    std::uint64_t w[8];
    std::memcpy(w, p + i, sizeof w);
    acc |= w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7];
    if (acc != 0) return false;
  }
  for (; i < n; ++i) acc |= p[i];
  return acc == 0;
}

}  // namespace

EntryWriter::EntryWriter() {
  for (Lane& lane : lanes_) lane.thread = std::thread([this, &lane] { work(lane); });
}

EntryWriter::~EntryWriter() {
  // Queues any open file as a discarding final job; a worker exits only once its queue is empty
  // and stopping_ is set, so that job and all earlier ones still run.
  abandon();
  {
    std::lock_guard g(mu_);
    stopping_ = true;
  }
  for (Lane& lane : lanes_) {
    lane.wake.notify_all();
    lane.thread.join();
  }
}

std::expected<void, std::error_code> EntryWriter::failed() const {
  std::lock_guard g(mu_);
  if (failure_) return std::unexpected(failure_);
  return {};
}

// Maps buffers lazily up to kMaxBuffers, then blocks until a worker frees one; if mapping fails
// after some buffers exist, it waits for one of those instead.
int EntryWriter::take_buffer() {
  std::unique_lock lock(mu_);
  if (free_.empty() && mapped_ < kMaxBuffers) {
    LargeBuffer fresh(kBufferSize);
    if (!fresh.empty()) {
      buffers_[mapped_] = std::move(fresh);
      return static_cast<int>(mapped_++);
    }
    if (mapped_ == 0) return -1;  // nothing will ever come free
  }
  changed_.wait(lock, [&] { return !free_.empty(); });
  const int b = free_.back();
  free_.pop_back();
  return b;
}

void EntryWriter::submit(Job job) {
  Lane* lane = nullptr;
  {
    std::lock_guard g(mu_);
    // A job without a file goes to lane 0; each lane is FIFO, so a file's blocks are handled in
    // submit order.
    lane = &lanes_[job.file ? job.file->lane : 0];
    // load counts queued and running jobs and is what open balances on.
    ++lane->load;
    ++pending_;
    lane->jobs.push_back(std::move(job));
  }
  lane->wake.notify_one();
}

std::expected<void, std::error_code> EntryWriter::open(const std::filesystem::path& target) {
  abandon();
  // Once any job has failed, no new file is opened.
  if (auto f = failed(); !f) return f;
  auto fd = open_fd(target, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (!fd) return std::unexpected(fd.error());
  file_ = std::make_shared<File>();
  file_->fd = std::move(*fd);
  file_->path = target;
  {
    // The least busy lane: a big file does not hold the small ones back.
    std::lock_guard g(mu_);
    // Ties keep the lower index, starting from lane 0.
    for (std::size_t i = 1; i < kLanes; ++i)
      if (lanes_[i].load < lanes_[file_->lane].load) file_->lane = i;
  }
  return {};
}

std::expected<std::span<std::uint8_t>, std::error_code> EntryWriter::room() {
  if (auto f = failed(); !f) return std::unexpected(f.error());
  // A full buffer is queued only when more room is asked for, so a file's last full buffer stays
  // held and goes out with finish or abandon as the final job.
  if (buffer_ >= 0 && used_ == kBufferSize) {
    submit(Job{file_, buffer_, used_, false, true});
    buffer_ = -1;
  }
  if (buffer_ < 0) {
    buffer_ = take_buffer();
    if (buffer_ < 0) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    used_ = 0;
  }
  return std::span<std::uint8_t>(buffers_[static_cast<std::size_t>(buffer_)].data() + used_, kBufferSize - used_);
}

// Clamped so a count larger than the span handed out cannot push used_ past kBufferSize.
void EntryWriter::commit(std::size_t n) { used_ += std::min(n, kBufferSize - used_); }

std::expected<void, std::error_code> EntryWriter::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    auto free = room();
    if (!free) return std::unexpected(free.error());
    const std::size_t n = std::min(free->size(), bytes.size());
    std::memcpy(free->data(), bytes.data(), n);
    commit(n);
    bytes = bytes.subspan(n);
  }
  return {};
}

std::expected<void, std::error_code> EntryWriter::finish() {
  if (!file_) return failed();
  // With no buffer held, the job carries buffer -1 and size 0 and only closes the file.
  submit(Job{std::move(file_), buffer_, buffer_ >= 0 ? used_ : 0, true, true});
  file_.reset();
  buffer_ = -1;
  used_ = 0;
  // Reflects only jobs already run; an error from this file's final job may show up later, at
  // drain.
  return failed();
}

void EntryWriter::abandon() {
  if (!file_) {
    // With no file, a held buffer goes straight back to the free list.
    if (buffer_ >= 0) {
      std::lock_guard g(mu_);
      free_.push_back(buffer_);
      buffer_ = -1;
    }
    return;
  }
  // keep false: the held bytes are still written and hashed, but no staged digest is recorded.
  submit(Job{std::move(file_), buffer_, buffer_ >= 0 ? used_ : 0, true, false});
  file_.reset();
  buffer_ = -1;
  used_ = 0;
}

std::expected<void, std::error_code> EntryWriter::drain() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return pending_ == 0; });
  if (failure_) return std::unexpected(failure_);
  return {};
}

void EntryWriter::run(Job& job, std::error_code& error) {
  File* file = job.file.get();
  if (file == nullptr) return;
  // After a failure the data is skipped, but the final job still closes the descriptor.
  if (!file->failed && job.buffer >= 0 && job.size > 0) {
    const auto* data = buffers_[static_cast<std::size_t>(job.buffer)].data();
    file->hash.update(data, job.size);
    // The hash already covers the zeros, so the digest matches the logical content; only whole
    // buffers become holes, and a partial zero tail is written normally.
    if (job.size == kBufferSize && all_zero(data, job.size)) {
      // A whole block of zeros stays a hole: nothing to write or to put on disk.
      if (::lseek(file->fd.get(), static_cast<off_t>(job.size), SEEK_CUR) < 0) {
        error = std::error_code(errno, std::generic_category());
        file->failed = true;
      } else {
        file->hole_at_end = true;
        file->size += job.size;
      }
    } else if (auto w = write_all(file->fd.get(), std::string_view(reinterpret_cast<const char*>(data), job.size));
               !w) {
      error = w.error();
      file->failed = true;
    } else {
      // Start putting it on disk now, behind the decoder, rather than all
      // at once when placement flushes the file system.
      ::sync_file_range(file->fd.get(), static_cast<off_t>(file->size), static_cast<off_t>(job.size),
                        SYNC_FILE_RANGE_WRITE);
      file->hole_at_end = false;
      file->size += job.size;
    }
  }
  if (!job.last) return;
  // A file ending in a hole gets its length.
  if (file->hole_at_end && !file->failed && ::ftruncate(file->fd.get(), static_cast<off_t>(file->size)) != 0) {
    error = std::error_code(errno, std::generic_category());
    file->failed = true;
  }
  if (job.keep && !file->failed) remember_staged_digest(file->path, file->fd.get(), {file->hash.hex(), file->size});
  // A close error is kept only if nothing failed earlier, and then a kept file's digests are
  // forgotten.
  if (auto closed = file->fd.close(); !closed && !error) {
    error = closed.error();
    if (job.keep) forget_staged_digests(file->path);
  }
}

void EntryWriter::work(Lane& lane) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      // All lanes share mu_ but each waits on its own condition variable.
      lane.wake.wait(lock, [&] { return !lane.jobs.empty() || stopping_; });
      if (lane.jobs.empty()) return;
      job = std::move(lane.jobs.front());
      lane.jobs.pop_front();
    }
    std::error_code error;
    run(job, error);
    {
      std::lock_guard g(mu_);
      // The buffer is freed only after run, so its bytes stay valid while being written.
      if (job.buffer >= 0) free_.push_back(job.buffer);
      if (error && !failure_) failure_ = error;
      --lane.load;
      --pending_;
    }
    // notify_all because take_buffer and drain both wait on changed_.
    changed_.notify_all();
  }
}

}  // namespace orbel::archive
