#include "orbel/install/archive/entry_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "orbel/base/hash.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/install/staged_digest.hpp"

namespace orbel::archive {

struct EntryWriter::File {
  UniqueFd fd;
  std::filesystem::path path;
  Sha256 hash;
  std::uint64_t size = 0;
  bool hole_at_end = false;  // the last bytes were zeros left unwritten
  bool failed = false;
};

namespace {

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
  for (std::size_t i = 0; i < kBuffers; ++i) {
    buffers_.emplace_back(kBufferSize);
    if (buffers_.back().empty()) throw std::bad_alloc();
    free_.push_back(static_cast<int>(i));
  }
  worker_ = std::thread([this] { work(); });
}

EntryWriter::~EntryWriter() {
  abandon();
  {
    std::lock_guard g(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

std::expected<void, std::error_code> EntryWriter::failed() const {
  std::lock_guard g(mu_);
  if (failure_) return std::unexpected(failure_);
  return {};
}

int EntryWriter::take_buffer() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return !free_.empty(); });
  const int b = free_.back();
  free_.pop_back();
  return b;
}

void EntryWriter::submit(Job job) {
  {
    std::lock_guard g(mu_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

std::expected<void, std::error_code> EntryWriter::open(const std::filesystem::path& target) {
  abandon();
  if (auto f = failed(); !f) return f;
  auto fd = open_fd(target, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (!fd) return std::unexpected(fd.error());
  file_ = std::make_shared<File>();
  file_->fd = std::move(*fd);
  file_->path = target;
  return {};
}

std::expected<std::span<std::uint8_t>, std::error_code> EntryWriter::room() {
  if (auto f = failed(); !f) return std::unexpected(f.error());
  if (buffer_ >= 0 && used_ == kBufferSize) {
    submit(Job{file_, buffer_, used_, false, true});
    buffer_ = -1;
  }
  if (buffer_ < 0) {
    buffer_ = take_buffer();
    used_ = 0;
  }
  return std::span<std::uint8_t>(buffers_[static_cast<std::size_t>(buffer_)].data() + used_, kBufferSize - used_);
}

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
  submit(Job{std::move(file_), buffer_, buffer_ >= 0 ? used_ : 0, true, true});
  file_.reset();
  buffer_ = -1;
  used_ = 0;
  return failed();
}

void EntryWriter::abandon() {
  if (!file_ && buffer_ < 0) return;
  submit(Job{std::move(file_), buffer_, buffer_ >= 0 ? used_ : 0, true, false});
  file_.reset();
  buffer_ = -1;
  used_ = 0;
}

std::expected<void, std::error_code> EntryWriter::drain() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
  if (failure_) return std::unexpected(failure_);
  return {};
}

void EntryWriter::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
    }
    std::error_code error;
    File* file = job.file.get();
    if (file != nullptr && !file->failed && job.buffer >= 0 && job.size > 0) {
      const auto* data = buffers_[static_cast<std::size_t>(job.buffer)].data();
      file->hash.update(data, job.size);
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
    // A file ending in a hole gets its length.
    if (file != nullptr && job.last && file->hole_at_end && !file->failed &&
        ::ftruncate(file->fd.get(), static_cast<off_t>(file->size)) != 0) {
      error = std::error_code(errno, std::generic_category());
      file->failed = true;
    }
    if (file != nullptr && job.last) {
      if (job.keep && !file->failed) remember_staged_digest(file->path, file->fd.get(), {file->hash.hex(), file->size});
      if (auto closed = file->fd.close(); !closed && !error) {
        error = closed.error();
        if (job.keep) forget_staged_digests(file->path);
      }
    }
    {
      std::lock_guard g(mu_);
      if (job.buffer >= 0) free_.push_back(job.buffer);
      if (error && !failure_) failure_ = error;
      --busy_;
    }
    changed_.notify_all();
  }
}

}  // namespace orbel::archive
