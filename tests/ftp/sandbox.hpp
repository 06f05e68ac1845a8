/*
 * Gives each FTP test its own application through the Sandbox fixture, and runs a Python FTP
 * server as a child process for the tests that need one. Sandbox::saved_id sends one ftp_save call
 * and returns the id of the saved entry. FtpServerProcess builds the server's command line from
 * Options, spawns it with its stdout on a pipe, and takes the listening port from the first line
 * the server prints. The destructor sends SIGTERM and reaps the child, and copying is deleted so
 * that only one object stops a given child.
 */
#pragma once
// What the FTP tests share: a private application per test and a real FTP
// server on 127.0.0.1.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "test_app.hpp"

// Passed to posix_spawn so the server inherits the test's environment, including ORBEL_SOURCE_DIR.
extern char** environ;

namespace ftp_test {

namespace fs = std::filesystem;
using orbel::Json;

// A private application per test.
class Sandbox : public ::testing::Test {
 protected:
  // On failure the error JSON is printed and an empty id is returned, so the test goes on and
  // later lookups by that id find nothing.
  std::string saved_id(Json server) {
    auto r = app.call("ftp_save", Json{{"server", std::move(server)}});
    EXPECT_TRUE(r) << (r ? "" : r.error().dump());
    return r ? (*r)["id"].get<std::string>() : std::string();
  }

  orbel::testing::TestApp app{"orbel-ftp"};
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
                                  "--mode",
                                  o.mode,
                                  "--root",
                                  o.root.string(),
                                  "--log",
                                  o.log.string(),
                                  "--user",
                                  o.user,
                                  "--password",
                                  o.password};
    // The key path is passed only together with a certificate, never on its own.
    if (!o.cert.empty()) argv.insert(argv.end(), {"--cert", o.cert.string(), "--key", o.key.string()});
    if (!o.masquerade.empty()) argv.insert(argv.end(), {"--masquerade", o.masquerade});
    if (o.no_epsv) argv.push_back("--no-epsv");
    std::vector<char*> args;
    // The pointers point into argv's strings, so argv must stay alive until posix_spawn returns,
    // which it does because both vectors are locals.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the write end becomes stdout and both original ends are closed, so only the
    // child's stdout keeps the pipe open.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is already closed, so a later read returns 0 once the child closes
    // its stdout, instead of blocking.
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start the FTP server");
    }
    // The first line is the port.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // Reads until a newline arrives, waiting at most 20 s each time; a timeout, poll error or end
    // of file leaves whatever was read so far.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
      char buf[64];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // atoi takes the leading digits, so "2121\n" gives 2121, while empty or non-numeric output
    // gives 0 and counts as a failed start.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      // The destructor does not run when a constructor throws, so the child is reaped here.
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
    // A pid of -1 means no child; resetting it afterwards makes a second call a no-op.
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
