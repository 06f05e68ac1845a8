#pragma once
// Runs one command through a dispatcher and waits for its call to settle,
// whichever thread settles it.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "orbel/core/dispatcher.hpp"

namespace orbel::testing {

// None when the call has not settled within `limit`; it may still settle
// later (the resolver keeps what it writes to alive).
inline std::optional<Outcome> call_and_wait_for(Dispatcher& dispatcher, std::string_view name, Payload payload,
                                                std::chrono::milliseconds limit) {
  struct Slot {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Outcome> out;
  };
  auto slot = std::make_shared<Slot>();
  dispatcher.invoke(name, std::move(payload), [slot](Outcome o) {
    std::lock_guard g(slot->mu);
    slot->out = std::move(o);
    slot->cv.notify_all();
  });
  std::unique_lock lock(slot->mu);
  if (!slot->cv.wait_for(lock, limit, [&] { return slot->out.has_value(); })) return std::nullopt;
  return std::move(slot->out);
}

inline Outcome call_and_wait(Dispatcher& dispatcher, std::string_view name, Payload payload) {
  return *call_and_wait_for(dispatcher, name, std::move(payload), std::chrono::hours(24 * 365));
}

}  // namespace orbel::testing
