#pragma once
// The one managed state shared by every command, and the handle through which
// a command reaches the shell (events) and the runtime.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "orbel/base/files.hpp"
#include "orbel/base/json.hpp"
#include "orbel/core/runtime.hpp"

namespace orbel {

// Defined by the web client; core only carries it.
struct HttpSession;

struct ApiClient {
  std::string base;  // always ends in "/"
  std::string user_agent;
  std::shared_ptr<HttpSession> http;
};

// Work that outlives the command that started it (a game's session watcher)
// reaches the App's event sink and runtime only through this gate. The App's
// owner closes it before those go; close() waits for whoever is inside, and
// nobody gets in afterwards.
class AppGate {
 public:
  // Runs `fn` while the gate is open; false, without running it, once closed.
  bool run_open(const std::function<void()>& fn);
  void close();

 private:
  std::shared_mutex mu_;
  bool closed_ = false;
};

template <class T>
struct Guarded {
  std::mutex mu;
  T value{};
};

struct AppState {
  ApiClient api;
  Guarded<std::map<std::string, std::shared_ptr<std::atomic<bool>>>> cancels;
  FifoMutex install_lock;
  Guarded<std::optional<std::string>> device_code;
  std::shared_ptr<Guarded<std::set<std::string>>> running = std::make_shared<Guarded<std::set<std::string>>>();
  std::shared_ptr<Guarded<std::map<std::string, std::chrono::steady_clock::time_point>>> running_store =
      std::make_shared<Guarded<std::map<std::string, std::chrono::steady_clock::time_point>>>();
  Guarded<std::optional<std::string>> pending_link;
  // Closed by the App's owner before its sink and runtime go (also here, for
  // an owner that did not).
  std::shared_ptr<AppGate> gate = std::make_shared<AppGate>();

  AppState() = default;
  ~AppState() { gate->close(); }
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
};

// The install turn: `install_lock` for this process, then an flock on
// "<data>/install.lock" for the others (the window and orbel-invoke, or two
// windows started before the single-instance socket answers). Every install
// and uninstall holds it throughout; whoever holds it is the only one that
// may change a game folder through a journal.
class InstallTurn {
 public:
  // Waits for the turn (no time-out).
  explicit InstallTurn(AppState& state);
  // The turn when nobody holds it, in this process or another; else none.
  static std::optional<InstallTurn> try_take(AppState& state);
  InstallTurn(InstallTurn&& other) noexcept;
  InstallTurn& operator=(InstallTurn&&) = delete;
  InstallTurn(const InstallTurn&) = delete;
  ~InstallTurn();

 private:
  InstallTurn() = default;
  FifoMutex* mine_ = nullptr;
  FileLock* shared_ = nullptr;
};

// Raises the cancel flag of every install, running or waiting for its turn
// (the runtime's shutdown does, so that nothing installs after the window).
void cancel_every_install(AppState& state);

// Where events go: the window's page, orbel-invoke's output or a test's log.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload` is compact JSON text.
  virtual void deliver(std::string_view name, const std::string& payload) = 0;
};

// Window operations the shell offers to commands; absent when headless.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void restore_show_focus() = 0;
};

// What a command's "application handle" gives access to.
struct App {
  AppState* state = nullptr;
  Runtime* runtime = nullptr;
  EventSink* events = nullptr;
  WindowControl* window = nullptr;
};

// Sends an event to the page; false when the name holds characters other
// than letters, digits, "-", "/", ":" and "_", or nothing could take it.
bool emit_event(App& app, std::string_view name, const Json& payload);

// The web API's base address: ORBLN_API_BASE, else the site's built-in
// address followed by "/api/launcher/v1/"; a missing final "/" is added.
std::string api_base_from_env();

// The maker's site origin (a build setting), without a final "/".
std::string_view site_origin();

inline constexpr std::string_view kProductName = "Orbel Launcher";
inline constexpr std::string_view kVersion = "0.8.3";
// The application's identifier: the single-instance names and the desktop
// entries ("<identifier>.desktop") are made from it.
inline constexpr std::string_view kAppIdentifier = "com.kavrin.zediverarevov";
// The system the program runs on, as `app_info` and the user agent name it.
inline constexpr std::string_view kSystemName = "linux";

}  // namespace orbel
