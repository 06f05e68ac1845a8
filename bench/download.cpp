// Downloads and verifies a large archive from the test web site on loopback,
// the way an install does, beside `curl -o` plus `openssl dgst -sha256` of
// the same file; and our SHA-256 of a file beside `openssl dgst -sha256`.
// Interleaved rounds, `sync` before each run; medians and the median ratio.
//
//   bench_download [MiB] [rounds]     (default 1024 MiB, 5 rounds)

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_kit.hpp"
#include "fake_site.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/runtime.hpp"
#include "orbel/install/download.hpp"
#include "orbel/install/sha256_file.hpp"
#include "orbel/platform/credentials.hpp"
#include "orbel/web/api.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Counts every event the download reports, whatever its name or payload; the counter is atomic,
// and main reads it with load() after all rounds.
class CountingSink final : public orbel::EventSink {
 public:
  void deliver(std::string_view, const std::string&) override { ++events; }
  std::atomic<int> events{0};
};

using orbel::bench::seconds_since;

// Runs a program and gives its standard output; exits on failure.
std::string run(const std::vector<std::string>& argv) {
  // A pipe carries the child's standard output back: the child writes into out[1] as its
  // descriptor 1, and the parent reads out[0] until end of file.
  int out[2];
  if (::pipe(out) != 0) std::exit(1);
  // fork rather than posix_spawn, so that the child can rewire its descriptors by hand before
  // execvp; it closes both pipe ends after dup2 so that only descriptor 1 holds the write end.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    // The char* array borrows argv's buffers and ends in nullptr as execvp needs; if execvp
    // returns, the child exits with 127, which the parent treats as a failure.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  // The parent closes its own write end first, else read would never see end of file; it then
  // reads 4 KiB at a time until read gives 0 or less.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // waitpid comes only after all output is read, so a child blocked on a full pipe can still
  // finish; a non-zero exit or a death by signal ends the whole benchmark with 1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fmt::print(stderr, "{} failed\n", argv[0]);
    std::exit(1);
  }
  return text;
}

// The input: pseudo-random bytes, so that nothing on the way can compress them.
std::string make_input(const fs::path& path, std::uint64_t bytes) {
  // Truncates any older file at the path.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  // One 1 MiB block of 64-bit words, 131072 of them, refilled on each pass.
  std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
  // A xorshift generator with a fixed seed, so every run writes the same bytes and gets the same
  // expected hash.
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  orbel::Sha256 hash;
  // The same bytes go to the file and into the hash, so the returned hex digest is what a correct
  // download must give, without reading the file back.
  for (std::uint64_t written = 0; written < bytes;) {
    for (auto& v : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v = x;
    }
    // The last block is cut short when bytes is not a multiple of 1 MiB: for 1536 KiB the passes
    // write 1048576 and then 524288 bytes.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - written, block.size() * 8));
    f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    hash.update(block.data(), n);
    written += n;
  }
  return hash.hex();
}

}  // namespace

int main(int argc, char** argv) {
  // The size is given in MiB and shifted left by 20 into bytes: the default 1024 gives 1073741824.
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::uint64_t size = mib << 20;
  // Round counts below 1, or non-numbers, which atoi reads as 0, are raised to 1.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  // The folder's name carries the pid; only XDG_DATA_HOME is pointed into it, and HOME is left as
  // it is.
  const fs::path work = fs::temp_directory_path() / fmt::format("orbel-bench-download-{}", ::getpid());
  fs::create_directories(work / "data");
  ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  // An in-memory credential store is set before any client is made.
  orbel::platform::set_credential_store(orbel::platform::make_memory_credential_store());

  fmt::print("making a {} MiB archive...\n", mib);
  const fs::path input = work / "archive.bin";
  // The archive's SHA-256, handed to download_archive and compared with openssl's output in every
  // round.
  const std::string expected = make_input(input, size);

  int status = 0;
  {
    // The site and everything that uses it live in this block, so they are gone before the work
    // folder is removed below.
    orbel::fake::FakeSite site;
    site.on("GET", "projects/bench/download", orbel::fake::Reply::file_bytes(input.string()));
    // A client aimed at the site's base; if it cannot be made, main returns 1 before any round.
    auto client = orbel::make_api_client(site.api_base(), orbel::default_http_options());
    if (!client) {
      fmt::print(stderr, "client: {}\n", client.error());
      return 1;
    }
    orbel::AppState state;
    state.api = std::move(*client);
    orbel::Runtime runtime;
    CountingSink sink;
    // App holds pointers to state, runtime and the sink, all declared before it in this block so
    // they outlive it.
    orbel::App app{&state, &runtime, &sink, nullptr};
    // A shared cancel flag that nothing here sets, so it stays false.
    auto cancel = std::make_shared<std::atomic<bool>>(false);

    // The same route with version 1 and the terms accepted, as a full URL for curl.
    const std::string url = orbel::api_url(state.api, "projects/bench/download?version=1&accept_terms=1");
    const fs::path copy = work / "curl.bin";
    // The archive's size in MiB, for the MiB/s column.
    const double mb = static_cast<double>(size) / (1 << 20);
    using orbel::bench::Contender;

    // Filled by the second contender, one entry per round, so curl and openssl can be printed
    // apart.
    std::vector<double> curl_times, openssl_times;
    const std::vector<Contender> fetchers = {
        {"orbel download_archive (transfer + SHA-256)",
         [&] {
           std::error_code ec;
           // The finished and the partial archive of version 1 are removed before each round so
           // that no earlier round's file is there; errors such as a missing file go into ec and
           // are ignored.
           fs::remove(orbel::cached_archive_path("bench", 1), ec);
           fs::remove(orbel::partial_archive_path("bench", 1), ec);
           ::sync();
           // Only download_archive is timed; the removals and sync stay outside the clock.
           const auto start = Clock::now();
           // Given the expected size and hash; a failed result ends the benchmark with its code
           // and message.
           auto path = orbel::download_archive(app, state.api, "bench", cancel, 1, size, expected);
           const double took = seconds_since(start);
           if (!path) {
             fmt::print(stderr, "download_archive: {} {}\n", path.error().code, path.error().message);
             std::exit(1);
           }
           return took;
         }},
        {"curl -o + openssl dgst -sha256",
         [&] {
           std::error_code ec;
           // curl's earlier copy is deleted so that each round writes a new file.
           fs::remove(copy, ec);
           ::sync();
           auto start = Clock::now();
           // -sSf keeps curl quiet but shows errors, and makes an HTTP error status fail the run.
           run({"curl", "-sSf", "-o", copy.string(), url});
           curl_times.push_back(seconds_since(start));
           start = Clock::now();
           // -r prints the digest first and then the name, so the first 64 characters are the hex
           // SHA-256 compared with expected.
           const std::string out = run({"openssl", "dgst", "-sha256", "-r", copy.string()});
           openssl_times.push_back(seconds_since(start));
           if (out.substr(0, 64) != expected) {
             fmt::print(stderr, "openssl disagrees: {}\n", out);
             std::exit(1);
           }
           // This contender's time is the two tools summed, without the gap between the two
           // processes.
           return curl_times.back() + openssl_times.back();
         }},
    };
    const auto fetched = orbel::bench::interleaved(fetchers, rounds);
    std::error_code ec;
    fs::remove(copy, ec);

    const std::vector<Contender> hashers = {
        {"orbel sha256_file",
         [&] {
           const auto start = Clock::now();
           // A failed hash or a different digest exits with 1 at once.
           auto sum = orbel::sha256_file(input);
           const double took = seconds_since(start);
           if (!sum || *sum != expected) std::exit(1);
           return took;
         }},
        {"openssl dgst -sha256",
         [&] {
           // timed throws openssl's output away, so its digest is not checked here.
           return orbel::bench::timed({"openssl", "dgst", "-sha256", input.string()});
         }},
    };
    const auto hashed = orbel::bench::interleaved(hashers, rounds);
    runtime.shutdown();

    // The total count is divided by rounds with integer division, which gives the count of one
    // download when each round reports the same number.
    fmt::print("{} MiB, {} interleaved rounds, medians ({} events in our last download)\n", mib, rounds,
               sink.events.load() / rounds);
    fmt::print("download + verify\n");
    orbel::bench::print_line(fetchers[0].name, fetched[0], mb);
    // Passing fetched[0] adds the median of ours over theirs per round; below 1 means ours took
    // less time.
    orbel::bench::print_line(fetchers[1].name, fetched[1], mb, &fetched[0]);
    // The tools' split gets no ratio.
    orbel::bench::print_line("  of which curl -o", curl_times, mb);
    orbel::bench::print_line("  of which openssl dgst -sha256", openssl_times, mb);
    fmt::print("SHA-256 of the file\n");
    orbel::bench::print_line(hashers[0].name, hashed[0], mb);
    orbel::bench::print_line(hashers[1].name, hashed[1], mb, &hashed[0]);
  }
  std::error_code ec;
  // remove_all with an error code, so a leftover file cannot end the program with an exception.
  fs::remove_all(work, ec);
  return status;
}
