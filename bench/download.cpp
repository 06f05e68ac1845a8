// Downloads and verifies a large archive from the test web site on loopback,
// the way an install does, and times it beside `curl -o` plus `sha256sum` of
// the same file in the same run.
//
//   bench_download [MiB]     (default 1024)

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

#include "fake_site.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/runtime.hpp"
#include "orbel/install/download.hpp"
#include "orbel/platform/credentials.hpp"
#include "orbel/web/api.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class CountingSink final : public orbel::EventSink {
 public:
  void deliver(std::string_view, const std::string&) override { ++events; }
  std::atomic<int> events{0};
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs a program and gives its standard output; exits on failure.
std::string run(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe(out) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fmt::print(stderr, "{} failed\n", argv[0]);
    std::exit(1);
  }
  return text;
}

// The input: pseudo-random bytes, so that nothing on the way can compress them.
std::string make_input(const fs::path& path, std::uint64_t bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  orbel::Sha256 hash;
  for (std::uint64_t written = 0; written < bytes;) {
    for (auto& v : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v = x;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - written, block.size() * 8));
    f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    hash.update(block.data(), n);
    written += n;
  }
  return hash.hex();
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::uint64_t size = mib << 20;
  const fs::path work = fs::temp_directory_path() / fmt::format("orbel-bench-download-{}", ::getpid());
  fs::create_directories(work / "data");
  ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  orbel::platform::set_credential_store(orbel::platform::make_memory_credential_store());

  fmt::print("making a {} MiB archive...\n", mib);
  const fs::path input = work / "archive.bin";
  const std::string expected = make_input(input, size);

  int status = 0;
  {
    orbel::fake::FakeSite site;
    site.on("GET", "projects/bench/download", orbel::fake::Reply::file_bytes(input.string()));
    auto client = orbel::make_api_client(site.api_base(), orbel::default_http_options());
    if (!client) {
      fmt::print(stderr, "client: {}\n", client.error());
      return 1;
    }
    orbel::AppState state;
    state.api = std::move(*client);
    orbel::Runtime runtime;
    CountingSink sink;
    orbel::App app{&state, &runtime, &sink, nullptr};
    auto cancel = std::make_shared<std::atomic<bool>>(false);

    auto start = Clock::now();
    auto path = orbel::download_archive(app, state.api, "bench", cancel, 1, size, expected);
    const double ours = seconds_since(start);
    if (!path) {
      fmt::print(stderr, "download_archive: {} {}\n", path.error().code, path.error().message);
      status = 1;
    }

    const std::string url = orbel::api_url(state.api, "projects/bench/download?version=1&accept_terms=1");
    const fs::path copy = work / "curl.bin";
    start = Clock::now();
    run({"curl", "-sSf", "-o", copy.string(), url});
    const double curl_time = seconds_since(start);
    const auto hashed = Clock::now();
    const std::string sum = run({"sha256sum", copy.string()}).substr(0, 64);
    const double sum_time = seconds_since(hashed);
    if (sum != expected) {
      fmt::print(stderr, "sha256sum disagrees: {}\n", sum);
      status = 1;
    }
    runtime.shutdown();

    const double mb = static_cast<double>(size) / (1 << 20);
    fmt::print("download_archive (transfer + SHA-256): {:8.3f} s  {:8.1f} MiB/s  ({} events)\n", ours, mb / ours,
               sink.events.load());
    fmt::print("curl -o + sha256sum:                   {:8.3f} s  {:8.1f} MiB/s  (curl {:.3f} s, sha256sum {:.3f} s)\n",
               curl_time + sum_time, mb / (curl_time + sum_time), curl_time, sum_time);
    fmt::print("ratio: {:.2f}\n", ours / (curl_time + sum_time));
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return status;
}
