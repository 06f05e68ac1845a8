#pragma once

#include "orbel/core/dispatcher.hpp"

namespace orbel {

// Binds every subsystem's handlers to the dispatcher's table.
void register_all_commands(Dispatcher& dispatcher);

}  // namespace orbel
