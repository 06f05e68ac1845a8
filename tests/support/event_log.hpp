#pragma once
// Keeps every event an application handle sends, in order, for inspection.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbel/base/json.hpp"
#include "orbel/core/app_state.hpp"

namespace orbel::testing {

struct Event {
  std::string name;
  Json payload;
  std::chrono::steady_clock::time_point at;  // when it was sent
};

class EventLog : public EventSink {
 public:
  void deliver(std::string_view name, const std::string& payload) override {
    Event e{std::string(name), Json::parse(payload), std::chrono::steady_clock::now()};
    std::function<void(const Event&)> hook;
    {
      std::lock_guard g(mu_);
      seen_.push_back(e);
      hook = hook_;
    }
    if (hook) hook(e);
  }

  std::vector<Event> all() const {
    std::lock_guard g(mu_);
    return seen_;
  }
  // The payloads of one event name, in order.
  std::vector<Json> payloads(std::string_view name) const {
    std::lock_guard g(mu_);
    std::vector<Json> out;
    for (const auto& e : seen_) {
      if (e.name == name) out.push_back(e.payload);
    }
    return out;
  }
  std::vector<Json> progress() const { return payloads("orbel://progress"); }
  // The install phases of one project code, in order, repeats of "download"
  // and "install" folded into one.
  std::vector<std::string> phases(std::string_view code) const {
    std::vector<std::string> out;
    for (const auto& p : progress()) {
      if (p["code"] != code) continue;
      const auto phase = p["phase"].get<std::string>();
      if ((phase == "download" || phase == "install") && !out.empty() && out.back() == phase) continue;
      out.push_back(phase);
    }
    return out;
  }
  void clear() {
    std::lock_guard g(mu_);
    seen_.clear();
  }
  // Called on the sending thread with each event, once it is kept (before
  // the sender goes on); none: no hook.
  void on_event(std::function<void(const Event&)> hook) {
    std::lock_guard g(mu_);
    hook_ = std::move(hook);
  }

 private:
  mutable std::mutex mu_;
  std::vector<Event> seen_;
  std::function<void(const Event&)> hook_;
};

}  // namespace orbel::testing
