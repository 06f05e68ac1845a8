/*
 * Returns the body escaped by g_markup_escape_text only when it is non-empty and the server listed
 * kBodyMarkupCap; otherwise returns an unchanged copy.
 */
#include "orbel/shell/notification_body.hpp"

#include <glib.h>

#include <algorithm>

namespace orbel::shell {

std::string notification_body(std::string_view body, std::span<const std::string> server_caps) {
  if (body.empty() || std::find(server_caps.begin(), server_caps.end(), kBodyMarkupCap) == server_caps.end()) {
    return std::string(body);
  }
  gchar* escaped = g_markup_escape_text(body.data(), static_cast<gssize>(body.size()));
  std::string out(escaped);
  g_free(escaped);
  return out;
}

}  // namespace orbel::shell
