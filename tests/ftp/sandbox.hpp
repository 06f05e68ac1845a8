#pragma once
// What the FTP tests share: a data folder per test, commands through the real
// dispatcher, the events they send, and a real FTP server on 127.0.0.1.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/base/files.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/services.hpp"
#include "orbel/platform/credentials.hpp"

extern char** environ;

namespace ftp_test {

namespace fs = std::filesystem;
using orbel::Json;

inline void write(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read(const fs::path& p) {
  auto bytes = orbel::read_file(p);
  return bytes ? *bytes : std::string("<unreadable>");
}

class Events : public orbel::EventSink {
 public:
  void deliver(std::string_view name, const std::string& payload) override {
    std::lock_guard g(mu_);
    got_.push_back(Json{{"name", std::string(name)}, {"payload", orbel::parse_json(payload).value_or(Json())}});
  }
  std::vector<Json> all() {
    std::lock_guard g(mu_);
    return got_;
  }

 private:
  std::mutex mu_;
  std::vector<Json> got_;
};

// Each test has its own data folder under a fresh XDG_DATA_HOME, the memory
// credential store, and the dispatcher every command goes through.
class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    root_ = fs::temp_directory_path() / ("orbel-ftp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    data_ = orbel::data_dir();
    orbel::platform::set_credential_store(orbel::platform::make_memory_credential_store());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path scratch(std::string_view name) {
    fs::path p = root_ / "scratch" / name;
    fs::create_directories(p);
    return p;
  }

  // The answer, or the rejection (an error object or a plain text).
  std::expected<Json, Json> call(std::string_view name, Json args) {
    auto promise = std::make_shared<std::promise<orbel::Outcome>>();
    auto future = promise->get_future();
    dispatcher_.invoke(name, std::move(args), [promise](orbel::Outcome o) { promise->set_value(std::move(o)); });
    // A command that never returns is the fault some tests look for: end
    // the program rather than hang the run.
    if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not return";
      std::fflush(nullptr);
      std::_Exit(1);
    }
    orbel::Outcome got = future.get();
    if (!got) return std::unexpected(got.error());
    return std::get<Json>(*got);
  }

  // The error code of a rejected call; "" when it succeeded.
  std::string error_code(std::string_view name, Json args) {
    auto r = call(name, std::move(args));
    if (r) return "";
    return r.error().is_object() ? r.error().value("code", "?") : r.error().dump();
  }

  std::string saved_id(Json server) {
    auto r = call("ftp_save", Json{{"server", std::move(server)}});
    EXPECT_TRUE(r) << (r ? "" : r.error().dump());
    return r ? (*r)["id"].get<std::string>() : std::string();
  }

  fs::path root_;
  fs::path data_;
  Events events_;
  orbel::AppState state_;
  orbel::Runtime runtime_;
  orbel::App app_{&state_, &runtime_, &events_, nullptr};
  orbel::Dispatcher dispatcher_{app_};
};

// The test FTP server (tests/ftp/ftp_server.py under Debian's Python, which
// carries pyftpdlib). Stopped by its process id when the object goes.
class FtpServerProcess {
 public:
  struct Options {
    std::string mode = "plain";
    fs::path root;
    fs::path log;
    fs::path cert;
    fs::path key;
    std::string masquerade;
    bool no_epsv = false;
    std::string user = "deploy";
    std::string password = "pa ss:w@rd";
  };

  explicit FtpServerProcess(const Options& o) {
    const char* src = std::getenv("ORBEL_SOURCE_DIR");
    std::vector<std::string> argv{"/usr/bin/python3",
                                  (fs::path(src ? src : ".") / "tests/ftp/ftp_server.py").string(),
                                  "--mode", o.mode, "--root", o.root.string(), "--log", o.log.string(),
                                  "--user", o.user, "--password", o.password};
    if (!o.cert.empty()) argv.insert(argv.end(), {"--cert", o.cert.string(), "--key", o.key.string()});
    if (!o.masquerade.empty()) argv.insert(argv.end(), {"--masquerade", o.masquerade});
    if (o.no_epsv) argv.push_back("--no-epsv");
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start the FTP server");
    }
    // The first line is the port.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
      char buf[64];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      stop();
      throw std::runtime_error("the FTP server did not start: " + line);
    }
  }
  ~FtpServerProcess() { stop(); }
  FtpServerProcess(const FtpServerProcess&) = delete;
  FtpServerProcess& operator=(const FtpServerProcess&) = delete;

  int port() const { return port_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace ftp_test
