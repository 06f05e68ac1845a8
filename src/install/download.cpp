#include "orbel/install/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "orbel/base/ascii.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/install/progress.hpp"
#include "orbel/install/sha256_file.hpp"
#include "orbel/web/api.hpp"

namespace orbel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kEventGap{120};

// Header text a well-behaved server would send: visible ASCII and tabs.
bool visible_ascii(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (!(b == '\t' || (b >= 0x20 && b < 0x7f))) return false;
  }
  return true;
}

// The first byte position of "bytes FIRST-LAST/LENGTH"; none when unreadable.
std::optional<std::uint64_t> content_range_start(std::string_view v) {
  if (v.size() < 6 || to_lower_ascii(v.substr(0, 5)) != "bytes" || (v[5] != ' ' && v[5] != '\t')) return std::nullopt;
  v.remove_prefix(6);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  std::uint64_t n = 0;
  std::size_t digits = 0;
  for (; digits < v.size() && is_ascii_digit(v[digits]); ++digits) {
    if (n > (UINT64_MAX - 9) / 10) return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(v[digits] - '0');
  }
  if (digits == 0 || digits >= v.size() || v[digits] != '-') return std::nullopt;
  return n;
}

bool is_2xx(long status) { return status >= 200 && status <= 299; }

// The archive is sent as it is stored: a body in a content coding would have
// to be decoded, and its decoded size is anyone's guess.
bool encoded(const HttpHead& head) {
  const auto coding = head.header("content-encoding");
  return coding && !coding->empty() && to_lower_ascii(*coding) != "identity";
}

CommandError checksum_error() {
  return command_error(err::checksum,
                       "L'archive téléchargée est corrompue (empreinte SHA-256 différente) : elle a été supprimée, "
                       "rien n'a été installé. Réessaie.");
}

CommandError refused_error(long status, std::string_view body) {
  if (auto parsed = parse_json(utf8_lossy(body)); parsed && parsed->is_object()) {
    if (auto message = get_text_at(*parsed, {"error", "message"})) {
      return command_error_owned(err::download_failed, std::move(*message));
    }
  }
  return command_error_owned(err::download_failed, fmt::format("Téléchargement refusé (HTTP {}).", status));
}

// The partial file as the body arrives: pieces gather in 1 MiB blocks that
// are written whole, then handed to a thread of their own for SHA-256, so
// that the file is hashed by the time it is complete and the receiving
// thread never waits on the hash (unless several blocks are already queued).
// A resumed file's existing part is hashed first, from the same open file.
class HashingWriter {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  static constexpr std::size_t kQueued = 8;

  HashingWriter(UniqueFd file, std::uint64_t existing) : file_(std::move(file)), block_(take_block()) {
    thread_ = std::thread([this, existing] { run(existing); });
  }
  ~HashingWriter() {
    // A failure: what arrived still goes to the partial file for a resume.
    if (!block_.empty() && !write_failed_) (void)write_block();
    stop();
  }
  HashingWriter(const HashingWriter&) = delete;
  HashingWriter& operator=(const HashingWriter&) = delete;

  std::expected<void, std::error_code> append(std::string_view piece) {
    while (!piece.empty()) {
      const std::size_t n = std::min(piece.size(), kBlock - block_.size());
      block_.insert(block_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
      piece.remove_prefix(n);
      if (block_.size() == kBlock) {
        if (auto w = write_block(); !w) return w;
      }
    }
    return {};
  }

  // Writes the rest, waits for the hash; the file stays open for the caller.
  std::expected<std::string, CommandError> finish() {
    if (!block_.empty()) {
      if (auto w = write_block(); !w) return std::unexpected(io_error(w.error()));
    }
    // A delayed write error shows up when a descriptor of the file closes.
    const int copy = ::dup(file_.get());
    if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) return std::unexpected(io_error(errno_code()));
    stop();
    if (read_failure_) return std::unexpected(io_error(read_failure_));
    return hex_;
  }

  UniqueFd release_file() { return std::move(file_); }

 private:
  std::vector<char> take_block() {
    std::vector<char> b;
    {
      std::lock_guard g(mu_);
      if (!spare_.empty()) {
        b = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    b.clear();
    b.reserve(kBlock);
    return b;
  }

  std::expected<void, std::error_code> write_block() {
    if (auto w = write_all(file_.get(), std::string_view(block_.data(), block_.size())); !w) {
      write_failed_ = true;
      return w;
    }
    {
      std::unique_lock lock(mu_);
      room_.wait(lock, [&] { return queue_.size() < kQueued; });
      queue_.push_back(std::move(block_));
    }
    ready_.notify_one();
    block_ = take_block();
    return {};
  }

  void stop() {
    {
      std::lock_guard g(mu_);
      ended_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  void run(std::uint64_t existing) {
    Sha256 hash;
    std::uint64_t at = existing;  // where the next block lies in the file
    {
      std::vector<char> buf(existing > 0 ? kBlock : 0);
      for (std::uint64_t read = 0; read < existing;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), existing - read));
        const ssize_t n = ::pread(file_.get(), buf.data(), want, static_cast<off_t>(read));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          read_failure_ = n < 0 ? errno_code() : std::make_error_code(std::errc::io_error);
          break;
        }
        hash.update(buf.data(), static_cast<std::size_t>(n));
        read += static_cast<std::uint64_t>(n);
      }
    }
    for (;;) {
      std::vector<char> block;
      {
        std::unique_lock lock(mu_);
        ready_.wait(lock, [&] { return !queue_.empty() || ended_; });
        if (queue_.empty()) break;
        block = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      hash.update(block.data(), block.size());
      // The block is written: start putting it on disk behind the transfer.
      ::sync_file_range(file_.get(), static_cast<off_t>(at), static_cast<off_t>(block.size()), SYNC_FILE_RANGE_WRITE);
      at += block.size();
      std::lock_guard g(mu_);
      spare_.push_back(std::move(block));
    }
    hex_ = hash.hex();
  }

  UniqueFd file_;
  std::vector<char> block_;
  bool write_failed_ = false;
  std::mutex mu_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::vector<char>> queue_;
  std::vector<std::vector<char>> spare_;
  bool ended_ = false;
  std::error_code read_failure_;  // of the existing part
  std::string hex_;
  std::thread thread_;
};

// What one request came to.
struct Attempt {
  bool restart = false;  // the partial file no longer fits: drop it, ask again
  std::expected<CheckedArchive, CommandError> result = CheckedArchive{};
};

Attempt transfer(App& app, const ApiClient& api, std::string_view code, const std::atomic<bool>* cancel,
                 std::int64_t version_id, std::uint64_t size, const std::optional<std::string>& expected_arg,
                 const fs::path& partial, const fs::path& final_path, bool may_restart) {
  const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };

  std::error_code ec;
  std::uint64_t existing = 0;
  if (const auto n = fs::file_size(partial, ec); !ec) existing = n;

  auto address = request_address(
      api_url(api, fmt::format("projects/{}/download?version={}&accept_terms=1", code, version_id)), {});
  if (!address) return {false, std::unexpected(network_error(address.error()))};
  HttpRequest request;
  request.method = "GET";
  request.url = std::move(*address);
  request.speed_floor = kDownloadSpeedFloor;
  request.accept_encoded = false;
  if (auto auth = bearer_header()) request.headers.push_back(std::move(*auth));
  if (existing > 0) request.headers.push_back({"Range", fmt::format("bytes={}-", existing)});

  long status = 0;
  std::string refusal_body;
  std::optional<CommandError> failure;
  bool restart = false;
  bool oversize = false;
  std::optional<std::string> expected = expected_arg;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  Clock::time_point last_event;
  std::optional<HashingWriter> file;

  HttpHandlers handlers;
  handlers.keep_going = [&] {
    if (!cancelled()) return true;
    failure = cancelled_error();
    return false;
  };
  handlers.on_head = [&](const HttpHead& head) {
    status = head.status;
    if (!is_2xx(status)) {
      if (status == 416 && existing > 0 && may_restart) {
        restart = true;
        return false;
      }
      return true;  // the body carries the refusal's text
    }
    if (encoded(head)) {
      failure = refused_error(status, "");
      return false;
    }
    if (status == 200) {
      existing = 0;  // the range was ignored: the whole file comes again
    } else if (status == 206) {
      // Appending bytes that start anywhere else would corrupt the archive.
      const auto range = head.header("content-range");
      const auto start = range ? content_range_start(*range) : std::nullopt;
      if (!start || *start != existing) {
        if (existing > 0 && may_restart) {
          restart = true;
        } else {
          failure = refused_error(status, "");
        }
        return false;
      }
    }
    if (!expected) {
      if (auto header = head.header("x-checksum-sha256"); header && visible_ascii(*header)) {
        expected = to_lower_ascii(*header);
      }
    }
    const auto length = head.content_length();
    total = length ? existing + *length : size;
    done = existing;
    // Read-write: the hash reads the existing part back, and the same open
    // file is the one handed on for unpacking.
    auto opened = open_fd(partial, O_RDWR | O_CREAT | O_NOFOLLOW | (existing > 0 ? O_APPEND : O_TRUNC), 0644);
    if (!opened) {
      failure = io_error(opened.error());
      return false;
    }
    file.emplace(std::move(*opened), existing);
    last_event = Clock::now();
    return true;
  };
  handlers.on_data = [&](std::string_view piece) {
    if (!is_2xx(status)) {
      // Its first KiB hold the message; an endless one is not read on.
      refusal_body.append(piece.substr(0, kMaxRefusalBody - refusal_body.size()));
      return refusal_body.size() < kMaxRefusalBody;
    }
    if (cancelled()) {
      failure = cancelled_error();
      return false;
    }
    // Past the declared size (a resumed part counted) it cannot be the
    // archive: nothing more is written.
    if (size > 0 && piece.size() > size - std::min(done, size)) {
      oversize = true;
      return false;
    }
    if (auto written = file->append(piece); !written) {
      failure = io_error(written.error());
      return false;
    }
    done += piece.size();
    if (const auto now = Clock::now(); now - last_event >= kEventGap) {
      emit_install_progress(app, code, "download", done, total);
      last_event = now;
    }
    return true;
  };

  auto head = api_http(api).stream(request, handlers);
  if (restart) return {true, CheckedArchive{}};
  if (oversize) {
    file.reset();
    fs::remove(partial, ec);
    return {false, std::unexpected(checksum_error())};
  }
  if (failure) return {false, std::unexpected(std::move(*failure))};
  if (!head) {
    const HttpError& error = head.error();
    if (!error.head_received) return {false, std::unexpected(network_error(error))};
    if (!is_2xx(status)) return {false, std::unexpected(refused_error(status, refusal_body))};
    if (cancelled()) return {false, std::unexpected(cancelled_error())};
    return {false,
            std::unexpected(command_error(
                err::network, "La connexion a été coupée : relance l'installation pour reprendre le téléchargement."))};
  }
  if (!is_2xx(status)) return {false, std::unexpected(refused_error(status, refusal_body))};
  if (!file) return {false, std::unexpected(io_error(std::make_error_code(std::errc::io_error)))};

  emit_install_progress(app, code, "download", done, std::max(done, total));
  emit_install_progress(app, code, "verify", 0, 0);

  // Hashed as it arrived: only the blocks still queued are left to hash.
  auto hash = file->finish();
  if (!hash) return {false, std::unexpected(std::move(hash.error()))};
  // The bytes hashed are the bytes unpacked: this open file is handed on.
  auto checked = std::make_shared<const UniqueFd>(file->release_file());
  file.reset();
  if (expected && *hash != *expected) {
    fs::remove(partial, ec);
    return {false, std::unexpected(checksum_error())};
  }
  fs::rename(partial, final_path, ec);
  if (ec) return {false, std::unexpected(io_error(ec))};
  return {false, CheckedArchive{final_path, std::move(checked)}};
}

}  // namespace

CommandError cancelled_error() { return command_error(err::cancelled, "Téléchargement annulé."); }

fs::path cached_archive_path(std::string_view code, std::int64_t version_id) {
  return data_subdir("cache") / fmt::format("{}_{}.bin", code, version_id);
}

fs::path partial_archive_path(std::string_view code, std::int64_t version_id) {
  fs::path p = cached_archive_path(code, version_id);
  p.replace_extension("part");
  return p;
}

std::expected<std::string, CommandError> hash_download(int fd) { return sha256_fd(fd); }

fs::path CheckedArchive::read_path() const { return fs::path("/proc/self/fd") / std::to_string(file->get()); }

std::expected<fs::path, CommandError> download_archive(App& app, const ApiClient& api, std::string_view code,
                                                       const std::shared_ptr<std::atomic<bool>>& cancel,
                                                       std::int64_t version_id, std::uint64_t size,
                                                       const std::optional<std::string>& expected_sha256) {
  auto checked = download_checked_archive(app, api, code, cancel, version_id, size, expected_sha256);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return checked->path;
}

std::expected<CheckedArchive, CommandError> download_checked_archive(
    App& app, const ApiClient& api, std::string_view code, const std::shared_ptr<std::atomic<bool>>& cancel,
    std::int64_t version_id, std::uint64_t size, const std::optional<std::string>& expected_sha256) {
  const fs::path final_path = cached_archive_path(code, version_id);
  const fs::path partial = partial_archive_path(code, version_id);
  std::optional<std::string> expected;
  if (expected_sha256) expected = to_lower_ascii(*expected_sha256);

  std::error_code ec;
  if (fs::is_regular_file(final_path, ec)) {
    if (expected) {
      auto opened = open_fd(final_path, O_RDONLY | O_NOFOLLOW);
      if (!opened) return std::unexpected(io_error(opened.error()));
      auto checked = std::make_shared<const UniqueFd>(std::move(*opened));
      auto hash = sha256_fd(checked->get());
      if (!hash) return std::unexpected(std::move(hash.error()));
      if (*hash == *expected) return CheckedArchive{final_path, std::move(checked)};
    }
    fs::remove(final_path, ec);
  }

  // A 416, or a 206 that does not continue the partial file, drops the file
  // and asks once more from the start.
  bool may_restart = true;
  for (;;) {
    Attempt attempt = transfer(app, api, code, cancel.get(), version_id, size, expected, partial, final_path,
                               may_restart);
    if (!attempt.restart) return std::move(attempt.result);
    fs::remove(partial, ec);
    may_restart = false;
  }
}

}  // namespace orbel
