#include "orbel/install/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "orbel/base/ascii.hpp"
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

CommandError refused_error(long status, std::string_view body) {
  if (auto parsed = parse_json(utf8_lossy(body)); parsed && parsed->is_object()) {
    if (auto message = get_text_at(*parsed, {"error", "message"})) {
      return command_error_owned(err::download_failed, std::move(*message));
    }
  }
  return command_error_owned(err::download_failed, fmt::format("Téléchargement refusé (HTTP {}).", status));
}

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
  request.stall_limit = kDownloadStallLimit;
  if (auto auth = bearer_header()) request.headers.push_back(std::move(*auth));
  if (existing > 0) request.headers.push_back({"Range", fmt::format("bytes={}-", existing)});

  long status = 0;
  std::string refusal_body;
  std::optional<CommandError> failure;
  bool restart = false;
  std::optional<std::string> expected = expected_arg;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  Clock::time_point last_event;
  UniqueFd file;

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
    auto opened = open_fd(partial, O_WRONLY | O_CREAT | (existing > 0 ? O_APPEND : O_TRUNC), 0644);
    if (!opened) {
      failure = io_error(opened.error());
      return false;
    }
    file = std::move(*opened);
    last_event = Clock::now();
    return true;
  };
  handlers.on_data = [&](std::string_view piece) {
    if (!is_2xx(status)) {
      refusal_body.append(piece);
      return true;
    }
    if (cancelled()) {
      failure = cancelled_error();
      return false;
    }
    if (auto written = write_all(file.get(), piece); !written) {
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
  if (failure) return {false, std::unexpected(std::move(*failure))};
  if (!head) {
    const HttpError& error = head.error();
    if (!error.head_received) return {false, std::unexpected(network_error(error))};
    if (!is_2xx(status)) return {false, std::unexpected(refused_error(status, ""))};
    if (cancelled()) return {false, std::unexpected(cancelled_error())};
    return {false,
            std::unexpected(command_error(
                err::network, "La connexion a été coupée : relance l'installation pour reprendre le téléchargement."))};
  }
  if (!is_2xx(status)) return {false, std::unexpected(refused_error(status, refusal_body))};
  if (auto closed = file.close(); !closed) return {false, std::unexpected(io_error(closed.error()))};

  emit_install_progress(app, code, "download", done, std::max(done, total));
  emit_install_progress(app, code, "verify", 0, 0);

  // The bytes hashed are the bytes unpacked: the file stays open from here.
  auto opened = open_fd(partial, O_RDONLY | O_NOFOLLOW);
  if (!opened) return {false, std::unexpected(io_error(opened.error()))};
  auto checked = std::make_shared<const UniqueFd>(std::move(*opened));
  auto hash = app.runtime->run_blocking([&checked] { return hash_download(checked->get()); });
  if (!hash) return {false, std::unexpected(std::move(hash.error()))};
  if (expected && *hash != *expected) {
    fs::remove(partial, ec);
    return {false, std::unexpected(command_error(
                       err::checksum,
                       "L'archive téléchargée est corrompue (empreinte SHA-256 différente) : elle a été supprimée, "
                       "rien n'a été installé. Réessaie."))};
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
