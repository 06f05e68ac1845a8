// install_kill [COUNT]: orbel-invoke killed with SIGKILL at random moments of
// install, update, disable and uninstall of a project whose files replace
// game originals; most kills land in placement. After each kill the next
// start (app_info) or the command run again must leave the game folder
// exactly as the records say (pristine, version 1 or version 2), and the
// final uninstall must leave it pristine, originals byte for byte.
// Prints the figures: kills, clean, recovered, broken; fails on any broken.
//
// ctest runs a short form; run it by hand with a count of 60 or more.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include <thread>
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

constexpr int kNewFiles = 400;
constexpr int kReplaced = 10;
const std::string kCode = "killmod";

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
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) out.insert(fs::relative(e.path(), root).string());
  }
  return out;
}

// The files of one version, relative to the game folder.
Tree version_files(int v) {
  Tree t;
  for (int i = 0; i < kNewFiles; ++i) {
    // Version 2 drops ten files of version 1 and brings ten of its own.
    const int n = v == 2 && i < 10 ? i + 1000 : i;
    t[fmt::format("mods/killmod/part{}/f{:04}.dat", n % 7, n)] = fmt::format("v{} file {} {}", v, n,
                                                                             std::string(900 + n % 300, 'a' + v));
  }
  for (int i = 0; i < kReplaced; ++i) t[fmt::format("data/orig{}.bin", i)] = fmt::format("v{} replaces {}", v, i);
  return t;
}

Tree pristine_files() {
  Tree t;
  for (int i = 0; i < kReplaced; ++i)
    t[fmt::format("data/orig{}.bin", i)] = fmt::format("ORIGINAL {} {}", i, std::string(4000, 'o'));
  t["game.exe"] = "MZ the game";
  t["data/other.bin"] = "untouched";
  return t;
}

struct Archive {
  std::string bytes;
  std::string sha256;
};

Archive make_zip(const fs::path& work, int v) {
  const fs::path tree = work / fmt::format("tree{}", v);
  for (const auto& [rel, bytes] : version_files(v)) write_to(tree / rel, bytes);
  const fs::path out = work / fmt::format("v{}.zip", v);
  const std::string cmd = fmt::format("cd '{}' && zip -qrX '{}' .", tree.string(), out.string());
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "zip failed\n");
    std::exit(2);
  }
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

class World {
 public:
  World(fs::path invoke, fs::path root) : invoke_(std::move(invoke)), root_(std::move(root)) {}

  fs::path game() const { return root_ / "game"; }
  fs::path data() const { return root_ / "xdg" / "Orbel Launcher"; }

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

  static std::string install_args(int version, const fs::path& game) {
    return Json{{"options",
                 orbel::testing::install_options(kCode, {{"version_id", version}, {"target_override", game.string()}})}}
        .dump();
  }
  static std::string code_args() { return Json{{"code", kCode}}.dump(); }
  static std::string enable_args(bool enabled) { return Json{{"code", kCode}, {"enabled", enabled}}.dump(); }

  // The project's record: none, or {version, disabled}.
  std::optional<Json> record() const {
    auto parsed = orbel::parse_json(read_all_of(data() / "installed.json"));
    if (!parsed || !parsed->is_array()) return std::nullopt;
    for (const auto& r : *parsed) {
      if (r.value("code", "") == kCode) return r;
    }
    return std::nullopt;
  }

  // Whether the game folder is exactly what the records say.
  bool consistent(std::string* why) const {
    Tree want = pristine_files();
    const auto rec = record();
    const bool enabled = rec && !(*rec)["disabled"].get<bool>();
    if (enabled) {
      const int v = (*rec)["version"] == "2.0" ? 2 : 1;
      for (const auto& [rel, bytes] : version_files(v)) want[rel] = bytes;
    }
    const Tree have = files_of(game());
    if (have != want) {
      int extra = 0, missing = 0, differ = 0;
      for (const auto& [k, v] : have) {
        auto it = want.find(k);
        if (it == want.end()) ++extra;
        else if (it->second != v) ++differ;
      }
      for (const auto& [k, v] : want) missing += have.count(k) ? 0 : 1;
      const std::string state = rec ? (*rec)["version"].get<std::string>() + (enabled ? "" : " disabled")
                                    : std::string("none");
      *why = fmt::format("record {}: {} extra, {} missing, {} different", state, extra, missing, differ);
      return false;
    }
    if (!rec && dirs_of(game()) != pristine_dirs_) {
      *why = "folders left behind";
      return false;
    }
    if (fs::exists(data() / "install-journal")) {
      *why = "journal left behind";
      return false;
    }
    return true;
  }

  void set_pristine_dirs() { pristine_dirs_ = dirs_of(game()); }

 private:
  fs::path invoke_;
  fs::path root_;
  std::set<std::string> pristine_dirs_;
};

bool finished_ok(const Run& r) { return !r.killed && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0; }

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 8;
  const char* invoke_env = std::getenv("ORBEL_INVOKE");
  const fs::path invoke = argc > 2 ? fs::path(argv[2]) : invoke_env ? fs::path(invoke_env) : fs::path();
  if (count <= 0 || invoke.empty()) {
    std::fprintf(stderr, "usage: install_kill COUNT ORBEL-INVOKE\n");
    return 2;
  }
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : std::random_device{}();
  std::mt19937 rng(seed);

  std::string tmpl = (fs::temp_directory_path() / "orbel-kill.XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 2;
  const fs::path root = tmpl;
  World world(invoke, root);

  FakeSite site;
  const Archive v1 = make_zip(root, 1);
  const Archive v2 = make_zip(root, 2);
  auto version = [](int id, const Archive& a) {
    return Json{{"id", id},
                {"version", fmt::format("{}.0", id)},
                {"format", "zip"},
                {"sha256", a.sha256},
                {"size", a.bytes.size()},
                {"channel", "stable"},
                {"variant", 0}};
  };
  const Json type = {{"kind", "file"},
                     {"install_target", "choose"},
                     {"install_method", "files"},
                     {"key", "script"},
                     {"label", "Script"}};
  site.on(
      "GET", "projects/" + kCode,
      Reply::ok(Json{
          {"title", "Kill Mod"}, {"creator", "Nadia"}, {"type", type}, {"free", true}, {"latest", version(2, v2)}}));
  site.on("GET", "projects/" + kCode + "/versions", Reply::ok(Json::array({version(2, v2), version(1, v1)})));
  site.on("GET", "projects/" + kCode + "/download", [&](const orbel::fake::Request& r) {
    return Reply::bytes(r.query_value("version").value_or("1") == "2" ? v2.bytes : v1.bytes);
  });

  ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("ORBLN_API_BASE", site.api_base().c_str(), 1);
  ::unsetenv("ORBLN_WINDOWS_ROOT");
  ::unsetenv("XDG_RUNTIME_DIR");
  fs::create_directories(root / "home");
  for (const auto& [rel, bytes] : pristine_files()) write_to(world.game() / rel, bytes);
  fs::create_directories(world.game() / "mods");
  world.set_pristine_dirs();

  // How long placement and the other commands take here, to aim the kills.
  auto install_full = [&](int v) {
    Run r = world.run("install_project", World::install_args(v, world.game()));
    if (!finished_ok(r)) {
      std::fprintf(stderr, "install v%d failed:\n%s\n", v, r.out.c_str());
      std::exit(2);
    }
  };
  auto uninstall_full = [&] {
    if (world.record()) (void)world.run("uninstall_project", World::code_args());
  };
  double place_ms = 200;
  double remove_ms = 200;
  {
    Clock::time_point placing{};
    Run r = world.run("install_project", World::install_args(1, world.game()),
                      [&](const std::string& out, Clock::duration) {
                        if (placing == Clock::time_point{} && out.find("\"phase\":\"install\"") != std::string::npos)
                          placing = Clock::now();
                        return false;
                      });
    if (!finished_ok(r)) {
      std::fprintf(stderr, "first install failed:\n%s\n", r.out.c_str());
      return 2;
    }
    if (placing != Clock::time_point{})
      place_ms = std::chrono::duration<double, std::milli>(Clock::now() - placing).count();
    const auto t = Clock::now();
    uninstall_full();
    remove_ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  }

  int kills = 0, clean = 0, recovered = 0, broken = 0, unkilled = 0;
  std::map<std::string, int> kills_by_op;
  // Placement can be quicker than the aim taken above (a loaded machine at
  // the first install): a few more rounds, until at least one kill lands.
  for (int round = 0; round < count || (kills == 0 && round < count * 5); ++round) {
    const int pick = round % 10;
    const std::string op = pick < 4 ? "install" : pick < 8 ? "update" : pick == 8 ? "disable" : "uninstall";
    uninstall_full();
    if (op != "install") install_full(1);
    std::uniform_real_distribution<double> frac(0.0, 1.0);
    const bool in_placement = frac(rng) < 0.85;
    Run r;
    if (op == "install" || op == "update") {
      // Mostly after placement has begun, else anywhere in the command.
      const double delay = frac(rng) * place_ms;
      const double anywhere = frac(rng) * (place_ms + 600);
      Clock::time_point placing{};
      r = world.run("install_project", World::install_args(op == "install" ? 1 : 2, world.game()),
                    [&](const std::string& out, Clock::duration since) {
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
      const double delay = frac(rng) * (op == "disable" ? remove_ms : remove_ms * 1.2);
      r = world.run(op == "disable" ? "set_enabled" : "uninstall_project",
                    op == "disable" ? World::enable_args(false) : World::code_args(),
                    [&](const std::string&, Clock::duration since) {
                      return std::chrono::duration<double, std::milli>(since).count() >= delay;
                    });
    }
    if (!r.killed) {
      ++unkilled;
      continue;
    }
    ++kills;
    ++kills_by_op[op];
    std::string why;
    bool ok = false;
    bool needed = false;
    if (op == "install" || op == "update") {
      needed = fs::exists(world.data() / "install-journal");
      (void)world.run("app_info", "{}");  // a start recovers
      ok = world.consistent(&why);
    } else {
      if (world.consistent(&why)) {
        ok = true;
      } else {
        needed = true;
        (void)world.run(op == "disable" ? "set_enabled" : "uninstall_project",
                        op == "disable" ? World::enable_args(false) : World::code_args());
        ok = world.consistent(&why);
      }
    }
    // Whatever state it is in, an uninstall brings back the pristine game.
    uninstall_full();
    std::string why_end;
    const bool pristine = !world.record() && world.consistent(&why_end);
    if (ok && pristine) {
      ++(needed ? recovered : clean);
    } else {
      ++broken;
      std::printf("round %d (%s): BROKEN: %s%s%s\n", round, op.c_str(), why.c_str(),
                  why_end.empty() ? "" : "; after uninstall: ", why_end.c_str());
    }
  }
  std::printf(
      "seed %u; kills %d (install %d, update %d, disable %d, uninstall %d), clean %d, recovered %d, broken %d;"
      " %d runs ended before the kill\n",
      seed, kills, kills_by_op["install"], kills_by_op["update"], kills_by_op["disable"], kills_by_op["uninstall"],
      clean, recovered, broken, unkilled);
  if (broken == 0) fs::remove_all(root);
  else std::printf("left for a look: %s\n", root.c_str());
  return broken == 0 && kills > 0 ? 0 : 1;
}
