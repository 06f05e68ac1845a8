// Scale: each scan at several sizes, through the real dispatcher, so that a
// cost that grows faster than the input shows as a per-entry time that grows
// with it.
//
//   apps_list        the Uninstall scan over N entries (three roots), nine in
//                    ten of them pointing to files that are gone
//   store_games      the store scan of the same machine
//   app_icon         every listed program's icon, asked one by one after
//                    the list, as the page does
//   fortnite_images  Fortnite's cache index of M entries, each a picture
//
// Each size has a machine of its own; the rounds run every scan at every
// size in turn, with `sync` before each run, and print the median seconds,
// the seconds per entry and the median over the rounds of that per-entry
// time divided by the smallest size's (1 for a linear scan). Last, an index
// padded to about B MiB (ignored members, as the game's own grow) is listed
// once, and the resident memory it took is printed beside the file's size.
//
//   bench_scale [--uninstall N,...] [--index M,...] [--big-index B] [--rounds R]
//               (2000,8000,20000; 10000,40000,200000; 500; 3)
//
// Build it with the release preset; TMPDIR=/dev/shm keeps the files in memory.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "bench_kit.hpp"
#include "call_and_wait.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/runtime.hpp"
#include "orbel/image/image.hpp"

namespace fs = std::filesystem;
using orbel::Json;
using orbel::bench::Clock;
using orbel::bench::seconds_since;

namespace {

constexpr const char* kRoots[] = {
    R"(HKEY_CURRENT_USER\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)",
    R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)",
    R"(HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall)",
};

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A drive letter folder of a Windows root, for a path "C:\...".
fs::path on_drive(const fs::path& root, std::string_view windows_path) {
  std::string rest(windows_path.substr(3));
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return root / std::string(1, windows_path[0]) / rest;
}

// A machine whose Uninstall keys hold `n` entries shaped as a real one's:
// each names its icon, its folder and its uninstaller, and nine in ten point
// to what is gone (programs removed by hand, leftovers of old installs),
// while the folders around them are shared and full (Program Files, a
// vendor's folder, Windows\Installer). Some spell their paths in another
// letter case than the disk. Kinds by i % 10: the exe as DisplayIcon (0 to
// 2), an MSI entry with its icon in Windows\Installer and the exe in the
// install folder (3), the exe as DisplayIcon without an InstallLocation (4),
// no DisplayIcon (5), a system component (6), a runtime (7), an EA game (8),
// a Blizzard or Rockstar game (9).
struct UninstallMachine {
  fs::path root;
  std::size_t programs = 0;            // what apps_list lists
  std::size_t games = 0;               // what store_games lists
  std::vector<std::string> game_dirs;  // their folders, which the page hands to apps_list
};

std::string ascii_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

UninstallMachine make_uninstall_machine(const fs::path& root, std::size_t n) {
  UninstallMachine m{root};
  std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n";
  const auto value = [&reg](std::string_view name, std::string_view text) {
    reg += fmt::format("\"{}\"={}\r\n", name, orbel::bench::reg_export_text(text));
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t kind = i % 10;
    const bool present = (i / 10) % 10 == 0;
    std::string parent;
    switch (i % 4) {
      case 0: parent = R"(C:\Program Files)"; break;
      case 1: parent = R"(C:\Program Files (x86))"; break;
      case 2: parent = fmt::format(R"(C:\Program Files (x86)\Vendor {})", i % 5); break;
      default: parent = R"(C:\Users\Player\AppData\Local\Programs)"; break;
    }
    const std::string folder = fmt::format(R"({}\Product {})", parent, i);
    // As the installer wrote it: a few in lower case.
    const std::string written = (i / 3) % 4 == 0 ? ascii_lower(folder) : folder;
    const std::string guid = fmt::format("{{{:08X}-0000-4000-8000-{:012X}}}", i, i * 7919);
    std::string name = fmt::format("Product {}", i);
    std::string publisher = fmt::format("Vendor {}", i % 5);
    std::string icon = fmt::format(R"("{}\product{}.exe",0)", written, i);
    std::string location = written;
    std::string uninstall = fmt::format(R"("{}\unins000.exe" /SILENT)", written);
    std::vector<std::string> files = {fmt::format(R"({}\product{}.exe)", folder, i)};
    switch (kind) {
      case 3:
        icon = fmt::format(R"(C:\Windows\Installer\{}\ProductIcon.ico)", guid);
        uninstall = fmt::format("MsiExec.exe /X{}", guid);
        files = {fmt::format(R"({}\Product{}.exe)", folder, i), icon};
        break;
      case 4:
        icon = fmt::format(R"({}\product{}.exe)", written, i);
        location.clear();
        break;
      case 5:
        icon.clear();
        files = {fmt::format(R"({}\unins000.exe)", folder), fmt::format(R"({}\Product{}.exe)", folder, i)};
        break;
      case 7: name = fmt::format("Visual C++ Runtime {}", i); break;
      case 8: publisher = "Electronic Arts"; break;
      case 9: publisher = i % 20 == 9 ? "Blizzard Entertainment" : "Rockstar Games"; break;
      default: break;
    }
    if (present) {
      for (const auto& file : files) write_file(on_drive(root, file), "MZ");
    }
    reg += fmt::format("[{}\\{}]\r\n", kRoots[i % 3], kind == 3 ? guid : name);
    value("DisplayName", name);
    reg += fmt::format("\"DisplayVersion\"=\"{}.{}\"\r\n", i % 7, i % 13);
    value("Publisher", publisher);
    if (!location.empty()) value("InstallLocation", location);
    value("UninstallString", uninstall);
    if (!icon.empty()) value("DisplayIcon", icon);
    reg += fmt::format("\"EstimatedSize\"=dword:{:08x}\r\n\"NoModify\"=dword:00000001\r\n", 1000 + i);
    if (kind == 6) reg += "\"SystemComponent\"=dword:00000001\r\n";
    reg += "\r\n";
    if (present && (kind == 8 || kind == 9)) {
      ++m.games;
      m.game_dirs.push_back(written);
    } else if (present && kind != 6 && kind != 7) {
      ++m.programs;
    }
  }
  write_file(root / "registry.reg", reg);
  fs::create_directories(root / "C");
  return m;
}

// A content cache whose index has `n` entries, each naming a picture of its
// own (hard links to a few small pictures, as the game's files are small),
// each with `padding` bytes of a member the listing does not read.
fs::path make_fortnite_cache(const fs::path& dir, std::size_t n, const std::vector<fs::path>& models,
                             std::size_t padding = 0) {
  const fs::path files = dir / "Files" / "fortnite-game";
  fs::create_directories(files);
  const std::string pad = padding > 0 ? fmt::format(R"(,"meta":"{}")", std::string(padding, 'x')) : "";
  std::ofstream out(dir / "DownloadCache.json", std::ios::binary | std::ios::trunc);
  out << R"({"cache":{)";
  for (std::size_t i = 0; i < n; ++i) {
    const fs::path& model = models[i % models.size()];
    const std::string name = fmt::format("{:016x}{}", i * 0x9E3779B97F4A7C15ull, model.extension().string());
    fs::create_hard_link(model, files / name);
    const std::string url = i % 2 == 0 ? fmt::format("https://cdn2.unrealengine.com/Season-Art-{}-1920x1080-{:010x}{}",
                                                     i, i * 977, model.extension().string())
                                       : fmt::format("https://fortnite-api.example/images/cid_{}/icon{}?d=QXRoZW5h", i,
                                                     model.extension().string());
    out << fmt::format(
        R"({}"k{:07}":{{"filePath":"C:/CMS/Files/fortnite-game/{}","sourceUrl":"{}","lastAccessTime":"2026-03-01T10:00:00.000Z","fileSize":1234,"hash":"{:040x}"{}}})",
        i == 0 ? "" : ",", i, name, url, i * 2654435761u, pad);
  }
  out << "}}";
  return dir;
}

// Small pictures of the kinds the cache holds; several copies of each, so
// that no file has more hard links than the file system allows.
std::vector<fs::path> make_models(const fs::path& dir, std::size_t copies) {
  std::vector<fs::path> out;
  std::vector<std::uint8_t> pixels(64 * 36 * 4, 0x80);
  const auto picture = orbel::image::from_rgba8(64, 36, pixels);
  const auto png = orbel::image::encode_png(*picture);
  const auto jpeg = orbel::image::encode_jpeg(*picture, 80);
  if (!png || !jpeg) {
    fmt::print(stderr, "cannot make the model pictures\n");
    std::exit(1);
  }
  for (std::size_t k = 0; k < copies; ++k) {
    out.push_back(dir / fmt::format("m{}.png", k));
    write_file(out.back(), *png);
    out.push_back(dir / fmt::format("m{}.jpg", k));
    write_file(out.back(), *jpeg);
  }
  return out;
}

// "300,3000" as sizes; empty when any is not a positive number.
std::vector<std::size_t> sizes_of(const char* text) {
  std::vector<std::size_t> out;
  for (const char* p = text; *p != '\0';) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(p, &end, 10);
    if (end == p || n == 0 || (*end != ',' && *end != '\0')) return {};
    out.push_back(n);
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in MiB.
double status_mib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return static_cast<double>(std::strtoull(line.c_str() + field.size() + 1, nullptr, 10)) / 1024.0;
    }
  }
  return 0;
}

// The process's peak resident size starts again from the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Scan {
  std::string name;
  std::size_t entries;
  std::size_t expected;  // items in the answer
  std::function<std::size_t()> run;
  std::function<void()> prepare = [] {};  // untimed, before each run
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> uninstall = {2000, 8000, 20000};
  std::vector<std::size_t> index = {10000, 40000, 200000};
  std::size_t big_index_mib = 500;
  int rounds = 3;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (std::strcmp(argv[i], "--uninstall") == 0) {
      uninstall = sizes_of(value);
    } else if (std::strcmp(argv[i], "--index") == 0) {
      index = sizes_of(value);
    } else if (std::strcmp(argv[i], "--big-index") == 0) {
      big_index_mib = std::strtoul(value, nullptr, 10);
    } else if (std::strcmp(argv[i], "--rounds") == 0) {
      rounds = std::atoi(value);
    } else {
      usage = true;
    }
    ++i;
  }
  if (usage || uninstall.empty() || index.empty() || rounds <= 0) {
    fmt::print(stderr,
               "usage: bench_scale [--uninstall N,...] [--index M,...] [--big-index MiB (0: none)] [--rounds R]\n");
    return 2;
  }

  const fs::path work = orbel::bench::private_work_dir("scale");
  fmt::print("making machines of {} Uninstall entries and caches of {} index entries...\n", fmt::join(uninstall, ", "),
             fmt::join(index, ", "));
  std::vector<UninstallMachine> machines;
  for (const std::size_t n : uninstall) machines.push_back(make_uninstall_machine(work / fmt::format("reg{}", n), n));
  const std::size_t most = std::max(*std::max_element(index.begin(), index.end()), big_index_mib * 256);
  const auto models = make_models(work / "models", most / 30000 + 1);
  std::vector<fs::path> caches;
  for (const std::size_t n : index) caches.push_back(make_fortnite_cache(work / fmt::format("cms{}", n), n, models));
  ::setenv("SystemRoot", R"(C:\Windows)", 1);
  ::setenv("LOCALAPPDATA", R"(C:\Users\Player\AppData\Local)", 1);

  orbel::AppState state;
  orbel::Runtime runtime;
  orbel::App app{&state, &runtime, nullptr, nullptr};
  orbel::Dispatcher dispatcher(app);
  const auto listed = [&](std::string_view command, Json args, const char* member) -> std::size_t {
    auto out = orbel::testing::call_and_wait(dispatcher, command, std::move(args));
    const Json* answer = out ? std::get_if<Json>(&*out) : nullptr;
    if (answer == nullptr || !answer->contains(member)) {
      fmt::print(stderr, "{} failed\n", command);
      std::exit(1);
    }
    return (*answer)[member].size();
  };
  const auto on = [](const fs::path& root) { ::setenv("ORBLN_WINDOWS_ROOT", root.c_str(), 1); };
  const auto pictures = [&](const fs::path& cache) {
    return [&listed, cache] {
      ::setenv("ORBLN_FORTNITE_CMS", cache.c_str(), 1);
      return listed("fortnite_images", Json::object(), "items");
    };
  };
  std::vector<Scan> scans;
  for (const auto& m : machines) {
    scans.push_back({"apps_list", uninstall[scans.size()], m.programs, [&on, &listed, &m] {
                       on(m.root);
                       return listed("apps_list", Json{{"gameDirs", m.game_dirs}}, "apps");
                     }});
  }
  for (std::size_t k = 0; k < machines.size(); ++k) {
    scans.push_back({"store_games", uninstall[k], machines[k].games, [&on, &listed, root = machines[k].root] {
                       on(root);
                       return listed("store_games", Json::object(), "games");
                     }});
  }
  // The page asks every listed program's icon right after the list: the
  // list is taken untimed, then every icon is asked in turn.
  auto ids = std::make_shared<std::vector<std::string>>();
  for (std::size_t k = 0; k < machines.size(); ++k) {
    const auto list = [&on, &dispatcher, ids, &m = machines[k]] {
      on(m.root);
      auto out = orbel::testing::call_and_wait(dispatcher, "apps_list", Json{{"gameDirs", m.game_dirs}});
      ids->clear();
      if (!out || !std::holds_alternative<Json>(*out)) return;
      for (const auto& app : std::get<Json>(*out)["apps"]) ids->push_back(app["id"].get<std::string>());
    };
    const auto icons = [&dispatcher, ids] {
      std::size_t answered = 0;
      for (const auto& id : *ids) {
        auto out = orbel::testing::call_and_wait(dispatcher, "app_icon", Json{{"id", id}});
        // The bench's executables hold no icon: "not_found" is the answer.
        if (out || out.error().value("code", "") == "not_found") ++answered;
      }
      return answered;
    };
    scans.push_back({"app_icon", uninstall[k], machines[k].programs, icons, list});
  }
  for (std::size_t k = 0; k < caches.size(); ++k)
    scans.push_back({"fortnite_images", index[k], index[k], pictures(caches[k])});

  // A first call of each reads its machine's registry file into memory, as
  // the launcher's first scan would; it is shown, not counted.
  std::vector<double> first;
  for (const auto& scan : scans) {
    scan.prepare();
    const auto start = Clock::now();
    const std::size_t got = scan.run();
    first.push_back(seconds_since(start));
    if (got != scan.expected) {
      fmt::print(stderr, "{} at {} listed {}, not {}\n", scan.name, scan.entries, got, scan.expected);
      return 1;
    }
  }

  std::vector<orbel::bench::Contender> contenders;
  for (const auto& scan : scans)
    contenders.push_back({scan.name, [&scan] {
                            scan.prepare();
                            const auto start = Clock::now();
                            scan.run();
                            return seconds_since(start);
                          }});
  const auto times = orbel::bench::interleaved(contenders, rounds);

  fmt::print("\n{} interleaved rounds, sync before each run; load average {}\n", rounds, orbel::bench::load_average());
  fmt::print("  {:<16} {:>8} {:>10} {:>10} {:>10} {:>16}\n", "scan", "entries", "first s", "median s", "µs/entry",
             "per entry/first");
  std::size_t smallest = 0;
  for (std::size_t k = 0; k < scans.size(); ++k) {
    if (k == 0 || scans[k].name != scans[k - 1].name) smallest = k;
    const double m = orbel::bench::median_seconds(times[k]);
    std::vector<double> per_entry, per_smallest;
    for (double t : times[k]) per_entry.push_back(t / static_cast<double>(scans[k].entries));
    for (double t : times[smallest]) per_smallest.push_back(t / static_cast<double>(scans[smallest].entries));
    fmt::print("  {:<16} {:>8} {:>10.3f} {:>10.3f} {:>10.2f} {:>16.2f}\n", scans[k].name, scans[k].entries, first[k], m,
               1e6 * m / static_cast<double>(scans[k].entries), orbel::bench::median_ratio(per_entry, per_smallest));
  }
  fmt::print(
      "goals: per entry within 2 of the smallest size's; apps_list ≤ 1 s at 20,000 entries; "
      "fortnite_images ≤ 2 s at 200,000\n");

  if (big_index_mib > 0) {
    // Members of about 4 KiB: the entries the game writes, with what it
    // keeps beside them.
    const std::size_t entries = big_index_mib * 256;
    const fs::path big = make_fortnite_cache(work / "cms-big", entries, models, 3800);
    const double file_mib = static_cast<double>(fs::file_size(big / "DownloadCache.json")) / (1 << 20);
    ::sync();
    const double before = status_mib("VmRSS");
    reset_peak();
    const auto start = Clock::now();
    const std::size_t got = pictures(big)();
    const double took = seconds_since(start);
    const double peak = status_mib("VmHWM");
    if (got != entries) {
      fmt::print(stderr, "fortnite_images listed {} of {} entries\n", got, entries);
      return 1;
    }
    fmt::print(
        "index of {:.0f} MiB ({} entries): fortnite_images {:.2f} s, resident {:.0f} MiB before, "
        "peak {:.0f} MiB (+{:.0f} MiB)\n",
        file_mib, entries, took, before, peak, peak - before);
  }
  runtime.shutdown();

  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
