/*
 * Keeps one process per user in charge: claim_instance finds and secures the instance folder, then
 * tries a non-blocking exclusive flock on a lock file there. The winner binds a Unix socket beside
 * it and gets an InstanceServer, whose listener thread reads one length-prefixed message per
 * client within a deadline, answers, and hands the decoded Handover to the callback. The loser
 * connects to that socket, sends its message and waits for the four-byte answer. release() wakes
 * the listener through a pipe, joins it, removes the socket file and only then drops the lock.
 */
#include "orbel/shell/single_instance.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "orbel/base/unique_fd.hpp"

namespace orbel::shell {
namespace {

// Reads errno, so it must be called right after the failing call, before anything else can
// overwrite it.
std::string sys_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Sockets: send(2) with MSG_NOSIGNAL, so that a peer gone away is an error
// and not SIGPIPE.
bool send_all(int fd, std::string_view data) {
  // send may take only part of the data, so this loops until all of it is sent; EINTR retries,
  // while an error or a zero-byte send returns false.
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A return of 0 means the peer closed before `size` bytes arrived, which counts as failure; with
// SO_RCVTIMEO set, a timeout also makes recv fail and ends the loop.
bool recv_all(int fd, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A second start writes its whole message at once; a client that is still
// silent after this is dropped, so that it cannot hold up the starts behind it.
constexpr auto kClientDeadline = std::chrono::seconds(1);

// One deadline covers both calls for a message, so head and data together must arrive within
// kClientDeadline: a head after 300 ms leaves 700 ms for the data. The time left is truncated to
// whole milliseconds, so under 1 ms counts as none. poll waits and recv uses MSG_DONTWAIT, so no
// read blocks past the deadline.
bool read_all_by(int fd, char* out, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  while (size > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::recv(fd, out, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void set_timeout(int fd, int which, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, which, &tv, sizeof tv);
}

// The path plus its terminating NUL must fit in sun_path, so a path as long as sun_path or longer
// is refused rather than cut.
std::expected<sockaddr_un, std::string> address_of(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  if (p.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

// Makes sure the folder is ours and closed to everyone else.
std::expected<void, std::string> secure_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(sys_text("mkdir " + dir.string()));
  struct stat st {};
  // lstat rather than stat: a symbolic link at this path fails the folder test instead of being
  // followed.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(sys_text("stat " + dir.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return std::unexpected(dir.string() + " is not a folder of this user");
  }
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return std::unexpected(sys_text("chmod"));
  return {};
}

// Each attempt uses a new socket; 40 attempts with a 25 ms pause before all but the first give the
// listener about a second to appear. Once a connect succeeds there is no retry: the result only
// says whether the whole message went out and four answer bytes came back, each step bounded by
// 10-second timeouts.
std::optional<SecondInstance> hand_over(const std::filesystem::path& socket_path, const Handover& h) {
  auto addr = address_of(socket_path);
  if (!addr) return SecondInstance{false};
  // The running instance may still be starting: try for about a second.
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return SecondInstance{false};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) continue;
    set_timeout(fd.get(), SO_SNDTIMEO, 10);
    set_timeout(fd.get(), SO_RCVTIMEO, 10);
    char answer[kHandoverAnswer.size()];
    const bool ok = send_all(fd.get(), handover_message(h)) && recv_all(fd.get(), answer, sizeof answer);
    return SecondInstance{ok};
  }
  return SecondInstance{false};
}

}  // namespace

namespace {

// A folder that this user alone can enter: ours, mode 0700, not a link.
bool private_folder(const std::filesystem::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 07777) == 0700;
}

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// Without $XDG_RUNTIME_DIR: "<tmp>/orbel-<uid>" when it is ours. Another user
// may have made that name first; every start of ours then agrees on a folder
// in our own cache folder instead, and only when there is none, a new private
// folder of its own (this start then runs alone).
std::expected<std::filesystem::path, std::string> fallback_base() {
  const std::string name = "orbel-" + std::to_string(::geteuid());
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  const std::filesystem::path shared = tmp / name;
  ::mkdir(shared.c_str(), 0700);
  if (private_folder(shared)) return shared;

  std::optional<std::filesystem::path> cache = absolute_env("XDG_CACHE_HOME");
  if (!cache) {
    if (auto home = absolute_env("HOME")) cache = *home / ".cache";
  }
  if (cache) {
    std::filesystem::create_directories(*cache, ec);
    const std::filesystem::path own = *cache / name;
    ::mkdir(own.c_str(), 0700);
    if (private_folder(own)) return own;
  }
  std::string fresh = (tmp / (name + "-XXXXXX")).string();
  if (::mkdtemp(fresh.data()) != nullptr) return std::filesystem::path(fresh);
  return std::unexpected(sys_text("no private folder for the single instance (" + shared.string() + " is not ours)"));
}

}  // namespace

// For identifier "app" the result is "$XDG_RUNTIME_DIR/app-sim" when that variable is absolute;
// the leaf is created and checked later by secure_dir in claim_instance.
std::expected<std::filesystem::path, std::string> instance_dir(std::string_view identifier) {
  const std::string leaf = std::string(identifier) + "-sim";
  if (auto run = absolute_env("XDG_RUNTIME_DIR")) return *run / leaf;
  auto base = fallback_base();
  if (!base) return std::unexpected(base.error());
  return *base / leaf;
}

// If pipe2 fails, the wake ends stay empty and serve polls the listening socket alone.
InstanceServer::InstanceServer(UniqueFd lock_fd, UniqueFd listen_fd, std::filesystem::path socket_path)
    : lock_fd_(std::move(lock_fd)), listen_fd_(std::move(listen_fd)), socket_path_(std::move(socket_path)) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) == 0) {
    wake_read_.reset(wake[0]);
    wake_write_.reset(wake[1]);
  }
}

InstanceServer::~InstanceServer() { release(); }

// The thread reaches callback_ and the descriptors through `this`, so the server must outlive it
// until release() joins it. Assigning to a thread_ that still runs calls std::terminate, so start
// must not be called again before release().
void InstanceServer::start(Callback callback) {
  callback_ = std::move(callback);
  thread_ = std::thread([this] { serve(); });
}

// The thread is joined before the listening socket closes, so it never polls a closed descriptor.
// A second call finds nothing joinable and nothing open, so the destructor may repeat it.
void InstanceServer::release() {
  if (thread_.joinable()) {
    if (wake_write_) (void)!::write(wake_write_.get(), "x", 1);
    thread_.join();
  }
  if (listen_fd_) {
    ::unlink(socket_path_.c_str());
    listen_fd_.reset();
  }
  lock_fd_.reset();  // drops the lock
}

void InstanceServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    // With no wake pipe only the first entry is polled, and fds[1].revents keeps its initial 0.
    if (::poll(fds, wake_read_ ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    UniqueFd client(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) continue;
    const int fd = client.get();
    // Only this user's own starts may hand over.
    ucred peer{};
    socklen_t len = sizeof peer;
    // Connections from another user are closed by `client` leaving scope at continue, with no
    // answer.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) continue;
    set_timeout(fd, SO_SNDTIMEO, 1);
    const auto deadline = std::chrono::steady_clock::now() + kClientDeadline;
    char head_bytes[kHandoverHeadSize];
    std::optional<Handover> h;
    bool answered = false;
    if (read_all_by(fd, head_bytes, sizeof head_bytes, deadline)) {
      if (const auto head = read_handover_head(std::string_view(head_bytes, sizeof head_bytes))) {
        // read_handover_head already capped head->size at kMaxHandoverSize, which bounds this
        // allocation.
        std::string data(head->size, '\0');
        if (read_all_by(fd, data.data(), head->size, deadline)) {
          h = decode_handover(head->kind, data);
          // The answer goes out once the whole message is read, even when decode_handover rejects
          // its kind; the callback runs only when both succeeded.
          answered = send_all(fd, kHandoverAnswer);
        }
      }
    }
    // The connection closes before the callback runs, so the second start stops waiting without
    // waiting on the callback's work.
    client.reset();
    if (answered && h && callback_) callback_(std::move(*h));
  }
}

struct InstanceAccess {
  static std::unique_ptr<InstanceServer> make(UniqueFd lock_fd, UniqueFd listen_fd, std::filesystem::path p) {
    return std::unique_ptr<InstanceServer>(new InstanceServer(std::move(lock_fd), std::move(listen_fd), std::move(p)));
  }
};

// The lock decides: only its holder binds the socket, and any later start reaches the EWOULDBLOCK
// branch and hands over. The lock file and the folder share the name "<identifier>-sim"; the
// socket is "<identifier>-siw". O_NOFOLLOW makes open fail on a symbolic link.
std::expected<std::variant<std::unique_ptr<InstanceServer>, SecondInstance>, std::string> claim_instance(
    std::string_view identifier, const Handover& h) {
  const auto found = instance_dir(identifier);
  if (!found) return std::unexpected(found.error());
  const auto& dir = *found;
  if (auto ok = secure_dir(dir); !ok) return std::unexpected(ok.error());
  const auto lock_path = dir / (std::string(identifier) + "-sim");
  const auto socket_path = dir / (std::string(identifier) + "-siw");

  auto lock_fd = open_fd(lock_path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (!lock_fd) return std::unexpected("open " + lock_path.string() + ": " + lock_fd.error().message());
  if (::flock(lock_fd->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected(sys_text("flock"));
    lock_fd->reset();
    return hand_over(socket_path, h).value_or(SecondInstance{false});
  }

  auto addr = address_of(socket_path);
  if (!addr) return std::unexpected(addr.error());
  ::unlink(socket_path.c_str());  // left by an instance that crashed
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::listen(fd.get(), 8) != 0) {
    return std::unexpected(sys_text("listen " + socket_path.string()));
  }
  // The lock descriptor moves into the server, so the lock lasts as long as the server or until
  // release().
  return InstanceAccess::make(std::move(*lock_fd), std::move(fd), socket_path);
}

}  // namespace orbel::shell
