/*
 * Builds one SchemeHandler per scheme from the app identifier, product name and program path and
 * passes it to the platform registrar. A failure, or a success that names another program as
 * handler, is only noted on stderr before moving to the next scheme.
 */
#include "desktop_schemes.hpp"

#include <cstdio>

#include "orbel/base/files.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/platform/scheme_handler.hpp"

namespace orbel::shell {

void register_desktop_schemes(const std::vector<std::string>& schemes, const std::filesystem::path& program) {
  for (const auto& scheme : schemes) {
    const platform::SchemeHandler handler{std::string(kAppIdentifier), std::string(kProductName), scheme, program};
    auto done = platform::register_scheme_handler(handler);
    if (!done) {
      std::fprintf(stderr, "URL scheme %s not registered with the desktop: %s\n", scheme.c_str(),
                   describe_error(done.error()).c_str());
    } else if (done->other_handler) {
      std::fprintf(stderr, "URL scheme %s: left to the handler the user chose (%s)\n", scheme.c_str(),
                   done->other_handler->c_str());
    }
  }
}

}  // namespace orbel::shell
