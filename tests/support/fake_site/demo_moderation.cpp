// The demonstration site's moderation: the queue, reports, scans, featured
// and coming-soon projects, the journal, and the moderators' decisions.

#include "demo_site.hpp"

namespace orbel::fake::demo {

void add_moderation_routes(Router&) {}

}  // namespace orbel::fake::demo
