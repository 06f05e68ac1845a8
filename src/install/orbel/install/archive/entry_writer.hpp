#pragma once
// How an archive reader puts an entry's bytes on disk: through 1 MiB buffers
// that go out whole (so every write but an entry's last lands at a
// page-aligned offset, in few system calls). The decoding thread only fills
// buffers; threads of the writer's own (lanes, a file to each) write them
// and take each file's SHA-256 on the way, then note the digest for
// placement (staged_digest.hpp), which moves the file instead of copying and
// hashing it again. Hashing costs more than writing, and one file's hash is
// one sequence: several files are hashed at once, each in order by its lane.
// A full buffer of zeros is not written but left a hole (the file is sparse
// there), so a file of zeros costs no writing.
//
//   EntryWriter w;                      // one per reader, reused per entry
//   w.open(target);                     // creates or truncates, no links
//   while (...) { auto room = w.room(); n = decode(*room); w.commit(n); }
//   w.finish();                         // the entry's last bytes are queued
//   ...
//   w.drain();                          // every file written and hashed
//
// Writes happen behind the caller: a failure (a full disk) is reported by a
// later open, room, write, finish or drain, whichever comes first, and every
// call after it fails too. A failed or abandoned file keeps what was written.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "orbel/install/archive/large_buffer.hpp"

namespace orbel::archive {

class EntryWriter {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
  static constexpr std::size_t kLanes = 4;
  // Buffers are mapped as they are first needed: room for a few big files
  // to be hashed side by side while the reader goes on.
  static constexpr std::size_t kMaxBuffers = 32;

  EntryWriter();
  ~EntryWriter();  // waits for what is queued
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;

  // Creates (or truncates) `target` with mode 0644, never through a link.
  std::expected<void, std::error_code> open(const std::filesystem::path& target);

  // Free room in the current buffer, never empty: a full buffer is queued
  // first. Fill a prefix of it, then commit that many bytes.
  std::expected<std::span<std::uint8_t>, std::error_code> room();
  void commit(std::size_t n);

  // Copies `bytes` in (for readers that hand out their own buffers).
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes);

  // Queues the entry's last bytes; the file is closed and its digest noted
  // once they are written.
  std::expected<void, std::error_code> finish();

  // Drops the current entry: what is queued is written, nothing is noted.
  void abandon();

  // Waits until everything queued is written; the first failure, if any.
  std::expected<void, std::error_code> drain();

  // The first failure of the writes so far, without waiting.
  std::expected<void, std::error_code> failed() const;

 private:
  struct File;
  struct Job {
    std::shared_ptr<File> file;
    int buffer = -1;  // none: only closes the file
    std::size_t size = 0;
    bool last = false;
    bool keep = true;  // note the digest when the file is closed
  };

  struct Lane {
    std::deque<Job> jobs;
    std::size_t load = 0;  // jobs queued or being done
    std::condition_variable wake;
    std::thread thread;
  };

  int take_buffer();
  void submit(Job job);
  void work(Lane& lane);
  void run(Job& job, std::error_code& error);

  LargeBuffer buffers_[kMaxBuffers];  // mapped in order by the filling thread
  std::size_t mapped_ = 0;
  std::shared_ptr<File> file_;  // the entry being filled
  int buffer_ = -1;             // its current buffer
  std::size_t used_ = 0;

  mutable std::mutex mu_;
  std::condition_variable changed_;  // a buffer came free, or a job was done
  std::vector<int> free_;
  std::size_t pending_ = 0;  // jobs queued or being done, in all lanes
  std::error_code failure_;
  bool stopping_ = false;
  Lane lanes_[kLanes];
};

}  // namespace orbel::archive
