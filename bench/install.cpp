// A whole install of a large project, through the real dispatcher, from the
// test web site on loopback: download, SHA-256, extraction, layout and
// placement. Timed beside the same road by hand on the same archive from the
// same site: `curl -o`, `openssl dgst -sha256`, `7zz x` (at its default and
// with -mmt=1) and `cp -r`, in interleaved rounds with `sync` before each
// run; medians, the median ratio to the tools summed, and our phases. Then
// memory: our peak resident size during an install beside `7zz x`'s, and
// this process's resident size after each of ten more installs.
//
//   bench_install [MiB] [rounds] [7z|zip]     (default 500 MiB, 5 rounds, 7z)
//
// The project is a FiveM server resource of many files of mixed sizes: big
// incompressible streamed assets, compressible data and scripts, small files.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_kit.hpp"
#include "call_and_wait.hpp"
#include "catalogue.hpp"
#include "fake_site.hpp"
#include "install_options.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/runtime.hpp"
#include "orbel/platform/credentials.hpp"
#include "orbel/web/api.hpp"

namespace fs = std::filesystem;
using orbel::Json;
using orbel::bench::Clock;
using orbel::bench::Contender;
using orbel::bench::seconds_since;
using orbel::bench::timed;

namespace {

// The project code: the archive's top folder, the catalogue entry and the download route all use
// it.
constexpr const char* kCode = "bench-pack";

// Deterministic bytes: xorshift noise, or words that compress about 4:1.
class Filler {
 public:
  // A xorshift step; the state starts at a fixed seed, so each new Filler yields the same
  // sequence.
  std::uint64_t next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 7;
    x_ ^= x_ << 17;
    return x_;
  }
  // Fills eight bytes per step; the last copy takes only what is left, so n = 13 takes 8 and then
  // 5.
  std::string noise(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; i += 8) {
      const std::uint64_t v = next();
      std::memcpy(s.data() + i, &v, std::min<std::size_t>(8, n - i));
    }
    return s;
  }
  // Appends fragments picked by next() % 16 until the string reaches n, then cuts it back to
  // exactly n bytes.
  std::string text(std::size_t n) {
    static const char* words[] = {"<Item type=\"CVehicleModelInfo\">",
                                  "  <modelName>",
                                  "</modelName>\n",
                                  "  <txdName>",
                                  "vehicles",
                                  "0.750000 ",
                                  "  <flags>FLAG_",
                                  "SPORT ",
                                  "SetVehicleMod(",
                                  "Citizen.Wait(0)\n",
                                  "local ",
                                  "end\n",
                                  "true ",
                                  "0x7f3a ",
                                  "handlingId ",
                                  "\n"};
    std::string s;
    s.reserve(n + 64);
    while (s.size() < n) s += words[next() % 16];
    s.resize(n);
    return s;
  }

 private:
  std::uint64_t x_ = 0x9E3779B97F4A7C15ull;
};

// The resource's files; gives their count.
std::size_t make_tree(const fs::path& root, std::uint64_t bytes) {
  // A new Filler per call, so the same byte count gives the same tree each run.
  Filler fill;
  fs::create_directories(root);
  // The manifest is the first file, counted by files starting at 1, but its bytes are not in
  // written.
  std::ofstream(root / "fxmanifest.lua") << "fx_version 'cerulean'\ngame 'gta5'\nfiles { 'data/**/*.meta' }\n"
                                            "data_file 'VEHICLE_METADATA_FILE' 'data/**/vehicles.meta'\n";
  std::size_t files = 1;
  std::uint64_t written = 0;
  // Files are added until written reaches bytes; each draws its kind from next() % 100: 4 in 100
  // streamed, 26 data, 70 small.
  while (written < bytes) {
    const std::uint64_t pick = fill.next() % 100;
    std::string name;
    std::string body;
    const std::size_t left = static_cast<std::size_t>(bytes - written);
    if (pick < 4) {  // streamed models and textures: 2-16 MiB of noise
      // Eight files share a folder through files / 8; an odd count gets .yft, an even one .ytd.
      name = fmt::format("stream/car{:03}/car{:03}{}", files / 8, files, files % 2 ? ".yft" : ".ytd");
      // Each body is capped at left, so written ends exactly at bytes and the last file may be
      // small.
      body = fill.noise(std::min<std::size_t>(left, (2u << 20) + fill.next() % (14u << 20)));
    } else if (pick < 30) {  // data files: 32-512 KiB of text
      name = fmt::format("data/car{:03}/{}{}.meta", files / 8, files % 3 ? "carvariations" : "vehicles", files);
      body = fill.text(std::min<std::size_t>(left, (32u << 10) + fill.next() % (480u << 10)));
    } else {  // scripts, sounds and icons: 1-32 KiB, half text, half noise
      const std::size_t n = std::min<std::size_t>(left, 1024 + fill.next() % (31u << 10));
      // A draw of its own decides text or noise, separate from the size draw.
      const bool text = fill.next() % 2 == 0;
      name = fmt::format("{}/f{:05}{}", text ? "client" : "html/img", files, text ? ".lua" : ".png");
      body = text ? fill.text(n) : fill.noise(n);
    }
    const fs::path file = root / name;
    // Parent folders are made for each file, since names carry one or two folder levels.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(body.data(), static_cast<std::streamsize>(body.size()));
    written += body.size();
    ++files;
  }
  // The count includes the manifest.
  return files;
}

// Reads 1 MiB at a time; the last short read fails the stream, but gcount still holds its bytes,
// which the || keeps in the loop.
std::string file_sha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  orbel::Sha256 hash;
  std::vector<char> buf(1 << 20);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    hash.update(buf.data(), static_cast<std::size_t>(in.gcount()));
  }
  return hash.hex();
}

// Sums regular files only; folders add nothing.
std::uint64_t tree_bytes(const fs::path& dir) {
  std::uint64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) n += e.file_size();
  }
  return n;
}

// When each install phase was first seen.
class PhaseClock final : public orbel::EventSink {
 public:
  explicit PhaseClock(Clock::time_point start) : start_(start) {}
  // Only progress events with a phase field count; each bumps the count, and try_emplace keeps the
  // first time of a phase and ignores later ones.
  void deliver(std::string_view name, const std::string& payload) override {
    if (name != "orbel://progress") return;
    const auto p = orbel::parse_json(payload);
    if (!p || !p->contains("phase")) return;
    // Every member is read and written under mu_, so deliver, restart, between and summary may run
    // on different threads.
    std::lock_guard g(mu_);
    ++events_;
    first_.try_emplace((*p)["phase"].get<std::string>(), seconds_since(start_));
  }
  // Sets a new start and forgets every phase and the count, so each install is measured from its
  // own start.
  void restart(Clock::time_point start) {
    std::lock_guard g(mu_);
    start_ = start;
    first_.clear();
    events_ = 0;
  }
  // Seconds from the first event of `from` to the first of `to` (0 if either is missing).
  double between(const std::string& from, const std::string& to) {
    std::lock_guard g(mu_);
    auto a = first_.find(from);
    auto b = first_.find(to);
    // For example, prepare first seen at 0.10 s and verify at 3.60 s give 3.50 s.
    return a == first_.end() || b == first_.end() ? 0.0 : b->second - a->second;
  }
  std::string summary() {
    std::lock_guard g(mu_);
    // The map is ordered by name; copying into (time, name) pairs and sorting lists phases by when
    // they were first seen.
    std::vector<std::pair<double, std::string>> order;
    for (const auto& [phase, at] : first_) order.emplace_back(at, phase);
    std::sort(order.begin(), order.end());
    std::string out;
    for (const auto& [at, phase] : order) out += fmt::format("{} {:.2f} s, ", phase, at);
    return out + fmt::format("{} events", events_);
  }

 private:
  std::mutex mu_;
  Clock::time_point start_;
  std::map<std::string, double> first_;
  int events_ = 0;
};

orbel::Outcome call(orbel::Dispatcher& dispatcher, std::string_view name, Json args) {
  return orbel::testing::call_and_wait(dispatcher, name, std::move(args));
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string format = argc > 3 ? argv[3] : "7z";
  // Zero MiB, or a format other than 7z or zip, prints the usage and returns 2.
  if (mib == 0 || (format != "7z" && format != "zip")) {
    fmt::print(stderr, "usage: bench_install [MiB] [rounds] [7z|zip]\n");
    return 2;
  }
  const fs::path work = orbel::bench::private_work_dir("install");
  orbel::platform::set_credential_store(orbel::platform::make_memory_credential_store());

  fmt::print("making a {} MiB resource...\n", mib);
  const fs::path tree = work / "tree";
  // The tree's top folder is named after the code, and the archive is made from that folder, so it
  // holds it whole.
  const std::size_t files = make_tree(tree / kCode, mib << 20);
  const fs::path archive = work / ("bench-pack." + format);
  fmt::print("archiving {} files with 7zz ({})...\n", files, format);
  // timed exits if 7zz fails, so no archive problem reaches the rounds.
  timed({"7zz", "a", "-t" + format, "-bd", archive.string(), (tree / kCode).string()});
  const std::uint64_t archive_size = fs::file_size(archive);
  // The archive's hash and size go into the catalogue version below.
  const std::string sha = file_sha256(archive);

  // A FiveM server folder: the slot's marker is its server.cfg.
  const fs::path server = work / "server";
  fs::create_directories(server);
  std::ofstream(server / "server.cfg") << "endpoint_add_tcp \"0.0.0.0:30120\"\nensure chat\n";

  int status = 0;
  std::string phases;
  {
    // The site, state, runtime and dispatcher live in this block, so they are gone before the work
    // folder is removed.
    orbel::fake::FakeSite site;
    orbel::fake::CatalogueProject project;
    project.code = kCode;
    project.object = Json{{"title", "Pack de banc d'essai"},
                          {"creator", "Orbel"},
                          {"type",
                           {{"kind", "file"},
                            {"install_target", "fivem_resources"},
                            {"install_method", "resource"},
                            {"key", "fivem_resource"},
                            {"label", "Ressource FiveM"}}},
                          {"free", true},
                          {"variants", Json::array()}};
    // Version 1 in the chosen format, pointing at the archive with its hash and size.
    project.versions.push_back({1, "1.0.0", format, archive, sha, archive_size, "2026-03-01T12:00:00Z", ""});
    orbel::fake::serve_project(site, project);

    auto client = orbel::make_api_client(site.api_base(), orbel::default_http_options());
    if (!client) {
      fmt::print(stderr, "client: {}\n", client.error());
      return 1;
    }
    orbel::AppState state;
    state.api = std::move(*client);
    orbel::Runtime runtime;
    // PhaseClock is the app's event sink; its start is reset before each install.
    PhaseClock clock(Clock::now());
    orbel::App app{&state, &runtime, &clock, nullptr};
    orbel::Dispatcher dispatcher(app);
    // The resident size before any install, printed at the end beside the later ones.
    const double at_start = orbel::bench::resident_mib();

    // set_path records the server folder under fivem_server; if that fails, nothing is timed and
    // main returns 1.
    if (auto set = call(dispatcher, "set_path", {{"key", "fivem_server"}, {"path", server.string()}}); !set) {
      fmt::print(stderr, "set_path: {}\n", orbel::dump_compact(set.error()));
      return 1;
    }
    const Json options = orbel::testing::install_options(kCode);
    // mb is the unpacked tree's size, not the archive's, so every MiB/s is counted on the
    // resource.
    const double mb = static_cast<double>(tree_bytes(tree)) / (1 << 20);
    // Per-round times of our phases and of each tool, each pushed once per round by the
    // contenders.
    std::vector<double> download_t, verify_t, extract_t, place_t;
    std::vector<double> curl_t, openssl_t, x_t, x1_t, cp_t;
    std::vector<double> ours_peak, x_peak;
    const fs::path by_hand = work / "by-hand";
    const std::string url = orbel::api_url(state.api,
                                           fmt::format("projects/{}/download?version=1&accept_terms=1", kCode));
    // Each tool step has sync before it and runs through run_measured, output thrown away and
    // failure exiting; its seconds go into into, and its peak into peak when one is given.
    auto step = [](std::vector<double>& into, const std::vector<std::string>& argv,
                   std::vector<double>* peak = nullptr) {
      ::sync();
      const auto run = orbel::bench::run_measured(argv);
      into.push_back(run.seconds);
      if (peak != nullptr) peak->push_back(run.peak_mib);
      return into.back();
    };
    // One install afresh (no record, no cached archive): its seconds, or exits.
    auto install_once = [&] {
      (void)call(dispatcher, "uninstall_project", {{"code", kCode}});
      // uninstall's result is ignored, since the first round has nothing installed; then every
      // entry of the data cache folder is removed so the archive must be fetched again.
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(orbel::data_subdir("cache"), ec)) fs::remove_all(e.path(), ec);
      ::sync();
      // The removals and sync stay outside the clock, and restart zeroes the phase clock at the
      // same start.
      const auto start = Clock::now();
      clock.restart(start);
      auto installed = call(dispatcher, "install_project", {{"options", options}});
      const double took = seconds_since(start);
      if (!installed) {
        fmt::print(stderr, "install_project: {}\n", orbel::dump_compact(installed.error()));
        std::exit(1);
      }
      // The answer must list exactly as many files as make_tree made, manifest included.
      const std::size_t placed = std::get<Json>(*installed).value("files", Json::array()).size();
      if (placed != files) {
        fmt::print(stderr, "install_project placed {} files of {}\n", placed, files);
        std::exit(1);
      }
      return took;
    };
    const std::vector<Contender> contenders = {
        {"orbel install_project",
         [&] {
           // The peak is reset just before the install, so ours_peak is this process's peak during
           // it, its base size included.
           orbel::bench::reset_peak_resident();
           const double took = install_once();
           ours_peak.push_back(orbel::bench::peak_resident_mib());
           phases = clock.summary();
           // Phases by their first events: download is prepare to verify, verify to extract,
           // extract to install, install to done; a missing phase gives 0.
           download_t.push_back(clock.between("prepare", "verify"));
           verify_t.push_back(clock.between("verify", "extract"));
           extract_t.push_back(clock.between("extract", "install"));
           place_t.push_back(clock.between("install", "done"));
           return took;
         }},
        {"curl + openssl + 7zz x (+ -mmt=1) + cp -r",
         [&] {
           // by_hand is recreated each round, so curl writes a new file and 7zz new folders.
           fs::remove_all(by_hand);
           fs::create_directories(by_hand / "resources");
           const std::string a = (by_hand / "archive").string();
           double t = step(curl_t, {"curl", "-sSf", "-o", a, url});
           t += step(openssl_t, {"openssl", "dgst", "-sha256", a});
           // Only the default 7zz x adds to t and gives the peak.
           t += step(x_t, {"7zz", "x", "-y", "-bd", "-o" + (by_hand / "staging").string(), a}, &x_peak);
           // The -mmt=1 run is measured into x1_t but left out of t, and extracts into its own
           // folder.
           step(x1_t, {"7zz", "x", "-y", "-bd", "-mmt=1", "-o" + (by_hand / "staging1").string(), a});
           // cp copies the code folder out of staging, where 7zz placed the archive's top folder.
           t += step(cp_t, {"cp", "-r", (by_hand / "staging" / kCode).string(), (by_hand / "resources").string()});
           // The hash check comes after the timed steps, so it is not counted.
           if (file_sha256(a) != sha) {
             fmt::print(stderr, "curl fetched other bytes\n");
             std::exit(1);
           }
           return t;
         }},
    };
    const auto times = orbel::bench::interleaved(contenders, rounds);
    // Ten more installs in this one process: what each leaves resident.
    std::string resident;
    // Ten installs after the rounds, in this one process; the resident size after each is listed,
    // so growth across installs shows.
    for (int i = 0; i < 10; ++i) {
      install_once();
      resident += fmt::format("{}{:.0f}", i == 0 ? "" : ", ", orbel::bench::resident_mib());
    }
    runtime.shutdown();

    const auto& ours_t = times[0];
    // The second contender's t counts only the default 7zz, so the tool totals are built again
    // from the parts: with x_t, with x1_t, and with each round's faster 7zz.
    const auto with_x = orbel::bench::summed({curl_t, openssl_t, x_t, cp_t});
    const auto with_x1 = orbel::bench::summed({curl_t, openssl_t, x1_t, cp_t});
    // fastest takes per-round minima: 7zz x at 2.0 s and -mmt=1 at 3.1 s give 2.0 s for that
    // round.
    const auto best = orbel::bench::summed({curl_t, openssl_t, orbel::bench::fastest({x_t, x1_t}), cp_t});
    fmt::print("project: {:.1f} MiB in {} files, {} archive {:.1f} MiB; {} interleaved rounds, medians\n", mb, files,
               format, static_cast<double>(archive_size) / (1 << 20), rounds);
    orbel::bench::print_line("orbel install_project", ours_t, mb);
    orbel::bench::print_line("  download (to the verify event)", download_t, mb);
    orbel::bench::print_line("  verify (to the extract event)", verify_t, mb);
    orbel::bench::print_line("  extract + layout (to the first install)", extract_t, mb);
    orbel::bench::print_line("  placement (first install event to done)", place_t, mb);
    fmt::print("  last round's first events: {}\n", phases);
    // Here ours_t is the base, so the ratio is our whole install over the summed tools.
    orbel::bench::print_line("curl + openssl + 7zz x + cp -r", with_x, mb, &ours_t);
    orbel::bench::print_line("curl + openssl + 7zz x -mmt=1 + cp -r", with_x1, mb, &ours_t);
    orbel::bench::print_line("best tools summed (faster 7zz x each round)", best, mb, &ours_t);
    orbel::bench::print_line("  curl -o", curl_t, mb);
    orbel::bench::print_line("  openssl dgst -sha256", openssl_t, mb);
    orbel::bench::print_line("  7zz x", x_t, mb);
    orbel::bench::print_line("  7zz x -mmt=1", x1_t, mb);
    orbel::bench::print_line("  cp -r", cp_t, mb);
    // Our extraction and layout beside 7zz x alone: an incompressible
    // archive makes the decoder cheap and the writing and hashing count.
    const auto x_best = orbel::bench::fastest({x_t, x1_t});
    // The base is extract_t, so the ratio is our extract-and-layout phase over the faster 7zz x of
    // each round.
    orbel::bench::print_line("extract + layout against 7zz x (faster)", x_best, mb, &extract_t);
    fmt::print("memory: peak resident during an install {:.0f} MiB (this process, median), 7zz x {:.0f} MiB\n",
               orbel::bench::median_seconds(ours_peak), orbel::bench::median_seconds(x_peak));
    fmt::print("memory: resident {:.0f} MiB at start; after each of ten more installs: {} MiB\n", at_start, resident);
  }
  std::error_code ec;
  // remove_all with an error code, so a leftover file cannot end the program with an exception.
  fs::remove_all(work, ec);
  return status;
}
