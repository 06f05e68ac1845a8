#pragma once
// The install's progress as the page sees it: the event "orbel://progress".

#include <cstdint>
#include <string_view>

#include "orbel/core/app_state.hpp"

namespace orbel {

inline constexpr std::string_view kProgressEvent = "orbel://progress";

// Sends {code, phase, done, total}. A failure to send is ignored: progress
// never stops or changes an install. Callable from any thread.
void emit_install_progress(App& app, std::string_view code, std::string_view phase, std::uint64_t done,
                           std::uint64_t total);

}  // namespace orbel
