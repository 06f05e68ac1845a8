#include "orbel/install/progress.hpp"

namespace orbel {

void emit_install_progress(App& app, std::string_view code, std::string_view phase, std::uint64_t done,
                           std::uint64_t total) {
  try {
    Json payload = Json::object();
    payload["code"] = std::string(code);
    payload["phase"] = std::string(phase);
    payload["done"] = done;
    payload["total"] = total;
    (void)emit_event(app, kProgressEvent, payload);
  } catch (...) {
    // A code that is not valid UTF-8 cannot be serialised; the install goes on.
  }
}

}  // namespace orbel
