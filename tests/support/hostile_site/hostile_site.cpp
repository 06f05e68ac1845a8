/*
 * Runs a loopback TCP server whose every accepted connection gets its own worker thread, which
 * either reads the request head first or starts at once, records that head, and hands the socket
 * to the test's script through a Connection. The listener thread, the workers and stop() share
 * `mu_`, `stopping_`, `open_` and `workers_`: stop() sets the flag, shuts down every open socket
 * so blocked scripts return, then joins the acceptor and all workers. closed_port() gives a
 * loopback port on which nothing listens.
 */
#include "hostile_site.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace orbel::testing {

namespace {

// A request head is small; a client that sends more is not one we test.
constexpr std::size_t kMaxRequestHead = 64 * 1024;

}  // namespace

// Binding to port 0 lets the kernel pick a free port; the socket is closed without listening, so
// connecting to that port is refused until something else takes it.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Loops because send may write only part of the bytes; false once the site is stopping, the peer
// has gone or an error occurs, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool HostileSite::Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (site_.stopping_) return false;
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// True when the whole wait passed, false when stop() woke it early.
bool HostileSite::Connection::pause(std::chrono::milliseconds wait) {
  std::unique_lock lock(site_.mu_);
  return !site_.stop_cv_.wait_for(lock, wait, [&] { return site_.stopping_.load(); });
}

HostileSite::HostileSite(Script script, Start start) : script_(std::move(script)), start_(start) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  const int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listener_);
    throw std::runtime_error("bind 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HostileSite::~HostileSite() { stop(); }

std::string HostileSite::api_base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/launcher/v1/"; }

std::vector<std::string> HostileSite::heads() const {
  std::lock_guard g(mu_);
  return heads_;
}

void HostileSite::stop() {
  {
    std::lock_guard g(mu_);
    // The exchange makes a second call (such as the destructor's after an explicit stop) return at
    // once.
    if (stopping_.exchange(true)) return;
    // Unblocks every script stuck in a send to a client that reads no more.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  stop_cv_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> workers;
  {
    std::lock_guard g(mu_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
}

void HostileSite::accept_loop() {
  for (;;) {
    pollfd p{listener_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    // Checked after each poll, so the loop notices stop within about 100 ms.
    if (stopping_) return;
    if (ready <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard g(mu_);
    // Checked again under the lock so no worker is added after stop() has swapped `workers_` out
    // to join them.
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void HostileSite::serve(int fd) {
  std::string head;
  char buf[4096];
  // Reads until the blank line ending the head, the peer closing, or 64 KiB; in AtOnce mode
  // nothing is read and the head stays empty.
  while (start_ == Start::AfterRequestHead && head.find("\r\n\r\n") == std::string::npos &&
         head.size() < kMaxRequestHead) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  // The script runs only with a complete head (or in AtOnce mode); a client that closed early just
  // has its socket closed.
  if (start_ == Start::AtOnce || head.find("\r\n\r\n") != std::string::npos) {
    {
      std::lock_guard g(mu_);
      heads_.push_back(head);
    }
    Connection c(*this, fd, head);
    script_(c);
  }
  // The descriptor leaves `open_` under the lock before closing, so stop() never shuts down a
  // descriptor number already reused.
  std::lock_guard g(mu_);
  open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
  ::close(fd);
}

}  // namespace orbel::testing
