// orbel-fake-site: the test web site as a program, serving the demonstration
// site on 127.0.0.1 until it gets SIGINT or SIGTERM.
//
//   orbel-fake-site [--port N] [--port-file FILE] [--catalogue DIR] [--pace SECONDS] [--quiet]
//
// With --pace, every archive download lasts about SECONDS (so that the
// install queue can be watched at work).
//
// The catalogue's archives come from the folder the build made them in, or
// from DIR (a folder holding catalogue.json and archives/).
//
// Prints the web API's base address on its first line; logs each request on
// standard error, with the Authorization header's value masked.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include <pthread.h>
#include <unistd.h>

#include "catalogue.hpp"
#include "fake_site.hpp"

namespace {

int usage() {
  std::cerr << "usage: orbel-fake-site [--port N] [--port-file FILE] [--catalogue DIR] [--pace SECONDS] [--quiet]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string port_file;
  std::filesystem::path catalogue = orbel::fake::demo_catalogue_dir();
  bool quiet = false;
  orbel::fake::DemoOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = std::stoi(argv[++i]);
    } else if (a == "--port-file" && i + 1 < argc) {
      port_file = argv[++i];
    } else if (a == "--catalogue" && i + 1 < argc) {
      catalogue = argv[++i];
    } else if (a == "--pace" && i + 1 < argc) {
      const double seconds = std::atof(argv[++i]);
      if (!(seconds >= 0 && seconds <= 600)) return usage();
      options.download_time = std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    } else if (a == "--quiet") {
      quiet = true;
    } else {
      return usage();
    }
  }

  // Signals are taken by sigwait below, not by whichever thread they hit.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    orbel::fake::FakeSite site(port);
    orbel::fake::install_demo_site(site, catalogue, options);
    std::mutex log_mu;
    if (!quiet) {
      site.set_observer([&](const orbel::fake::Request& r) {
        // One write per request, so that a reader never sees its first line
        // without its body.
        std::string entry = r.method + " " + r.target + "\n";
        for (const auto& [name, value] : r.headers) {
          entry += "  " + name + ": " + (name == "authorization" ? std::string("[masqué]") : value) + "\n";
        }
        if (!r.body.empty()) entry += "  " + r.body + "\n";
        std::lock_guard g(log_mu);
        for (std::size_t at = 0; at < entry.size();) {
          const ssize_t n = ::write(STDERR_FILENO, entry.data() + at, entry.size() - at);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          at += static_cast<std::size_t>(n);
        }
      });
    }
    std::cout << site.api_base() << std::endl;
    if (!port_file.empty()) {
      const std::string tmp = port_file + ".tmp";
      {
        std::ofstream f(tmp);
        f << site.port() << "\n";
      }
      std::rename(tmp.c_str(), port_file.c_str());
    }
    int sig = 0;
    sigwait(&signals, &sig);
    site.stop();
  } catch (const std::exception& ex) {
    std::cerr << "orbel-fake-site: " << ex.what() << "\n";
    return 1;
  }
  return 0;
}
