// Downloads and web API requests against a site that misbehaves on purpose:
// each ends with a clear error, the archive's partial file never grows past
// the size the web API declared, and memory stays bounded. The figures of
// each case (time to stop, largest partial file, peak memory) are printed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include <fmt/format.h>

#include "download_fixture.hpp"
#include "hostile_site.hpp"
#include "orbel/base/ascii.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/install/download.hpp"
#include "orbel/web/api.hpp"

namespace orbel::testing {
namespace {

using namespace std::chrono_literals;
using Connection = HostileSite::Connection;

constexpr std::string_view kCode = "abcd";
// The version's size as the web API declares it: a few 1 MiB write blocks
// and a bit.
constexpr std::uint64_t kDeclared = (3u << 20) + 5;
// The floor reached in seconds rather than a minute.
constexpr SpeedFloor kTestFloor{kDownloadSpeedFloor.bytes_per_second, std::chrono::seconds(3)};

// A line of /proc/self/status in bytes: "VmRSS" (resident memory now),
// "VmHWM" (its peak since the last reset).
std::uint64_t status_bytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return std::stoull(line.substr(key.size() + 1)) * 1024;
    }
  }
  return 0;
}
std::uint64_t peak_rss() { return status_bytes("VmHWM"); }
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

const std::string& chunk() {
  static const std::string bytes = archive_bytes(64 * 1024, 3);
  return bytes;
}

// "Endless" answers end after this much (decoded) body, far past every
// bound under test: a client that lacks its bound then fails the test's
// checks instead of hanging or filling the disk.
constexpr std::uint64_t kSiteGivesUpAfter = 2 * kMaxAnswerBody;

// Raw bytes until the client goes: a body that never ends.
void endless(Connection& c, std::string_view head) {
  if (!c.send(head)) return;
  for (std::uint64_t sent = 0; sent < kSiteGivesUpAfter && c.send(chunk()); sent += chunk().size()) {
  }
}

// An endless gzip stream of zeros: about a thousand times its size once decoded.
void gzip_bomb(Connection& c, std::string_view head) {
  if (!c.send(head)) return;
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  std::string zeros(1 << 20, '\0');
  std::string out(1 << 16, '\0');
  bool alive = true;
  for (std::uint64_t fed = 0; alive && fed < kSiteGivesUpAfter; fed += zeros.size()) {
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, Z_SYNC_FLUSH);
      alive = c.send(std::string_view(out.data(), out.size() - z.avail_out));
    } while (alive && z.avail_out == 0);
  }
  deflateEnd(&z);
}

// One byte a second of a body that states its whole length, for at most a
// minute and a half.
void drip(Connection& c) {
  if (!c.send(fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: {}\r\n\r\n",
                          kDeclared))) {
    return;
  }
  for (int i = 0; i < 90 && c.send("x") && c.pause(1s); ++i) {
  }
}

constexpr std::string_view kOctets =
    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";

struct Figures {
  double seconds = 0;
  std::uint64_t largest_partial = 0;
  std::uint64_t rss_before = 0;
  std::uint64_t peak_rss = 0;
  std::uint64_t growth() const { return peak_rss > rss_before ? peak_rss - rss_before : 0; }
};

// What a case may add to the process's peak memory. Wide: the sanitizers of
// the test build hold freed memory for a while. A download keeps a few 1 MiB
// blocks; a web API answer up to kMaxAnswerBody.
constexpr std::uint64_t kDownloadMemory = 128ull << 20;
constexpr std::uint64_t kApiMemory = 8 * kMaxAnswerBody;

void print(std::string_view name, const Figures& f, bool download) {
  std::cout << fmt::format("[figures] {}: stopped after {:.2f} s, {}peak RSS {} MiB ({} MiB before)\n", name, f.seconds,
                           download ? fmt::format("largest partial file {} bytes, ", f.largest_partial) : "",
                           f.peak_rss >> 20, f.rss_before >> 20);
}

// Watches the partial file while a download runs. It holds the file open
// from the moment it appears, so the size it reports is the file's last one
// even when the download deletes it at the end.
class PartialWatch {
 public:
  explicit PartialWatch(fs::path file) : file_(std::move(file)) {
    thread_ = std::thread([this] {
      while (!done_) {
        sample();
        std::this_thread::sleep_for(2ms);
      }
    });
  }
  ~PartialWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  PartialWatch(const PartialWatch&) = delete;
  PartialWatch& operator=(const PartialWatch&) = delete;
  std::uint64_t stop() {
    done_ = true;
    thread_.join();
    sample();
    return largest_;
  }

 private:
  void sample() {
    if (fd_ < 0) fd_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) largest_ = std::max(largest_, static_cast<std::uint64_t>(st.st_size));
  }
  fs::path file_;
  std::atomic<bool> done_{false};
  int fd_ = -1;
  std::uint64_t largest_ = 0;
  std::thread thread_;
};

class HostileSiteTest : public ::testing::Test {
 protected:
  ApiClient client_for(const HostileSite& site) {
    auto options = default_http_options();
    options.speed_floor_override = kTestFloor;
    auto client = make_api_client(site.api_base(), options);
    EXPECT_TRUE(client) << client.error();
    return *client;
  }

  TestApp app{"orbel-hostile"};
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  const std::string archive = archive_bytes(kDeclared);
  const fs::path part = partial_archive_path(kCode, 7);
};

TEST_F(HostileSiteTest, ArchiveDownloadsEndClearlyAndNeverPassTheDeclaredSize) {
  const std::string checksum_text =
      "L'archive téléchargée est corrompue (empreinte SHA-256 différente) : elle a été supprimée, rien n'a été "
      "installé. Réessaie.";
  const std::uint64_t resumed_at = kDeclared / 2;
  struct Case {
    const char* name;
    HostileSite::Script script;
    std::string partial_before;  // on disk when the download starts
    std::string code;
    std::string message;
    bool partial_kept;  // else deleted (or never made)
  } cases[] = {
      {"endless body", [](Connection& c) { endless(c, kOctets); }, "", "checksum", checksum_text, false},
      {"endless body after a resumed part",
       [&](Connection& c) {
         endless(c, fmt::format("HTTP/1.1 206 Partial Content\r\nContent-Type: application/octet-stream\r\n"
                                "Content-Range: bytes {}-{}/{}\r\nConnection: close\r\n\r\n",
                                resumed_at, kDeclared - 1, kDeclared));
       },
       archive.substr(0, resumed_at), "checksum", checksum_text, false},
      {"gzip bomb",
       [](Connection& c) {
         gzip_bomb(c,
                   "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Encoding: gzip\r\n"
                   "Connection: close\r\n\r\n");
       },
       "", "download_failed", "Téléchargement refusé (HTTP 200).", false},
      {"endless error body",
       [](Connection& c) {
         endless(c, "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
       },
       "first bytes", "download_failed", "Téléchargement refusé (HTTP 500).", true},
      {"one-byte drip", drip, "", "network",
       "La connexion a été coupée : relance l'installation pour reprendre le téléchargement.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(part, ec);
    if (!c.partial_before.empty()) write_bytes(part, c.partial_before);
    HostileSite site(c.script);
    app.state.api = client_for(site);

    Figures f;
    f.rss_before = status_bytes("VmRSS");
    reset_peak_rss();
    PartialWatch watch(part);
    const auto start = std::chrono::steady_clock::now();
    auto path = download_archive(app, app.state.api, kCode, cancel, 7, kDeclared, sha256_hex(archive));
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.largest_partial = watch.stop();
    f.peak_rss = peak_rss();
    site.stop();
    print(c.name, f, true);

    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().code, c.code);
    EXPECT_EQ(path.error().message, c.message);
    EXPECT_LE(f.largest_partial, kDeclared);
    EXPECT_EQ(fs::exists(part), c.partial_kept);
    if (c.partial_kept && !c.partial_before.empty()) {
      EXPECT_EQ(read_bytes(part), c.partial_before);
    }
    EXPECT_FALSE(fs::exists(cached_archive_path(kCode, 7)));
    // An archive is already compressed: no coding is asked for.
    for (const auto& head : site.heads()) EXPECT_EQ(to_lower_ascii(head).find("accept-encoding"), std::string::npos);
    // Generous: a stuck transfer would run into the test's own time limit.
    EXPECT_LT(f.seconds, 60.0);
    EXPECT_LT(f.growth(), kDownloadMemory);
  }
}

TEST_F(HostileSiteTest, WebApiAnswersAreBoundedInSizeAndSayWhatWentWrong) {
  const std::string unexpected = "Le site a répondu de façon inattendue (HTTP 200).";
  struct Case {
    const char* name;
    HostileSite::Script script;
    std::string code;
    std::string message;
  } cases[] = {
      {"gzip bomb",
       [](Connection& c) {
         gzip_bomb(c,
                   "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                   "Connection: close\r\n\r\n");
       },
       "bad_response", unexpected},
      {"endless body",
       [](Connection& c) {
         endless(c, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
       },
       "bad_response", unexpected},
      {"a header of a megabyte",
       [](Connection& c) {
         c.send("HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\nContent-Length: 2\r\n\r\n{}");
       },
       "bad_response", unexpected},
      {"header lines that never end",
       [](Connection& c) {
         if (!c.send("HTTP/1.1 200 OK\r\n")) return;
         for (int i = 0; c.send(fmt::format("X-Line-{}: {}\r\n", i, std::string(100, 'b'))); ++i) {
         }
       },
       "bad_response", unexpected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostileSite site(c.script);
    const ApiClient client = client_for(site);
    Figures f;
    f.rss_before = status_bytes("VmRSS");
    reset_peak_rss();
    const auto start = std::chrono::steady_clock::now();
    auto reply = api_get_json(client, "catalogue");
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.peak_rss = peak_rss();
    site.stop();
    print(std::string("web API, ") + c.name, f, false);

    ASSERT_FALSE(reply);
    // A machine too busy to take kMaxAnswerBody within the request's own
    // time limit meets that limit first: a clear end too.
    const bool limit_first = reply.error().code == "offline" && f.seconds >= kApiRequestTimeout.count();
    if (!limit_first) {
      EXPECT_EQ(reply.error().code, c.code);
      EXPECT_EQ(reply.error().message, c.message);
    }
    EXPECT_LT(f.seconds, 60.0);
    EXPECT_LT(f.growth(), kApiMemory);
  }
}

}  // namespace
}  // namespace orbel::testing
