#pragma once
// Runs one command through a dispatcher and waits for its call to settle,
// whichever thread settles it.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "orbel/core/dispatcher.hpp"

namespace orbel::testing {

inline Outcome call_and_wait(Dispatcher& dispatcher, std::string_view name, Payload payload) {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Outcome> out;
  dispatcher.invoke(name, std::move(payload), [&](Outcome o) {
    std::lock_guard g(mu);
    out = std::move(o);
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return out.has_value(); });
  return std::move(*out);
}

}  // namespace orbel::testing
