#pragma once
// Keeps every event an application handle sends, for inspection.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbel/base/json.hpp"
#include "orbel/core/app_state.hpp"

struct EventLog : orbel::EventSink {
  std::mutex mu;
  std::vector<std::pair<std::string, orbel::Json>> seen;
  void deliver(std::string_view name, const std::string& payload) override {
    std::lock_guard g(mu);
    seen.emplace_back(std::string(name), orbel::Json::parse(payload));
  }
  // The "orbel://progress" payloads, in order.
  std::vector<orbel::Json> progress() {
    std::lock_guard g(mu);
    std::vector<orbel::Json> out;
    for (auto& [n, p] : seen) {
      if (n == "orbel://progress") out.push_back(p);
    }
    return out;
  }
};
