#pragma once
// The body of a desktop notification as the notification server will read
// it. A server that announces the "body-markup" capability parses the body
// as markup: the site's text (a member's notification) would turn `<a href>`
// into a link and `<img src>` into a remote fetch, so it is escaped for such
// a server. Any other server shows the body as plain text and gets it as is.

#include <span>
#include <string>
#include <string_view>

namespace orbel::shell {

inline constexpr std::string_view kBodyMarkupCap{"body-markup"};

// `server_caps`: the capabilities the server announced
// (notify_get_server_caps).
std::string notification_body(std::string_view body, std::span<const std::string> server_caps);

}  // namespace orbel::shell
