// install_kill KILLS ORBEL-INVOKE [SEED] [FILES]: orbel-invoke killed with
// SIGKILL at random moments of install, update, uninstall, disable and
// enable of two projects (one shipped as ZIP, one as 7z, FILES files each)
// that replace game originals, some of them the same ones. After each kill
// the next start (app_info) must leave the game folder exactly as the
// records say: the originals under the files of the projects switched on,
// the last one switched on on top, and every disabled project's files set
// aside whole. The command run again must then work. Every few rounds, and
// at the end, removing both projects (in a random order) must give the
// game folder back byte for byte, and leave nothing in the data folder.
// Prints the figures: kills, clean, recovered, broken; fails on any broken.
//
// ctest runs a short form; run it by hand with 100 kills or more.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fake_site.hpp"
#include "install_options.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/base/json.hpp"

namespace fs = std::filesystem;
using orbel::Json;
using orbel::fake::FakeSite;
using orbel::fake::Reply;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

constexpr int kReplaced = 10;  // originals each project replaces alone
constexpr int kShared = 5;     // originals both replace

std::string read_all_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_to(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

using Tree = std::map<std::string, std::string>;  // relative path -> bytes

Tree files_of(const fs::path& root) {
  Tree out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = read_all_of(e.path());
  }
  return out;
}

std::set<std::string> dirs_of(const fs::path& root) {
  std::set<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) out.insert(fs::relative(e.path(), root).string());
  }
  return out;
}

struct Project {
  std::string code;
  std::string kind;  // "zip" or "7z"
  int first_original = 0;
};

const Project kProjects[] = {{"killzip", "zip", 0}, {"kill7z", "7z", kReplaced}};

// The files of one version of a project, relative to the game folder.
Tree version_files(const Project& p, int v, int files) {
  Tree t;
  for (int i = 0; i < files; ++i) {
    // Version 2 drops ten files of version 1 and brings ten of its own.
    const int n = v == 2 && i < 10 ? i + 100000 : i;
    t[fmt::format("mods/{}/part{}/f{:05}.dat", p.code, n % 7, n)] = fmt::format("{} v{} file {} {}", p.code, v, n,
                                                                                std::string(700 + n % 300, 'a' + v));
  }
  for (int i = 0; i < kReplaced; ++i) {
    t[fmt::format("data/orig{}.bin", p.first_original + i)] = fmt::format("{} v{} replaces {}", p.code, v, i);
  }
  for (int i = 0; i < kShared; ++i)
    t[fmt::format("data/shared{}.bin", i)] = fmt::format("{} v{} shared {}", p.code, v, i);
  // The same loader in both, new to the game.
  t["mods/common/loader.bin"] = "the common loader";
  return t;
}

Tree pristine_files() {
  Tree t;
  for (int i = 0; i < 2 * kReplaced; ++i)
    t[fmt::format("data/orig{}.bin", i)] = fmt::format("ORIGINAL {} {}", i, std::string(4000, 'o'));
  for (int i = 0; i < kShared; ++i) t[fmt::format("data/shared{}.bin", i)] = fmt::format("SHARED ORIGINAL {}", i);
  t["game.exe"] = "MZ the game";
  t["data/other.bin"] = "untouched";
  return t;
}

struct Archive {
  std::string bytes;
  std::string sha256;
};

Archive make_archive(const fs::path& work, const Project& p, int v, int files) {
  const fs::path tree = work / fmt::format("tree-{}-{}", p.code, v);
  for (const auto& [rel, bytes] : version_files(p, v, files)) write_to(tree / rel, bytes);
  const fs::path out = work / fmt::format("{}-{}.{}", p.code, v, p.kind);
  const std::string cmd = p.kind == "zip" ? fmt::format("cd '{}' && zip -qrX '{}' .", tree.string(), out.string())
                                          : fmt::format("cd '{}' && 7zz a -bd -bso0 '{}' . >/dev/null", tree.string(),
                                                        out.string());
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "%s failed\n", cmd.c_str());
    std::exit(2);
  }
  fs::remove_all(tree);
  Archive a;
  a.bytes = read_all_of(out);
  a.sha256 = orbel::sha256_hex(a.bytes);
  return a;
}

struct Run {
  bool killed = false;
  int status = 0;
  std::string out;
};

bool finished_ok(const Run& r) { return !r.killed && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0; }

// What the user should see: the projects switched on, in the order they
// were, each at its version; the disabled ones with their version.
struct Model {
  std::vector<std::pair<int, int>> on;  // project index, version
  std::map<int, int> off;

  std::optional<int> version(int p) const {
    for (const auto& [q, v] : on) {
      if (q == p) return v;
    }
    if (auto it = off.find(p); it != off.end()) return it->second;
    return std::nullopt;
  }
  bool enabled(int p) const {
    return std::any_of(on.begin(), on.end(), [&](const auto& e) { return e.first == p; });
  }
  void drop(int p) {
    std::erase_if(on, [&](const auto& e) { return e.first == p; });
    off.erase(p);
  }
  void put_on(int p, int v) {
    drop(p);
    on.emplace_back(p, v);
  }
  void put_off(int p, int v) {
    drop(p);
    off[p] = v;
  }
  bool empty() const { return on.empty() && off.empty(); }
};

class World {
 public:
  World(fs::path invoke, fs::path root, int files)
      : invoke_(std::move(invoke)), root_(std::move(root)), files_(files) {}

  fs::path game() const { return root_ / "game"; }
  fs::path data() const { return root_ / "xdg" / "Orbel Launcher"; }
  int files() const { return files_; }

  // Runs one command; `kill_when` decides from the output so far and the
  // time since start whether to kill it now.
  template <class KillWhen>
  Run run(const std::string& command, const std::string& args, KillWhen kill_when) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (root_ / "invoke.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const std::string exe = invoke_.string();
    std::vector<std::string> argv_s = {exe, "--events", command, args};
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::exit(2);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    Run r;
    const auto start = Clock::now();
    bool open = true;
    while (open) {
      pollfd p{pipe_fds[0], POLLIN, 0};
      ::poll(&p, 1, 1);
      if (p.revents & (POLLIN | POLLHUP)) {
        char buf[4096];
        const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
        if (n <= 0) open = false;
        else r.out.append(buf, static_cast<std::size_t>(n));
      }
      if (open && !r.killed && kill_when(r.out, Clock::now() - start)) {
        ::kill(pid, SIGKILL);
        r.killed = true;
      }
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Killed only if it was still running when the signal came.
    r.killed = r.killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    r.status = status;
    return r;
  }
  Run run(const std::string& command, const std::string& args) {
    return run(command, args, [](const std::string&, Clock::duration) { return false; });
  }

  std::string install_args(int p, int version) const {
    return Json{{"options", orbel::testing::install_options(kProjects[p].code, {{"version_id", version},
                                                                                {"target_override", game().string()},
                                                                                {"allow_conflicts", true}})}}
        .dump();
  }
  static std::string code_args(int p) { return Json{{"code", kProjects[p].code}}.dump(); }
  static std::string enable_args(int p, bool enabled) {
    return Json{{"code", kProjects[p].code}, {"enabled", enabled}}.dump();
  }

  // The project's record, if any.
  std::optional<Json> record(int p) const {
    auto parsed = orbel::parse_json(read_all_of(data() / "installed.json"));
    if (!parsed || !parsed->is_array()) return std::nullopt;
    for (const auto& r : *parsed) {
      if (r.value("code", "") == kProjects[p].code) return r;
    }
    return std::nullopt;
  }

  // The model as the records have it, taking the order of the projects
  // switched on from `before` (a project switched on since goes on top).
  Model model_from_records(const Model& before) const {
    Model m;
    std::vector<std::pair<int, int>> on;
    for (int p = 0; p < 2; ++p) {
      const auto rec = record(p);
      if (!rec) continue;
      const int v = (*rec)["version"] == "2.0" ? 2 : 1;
      if ((*rec)["disabled"].get<bool>()) m.off[p] = v;
      else on.emplace_back(p, v);
    }
    for (const auto& [p, v] : before.on) {
      if (std::find(on.begin(), on.end(), std::pair{p, v}) != on.end()) m.on.emplace_back(p, v);
    }
    for (const auto& e : on) {
      if (std::find(m.on.begin(), m.on.end(), e) == m.on.end()) m.on.push_back(e);
    }
    return m;
  }

  // Whether the disk is what the model says; *why tells what differs.
  bool consistent(const Model& m, std::string* why) const {
    Tree want = pristine_files();
    for (const auto& [p, v] : m.on) {
      for (const auto& [rel, bytes] : version_files(kProjects[p], v, files_)) want[rel] = bytes;
    }
    const Tree have = files_of(game());
    if (have != want) {
      int extra = 0, missing = 0, differ = 0;
      std::string first;
      for (const auto& [k, v] : have) {
        auto it = want.find(k);
        if (it == want.end()) ++extra;
        else if (it->second != v) ++differ;
        if ((it == want.end() || it->second != v) && first.empty()) first = k;
      }
      for (const auto& [k, v] : want) {
        if (!have.count(k)) {
          ++missing;
          if (first.empty()) first = k;
        }
      }
      *why = fmt::format("{}: {} extra, {} missing, {} different (first {})", describe(m), extra, missing, differ,
                         first);
      return false;
    }
    // A disabled project's files, set aside by their place in its record.
    for (const auto& [p, v] : m.off) {
      const auto rec = record(p);
      const fs::path aside = data() / "disabled" / kProjects[p].code;
      const Tree files = version_files(kProjects[p], v, files_);
      std::size_t n = 0;
      for (const auto& f : (*rec)["files"]) {
        const std::string rel = fs::relative(f["path"].get<std::string>(), game()).string();
        const fs::path kept = aside / std::to_string(n++);
        if (!files.count(rel) || !fs::exists(kept) || read_all_of(kept) != files.at(rel)) {
          *why = fmt::format("{}: disabled {} keeps {} wrong", describe(m), kProjects[p].code, rel);
          return false;
        }
      }
    }
    if (m.empty() && dirs_of(game()) != pristine_dirs_) {
      *why = "folders left behind";
      return false;
    }
    if (fs::exists(data() / "install-journal")) {
      *why = "journal left behind";
      return false;
    }
    return true;
  }

  // Nothing of either project left in the data folder.
  bool data_clean(std::string* why) const {
    for (const char* folder : {"backups", "disabled"}) {
      for (const auto& p : kProjects) {
        if (fs::exists(data() / folder / p.code)) {
          *why = fmt::format("{}/{} left behind", folder, p.code);
          return false;
        }
      }
    }
    return true;
  }

  static std::string describe(const Model& m) {
    std::string s = "on [";
    for (const auto& [p, v] : m.on) s += fmt::format(" {}v{}", kProjects[p].code, v);
    s += " ] off [";
    for (const auto& [p, v] : m.off) s += fmt::format(" {}v{}", kProjects[p].code, v);
    return s + " ]";
  }

  void set_pristine_dirs() { pristine_dirs_ = dirs_of(game()); }

 private:
  fs::path invoke_;
  fs::path root_;
  int files_;
  std::set<std::string> pristine_dirs_;
};

enum class Op { install, update, uninstall, disable, enable };
constexpr const char* kOpNames[] = {"install", "update", "uninstall", "disable", "enable"};

}  // namespace

int main(int argc, char** argv) {
  const int wanted = argc > 1 ? std::atoi(argv[1]) : 8;
  const char* invoke_env = std::getenv("ORBEL_INVOKE");
  const fs::path invoke = argc > 2 ? fs::path(argv[2]) : invoke_env ? fs::path(invoke_env) : fs::path();
  if (wanted <= 0 || invoke.empty()) {
    std::fprintf(stderr, "usage: install_kill KILLS ORBEL-INVOKE [SEED] [FILES]\n");
    return 2;
  }
  // A seed of 0 (or none) picks one.
  unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoll(argv[3])) : 0;
  if (seed == 0) seed = std::random_device{}() | 1u;
  const int files = argc > 4 ? std::atoi(argv[4]) : 1200;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> frac(0.0, 1.0);

  std::string tmpl = (fs::temp_directory_path() / "orbel-kill.XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 2;
  const fs::path root = tmpl;
  World world(invoke, root, files);

  FakeSite site;
  const Json type = {{"kind", "file"},
                     {"install_target", "choose"},
                     {"install_method", "files"},
                     {"key", "script"},
                     {"label", "Script"}};
  for (const auto& p : kProjects) {
    auto v1 = std::make_shared<Archive>(make_archive(root, p, 1, files));
    auto v2 = std::make_shared<Archive>(make_archive(root, p, 2, files));
    auto version = [&p](int id, const Archive& a) {
      return Json{{"id", id},
                  {"version", fmt::format("{}.0", id)},
                  {"format", p.kind},
                  {"sha256", a.sha256},
                  {"size", a.bytes.size()},
                  {"channel", "stable"},
                  {"variant", 0}};
    };
    site.on("GET", "projects/" + p.code,
            Reply::ok(Json{{"title", "Kill " + p.code},
                           {"creator", "Nadia"},
                           {"type", type},
                           {"free", true},
                           {"latest", version(2, *v2)}}));
    site.on("GET", "projects/" + p.code + "/versions", Reply::ok(Json::array({version(2, *v2), version(1, *v1)})));
    site.on("GET", "projects/" + p.code + "/download", [v1, v2](const orbel::fake::Request& r) {
      return Reply::bytes(r.query_value("version").value_or("1") == "2" ? v2->bytes : v1->bytes);
    });
  }

  ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("ORBLN_API_BASE", site.api_base().c_str(), 1);
  ::unsetenv("ORBLN_WINDOWS_ROOT");
  ::unsetenv("XDG_RUNTIME_DIR");
  fs::create_directories(root / "home");
  for (const auto& [rel, bytes] : pristine_files()) write_to(world.game() / rel, bytes);
  fs::create_directories(world.game() / "mods");
  world.set_pristine_dirs();

  // The command of an operation.
  auto command = [&](Op op, int p, int version) -> std::pair<std::string, std::string> {
    switch (op) {
      case Op::install:
      case Op::update: return {"install_project", world.install_args(p, version)};
      case Op::uninstall: return {"uninstall_project", World::code_args(p)};
      case Op::disable: return {"set_enabled", World::enable_args(p, false)};
      case Op::enable: return {"set_enabled", World::enable_args(p, true)};
    }
    return {};
  };
  Model model;
  const fs::path journal = world.data() / "install-journal";
  // How long the journal of the last full run was there, from first seen to
  // last seen (the process goes on a while after it, tearing down; a kill
  // then tells nothing).
  double last_body_ms = 0;
  // Runs an operation to its end; the model follows.
  auto full = [&](Op op, int p, int version) {
    const auto [name, args] = command(op, p, version);
    Clock::time_point journalled{}, last_seen{};
    Run r = world.run(name, args, [&](const std::string&, Clock::duration) {
      const bool there = fs::exists(journal);
      if (there && journalled == Clock::time_point{}) journalled = Clock::now();
      if (there) last_seen = Clock::now();
      return false;
    });
    if (!finished_ok(r)) {
      std::fprintf(stderr, "%s of %s failed:\n%s\n", kOpNames[static_cast<int>(op)], kProjects[p].code.c_str(),
                   r.out.c_str());
      std::exit(2);
    }
    last_body_ms = journalled == Clock::time_point{}
                       ? 0
                       : std::chrono::duration<double, std::milli>(last_seen - journalled).count();
    if (op == Op::uninstall) model.drop(p);
    else if (op == Op::disable) model.put_off(p, *model.version(p));
    else if (op == Op::enable) model.put_on(p, *model.version(p));
    else model.put_on(p, version);
  };
  // Brings project p to a state where `op` applies.
  auto prepare = [&](Op op, int p) {
    const auto v = model.version(p);
    switch (op) {
      case Op::install:
        if (v) full(Op::uninstall, p, 0);
        break;
      case Op::update:
      case Op::disable:
      case Op::uninstall:
        if (!v) full(Op::install, p, 1 + static_cast<int>(rng() % 2));
        else if (!model.enabled(p) && op != Op::uninstall) full(Op::enable, p, 0);
        break;
      case Op::enable:
        if (!v) full(Op::install, p, 1 + static_cast<int>(rng() % 2));
        if (model.enabled(p)) full(Op::disable, p, 0);
        break;
    }
  };
  auto remove_all = [&] {
    std::vector<int> order = {0, 1};
    std::shuffle(order.begin(), order.end(), rng);
    for (int p : order) {
      if (model.version(p)) full(Op::uninstall, p, 0);
    }
  };

  // How long each command takes here, and how long it works under its
  // journal, to aim the kills.
  std::map<Op, double> took_ms;
  std::map<Op, double> body_ms;
  double place_ms = 200;
  {
    auto timed = [&](Op op, int p, int version) {
      const auto t = Clock::now();
      full(op, p, version);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
      took_ms[op] = std::max(took_ms[op], ms);
      body_ms[op] = std::max(body_ms[op], last_body_ms);
    };
    Clock::time_point placing{}, placed{};
    Run r = world.run("install_project", world.install_args(0, 1), [&](const std::string& out, Clock::duration) {
      if (placing == Clock::time_point{} && out.find("\"phase\":\"install\"") != std::string::npos)
        placing = Clock::now();
      if (placing != Clock::time_point{} && fs::exists(journal)) placed = Clock::now();
      return false;
    });
    if (!finished_ok(r)) {
      std::fprintf(stderr, "first install failed:\n%s\n", r.out.c_str());
      return 2;
    }
    if (placed > placing) place_ms = std::chrono::duration<double, std::milli>(placed - placing).count();
    model.put_on(0, 1);
    timed(Op::install, 1, 1);
    timed(Op::update, 0, 2);
    timed(Op::disable, 0, 0);
    timed(Op::enable, 0, 0);
    timed(Op::uninstall, 1, 0);
    timed(Op::uninstall, 0, 0);
    std::string why;
    if (!world.consistent(model, &why) || !world.data_clean(&why)) {
      std::fprintf(stderr, "the calibration left the game wrong: %s\n", why.c_str());
      return 1;
    }
  }

  int kills = 0, clean = 0, recovered = 0, broken = 0, unkilled = 0, rounds = 0;
  std::map<Op, int> kills_by_op;
  const Op ops[] = {Op::install, Op::update,  Op::uninstall, Op::uninstall,
                    Op::disable, Op::disable, Op::enable,    Op::enable};
  while (kills < wanted && rounds < wanted * 6) {
    ++rounds;
    const Op op = ops[rng() % std::size(ops)];
    const int p = static_cast<int>(rng() % 2);
    // Mostly with the other project installed too, switched on above or
    // below this one.
    if (frac(rng) < 0.7 && !model.version(1 - p)) full(Op::install, 1 - p, 1 + static_cast<int>(rng() % 2));
    prepare(op, p);
    const int version = op == Op::install  ? 1 + static_cast<int>(rng() % 2)
                        : op == Op::update ? 3 - model.version(p).value_or(1)
                                           : 0;
    const Model before = model;
    const auto [name, args] = command(op, p, version);
    Run r;
    if (op == Op::install || op == Op::update) {
      // Mostly after placement has begun, else anywhere in the command.
      const bool in_placement = frac(rng) < 0.8;
      const double delay = frac(rng) * place_ms;
      const double anywhere = frac(rng) * (took_ms[op] + 100);
      Clock::time_point placing{};
      r = world.run(name, args, [&](const std::string& out, Clock::duration since) {
        if (!in_placement) return std::chrono::duration<double, std::milli>(since).count() >= anywhere;
        if (placing == Clock::time_point{}) {
          if (out.find("\"phase\":\"remove_previous\"") == std::string::npos &&
              out.find("\"phase\":\"install\"") == std::string::npos)
            return false;
          placing = Clock::now();
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - placing).count() >= delay;
      });
    } else {
      // Mostly once its journal is written, else anywhere in the command.
      const bool journalled_only = frac(rng) < 0.8;
      const double delay = frac(rng) * (journalled_only ? body_ms[op] : took_ms[op]) * 1.1;
      Clock::time_point from{};
      r = world.run(name, args, [&](const std::string&, Clock::duration since) {
        if (!journalled_only) return std::chrono::duration<double, std::milli>(since).count() >= delay;
        if (from == Clock::time_point{}) {
          if (!fs::exists(journal)) return false;
          from = Clock::now();
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count() >= delay;
      });
    }
    if (!r.killed) {
      ++unkilled;
      if (!finished_ok(r)) {
        std::fprintf(stderr, "round %d: %s failed:\n%s\n", rounds, kOpNames[static_cast<int>(op)], r.out.c_str());
        return 2;
      }
      model = world.model_from_records(before);
      continue;
    }
    ++kills;
    ++kills_by_op[op];
    std::string why;
    const bool needed = fs::exists(journal);
    (void)world.run("app_info", "{}");  // a start recovers
    model = world.model_from_records(before);
    bool ok = world.consistent(model, &why);
    // The command run again works and ends where it should.
    if (ok) {
      Run again = world.run(name, args);
      const bool gone = op == Op::uninstall && !model.version(p);
      if (!finished_ok(again) && !(gone && again.out.find("not_installed") != std::string::npos)) {
        ok = false;
        why = "run again: " + again.out;
      } else {
        model = world.model_from_records(model);
        const bool reached = op == Op::uninstall ? !model.version(p)
                             : op == Op::disable ? model.off.count(p) == 1
                             : op == Op::enable  ? model.enabled(p)
                                                 : model.enabled(p) && model.version(p) == version;
        if (!reached) {
          ok = false;
          why = "run again did not reach the state asked for: " + World::describe(model);
        } else {
          ok = world.consistent(model, &why);
        }
      }
    }
    // Now and then, and at the end: removing everything gives the game back.
    std::string why_end;
    bool pristine = true;
    if (!ok || rounds % 4 == 0 || kills == wanted) {
      if (!ok) model = world.model_from_records(model);
      remove_all();
      pristine = world.consistent(model, &why_end) && world.data_clean(&why_end);
    }
    if (ok && pristine) {
      ++(needed ? recovered : clean);
      // One line per kill, so that a long run stopped early still tells.
      std::printf("kill %d (%s %s): %s\n", kills, kOpNames[static_cast<int>(op)], kProjects[p].code.c_str(),
                  needed ? "recovered" : "clean");
      std::fflush(stdout);
    } else {
      ++broken;
      std::printf("round %d (%s %s): BROKEN: %s%s%s\n", rounds, kOpNames[static_cast<int>(op)],
                  kProjects[p].code.c_str(), why.c_str(),
                  why_end.empty() ? "" : "; after removing all: ", why_end.c_str());
      std::fflush(stdout);
      if (!pristine) break;  // nothing after this would tell anything
    }
  }
  if (broken == 0) {
    remove_all();
    std::string why;
    if (!world.consistent(model, &why) || !world.data_clean(&why)) {
      ++broken;
      std::printf("at the end, after removing all: BROKEN: %s\n", why.c_str());
    }
  }
  std::printf(
      "seed %u, %d files per project; kills %d (install %d, update %d, uninstall %d, disable %d, enable %d), clean %d,"
      " recovered %d, broken %d; %d runs ended before the kill\n",
      seed, files, kills, kills_by_op[Op::install], kills_by_op[Op::update], kills_by_op[Op::uninstall],
      kills_by_op[Op::disable], kills_by_op[Op::enable], clean, recovered, broken, unkilled);
  if (broken == 0) fs::remove_all(root);
  else std::printf("left for a look: %s\n", root.c_str());
  return broken == 0 && kills > 0 ? 0 : 1;
}
