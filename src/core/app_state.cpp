/*
 * Shared application plumbing: events to the page, an install turn that serialises installs within
 * the process and across processes, a gate that stops work once the app closes, and the API base.
 */
#include "orbel/core/app_state.hpp"

#include <cstdlib>
#include <utility>

#include "orbel/base/ascii.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/data_dir.hpp"

#ifndef ORBEL_SITE_ORIGIN
#define ORBEL_SITE_ORIGIN "https://www.kavrin.example"
#endif

namespace orbel {

bool emit_event(App& app, std::string_view name, const Json& payload) {
  if (name.empty()) return false;
  for (char c : name) {
    // Only ASCII letters, digits and - / : _ are allowed. An empty name, any other character or a
    // missing event sink returns false with nothing delivered.
    if (!is_ascii_alnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  if (app.events == nullptr) return false;
  app.events->deliver(name, dump_compact(payload));
  return true;
}

namespace {

FileLock& install_file_lock() { return named_file_lock(data_dir() / "install.lock"); }

}  // namespace

InstallTurn::InstallTurn(AppState& state) : mine_(&state.install_lock), shared_(&install_file_lock()) {
  // The mutex is taken before the file lock, and the destructor releases them in reverse.
  mine_->lock();
  shared_->lock();
}

std::optional<InstallTurn> InstallTurn::try_take(AppState& state) {
  if (!state.install_lock.try_lock()) return std::nullopt;
  FileLock& shared = install_file_lock();
  // When another process holds the file lock, the mutex just taken is released, so a failed
  // attempt holds nothing.
  if (!shared.try_lock()) {
    state.install_lock.unlock();
    return std::nullopt;
  }
  InstallTurn turn;
  turn.mine_ = &state.install_lock;
  turn.shared_ = &shared;
  return turn;
}

InstallTurn::InstallTurn(InstallTurn&& other) noexcept
    : mine_(std::exchange(other.mine_, nullptr)), shared_(std::exchange(other.shared_, nullptr)) {}

InstallTurn::~InstallTurn() {
  if (shared_ != nullptr) shared_->unlock();
  if (mine_ != nullptr) mine_->unlock();
}

void cancel_every_install(AppState& state) {
  std::lock_guard g(state.cancels.mu);
  for (auto& [code, flag] : state.cancels.value) flag->store(true);
}

bool AppGate::run_open(const std::function<void()>& fn) {
  // Many run_open calls can run at once under the shared lock. close waits for them, so no fn runs
  // after close returns.
  std::shared_lock lock(mu_);
  if (closed_) return false;
  fn();
  return true;
}

void AppGate::close() {
  std::unique_lock lock(mu_);
  closed_ = true;
}

std::string_view site_origin() { return ORBEL_SITE_ORIGIN; }

std::string api_base_from_env() {
  std::string base;
  // Set means set: an empty value gives "/". A value that is not UTF-8
  // counts as unset.
  if (const char* v = std::getenv("ORBLN_API_BASE"); v != nullptr && valid_utf8(v)) {
    base = v;
  } else {
    base = std::string(site_origin()) + "/api/launcher/v1/";
  }
  if (base.empty() || base.back() != '/') base.push_back('/');
  return base;
}

}  // namespace orbel
