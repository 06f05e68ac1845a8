#pragma once
// A web site that misbehaves on purpose, on 127.0.0.1 (a free port): every
// connection reads one request head (unless told to answer at once), then
// runs the test's script, which writes raw bytes to the socket — answers no
// HTTP library would send (a body that never ends, a header of a megabyte,
// one byte a second, plain text to a TLS greeting).
//
//   HostileSite site([](HostileSite::Connection& c) {
//     c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
//     while (c.send(std::string(65536, 'x'))) {}
//   });
//   ... site.api_base() ...
//
// A script ends when it returns; `send` and `pause` give false once the
// client has gone or the site is stopping, so an endless script ends too.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orbel::testing {

// A port of 127.0.0.1 that nothing listens on (one that was free a moment ago).
int closed_port();

class HostileSite {
 public:
  class Connection {
   public:
    Connection(HostileSite& site, int fd, std::string head) : site_(site), fd_(fd), head_(std::move(head)) {}
    // The request's head as received (request line and headers).
    const std::string& head() const { return head_; }
    // All the bytes, or false.
    bool send(std::string_view bytes);
    // Waits, or gives false at once when the site stops.
    bool pause(std::chrono::milliseconds wait);

   private:
    HostileSite& site_;
    int fd_;
    std::string head_;
  };
  using Script = std::function<void(Connection&)>;

  enum class Start { AfterRequestHead, AtOnce };
  explicit HostileSite(Script script, Start start = Start::AfterRequestHead);
  ~HostileSite();
  HostileSite(const HostileSite&) = delete;
  HostileSite& operator=(const HostileSite&) = delete;

  int port() const { return port_; }
  std::string api_base() const;
  // Every request head received so far.
  std::vector<std::string> heads() const;
  // Stops accepting, cuts every connection and waits for the scripts.
  void stop();

 private:
  void accept_loop();
  void serve(int fd);

  Script script_;
  Start start_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::condition_variable stop_cv_;
  std::vector<int> open_;
  std::vector<std::string> heads_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace orbel::testing
