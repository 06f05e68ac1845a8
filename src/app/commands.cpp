/*
 * register_all_commands, as written, leaves the dispatcher's table unchanged.
 */
#include "orbel/app/commands.hpp"

namespace orbel {

void register_all_commands(Dispatcher& dispatcher) { (void)dispatcher; }

}  // namespace orbel
