#pragma once
// One running instance per user. The first start listens on a socket in a
// private per-user folder; a later start hands its working folder and
// arguments over that socket and ends.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "orbel/base/unique_fd.hpp"
#include "orbel/shell/handover.hpp"

namespace orbel::shell {

// "$XDG_RUNTIME_DIR/{identifier}-sim" (mode 0700, ours), or the same under the
// private per-user fallback folder: "<tmp>/orbel-<uid>" only when it is ours
// (mode 0700, not a link), else "<cache>/orbel-<uid>" ($XDG_CACHE_HOME or
// ~/.cache), else a new private folder.
std::expected<std::filesystem::path, std::string> instance_dir(std::string_view identifier);

class InstanceServer {
 public:
  using Callback = std::function<void(Handover)>;
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Starts listening; `callback` runs on the listener thread, once per
  // hand-over.
  void start(Callback callback);
  // Stops listening and lets a new instance take over (used before a relaunch).
  void release();

 private:
  friend struct InstanceAccess;
  InstanceServer(UniqueFd lock_fd, UniqueFd listen_fd, std::filesystem::path socket_path);
  void serve();

  UniqueFd lock_fd_;
  UniqueFd listen_fd_;
  // Written by release() to end the listener's poll.
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  std::filesystem::path socket_path_;
  Callback callback_;
  std::thread thread_;
};

struct SecondInstance {
  bool handed_over = false;  // false: no running instance answered in time
};

// The first instance gets its server; a later one hands `h` over (waiting up
// to about a second for the running one to listen) and gets SecondInstance.
// An error means the folder could not be made safe; the caller runs alone.
std::expected<std::variant<std::unique_ptr<InstanceServer>, SecondInstance>, std::string> claim_instance(
    std::string_view identifier, const Handover& h);

}  // namespace orbel::shell
