#pragma once
// Web addresses as a browser reads them, for the http and https schemes only.
//
// Request addresses are built here, not by the HTTP library, so that what the
// site receives (path, dot segments, escapes, query pairs) is decided by us.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbel {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

struct Url {
  std::string scheme;                   // "http" or "https"
  std::string userinfo;                 // escaped, without the "@"; empty when none
  std::string host;                     // lower-case; an IPv6 address keeps its brackets
  std::optional<std::uint16_t> port;    // none for the scheme's default
  std::string path;                     // escaped, begins with "/", dot segments resolved
  std::optional<std::string> query;     // escaped, without the "?"
  std::optional<std::string> fragment;  // escaped, without the "#"

  // The address as text; the fragment is left out unless asked for (it never
  // goes to the server).
  std::string text(bool with_fragment = false) const;
};

// Parses an absolute address the way a browser does: leading and trailing
// spaces and controls dropped, tabs and line breaks removed, "\" read as "/",
// "." and ".." segments (also escaped as "%2e") resolved, unsafe characters
// escaped. The error is a short English reason.
std::expected<Url, std::string> parse_http_url(std::string_view input);

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space
// becomes "+", every other byte "%XX".
std::string form_urlencode(std::string_view text);

// Appends the pairs, form-encoded, to the address's query ("&" between
// pairs and after query text already there).
void append_query_pairs(Url& url, const QueryPairs& pairs);

}  // namespace orbel
