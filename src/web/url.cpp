/*
 * Parses absolute http and https URLs into a normalised Url record, and can rebuild the text from
 * that record. parse_http_url first strips surrounding controls and any tabs or line breaks. It
 * then reads the scheme, splits the authority into userinfo, host and port, and resolves dot
 * segments in the path. Each part is percent-escaped with its own byte set. The host goes through
 * parse_host, which percent-decodes it, checks it, lowercases it and rewrites numeric hosts into
 * dotted-decimal form through parse_ipv4. Url::text joins the parts back together, and
 * append_query_pairs adds form-encoded name=value pairs to an existing query.
 */
#include "orbel/web/url.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "orbel/base/ascii.hpp"

namespace orbel {
namespace {

// Upper-case digits, indexed by one nibble at a time.
constexpr char kHex[] = "0123456789ABCDEF";

// Writes three characters: for 0x20 the high nibble 2 and low nibble 0 give "%20".
void escape_byte(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

// c > 0x7E also takes in 0x7F and every byte from 0x80 up, so each byte of a multi-byte UTF-8
// character is escaped separately.
bool is_c0_or_above_tilde(unsigned char c) { return c < 0x20 || c > 0x7E; }

// The query set adds space, '"', '#', '<', '>' and the apostrophe to the control and non-ASCII
// bytes.
bool in_query_set(unsigned char c) {
  return is_c0_or_above_tilde(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
}

// The path set adds '?', backtick and braces but not the apostrophe, so path and query escape
// different bytes.
bool in_path_set(unsigned char c) {
  return is_c0_or_above_tilde(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
         c == '{' || c == '}';
}

// The userinfo set also escapes delimiters, so an '@' or ':' that stays inside a name or password
// becomes %40 or %3A.
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
         c == ']' || c == '^' || c == '|';
}

// '#' is not in the fragment set, so a second '#' inside the fragment stays literal.
bool in_fragment_set(unsigned char c) {
  return is_c0_or_above_tilde(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}

// '%' is in none of the sets, so escape sequences already in the input pass through unchanged and
// are never escaped twice.
template <class Pred>
std::string escape(std::string_view text, Pred pred) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (pred(c)) {
      escape_byte(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// A '%' needs two more characters after it, both hex digits, to be decoded; "%4" at the end or
// "%zz" is copied as-is.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_digit_value(text[i + 1]);
      const int lo = hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For example "%41" gives 4*16+1 = 65, which is 'A'.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Matches "." and "%2e" in either case, so "%2E" is also a single-dot segment.
bool is_single_dot(std::string_view seg) { return seg == "." || to_lower_ascii(seg) == "%2e"; }

// The segment is lowercased first, so mixed forms such as "%2E%2e" also count as "..".
bool is_double_dot(std::string_view seg) {
  const std::string s = to_lower_ascii(seg);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// One part of a dotted IPv4 host: decimal, 0x hexadecimal or 0 octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  // An empty label, as in "1..2", is never a number.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // A "0x" or "0X" prefix selects hex, and a leading '0' on a part of two or more characters
  // selects octal. A lone "0" stays decimal.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // Only "0x" with no digits after it can be empty here, and it reads as 0.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    const int d = hex_digit_value(c);
    // Digits too large for the radix fail: "08" is rejected as octal, and "1a" is rejected as
    // decimal.
    if (d < 0 || d >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // The cap ends the loop early on long digit runs, keeping value far below uint64 overflow.
    // parse_ipv4 rejects anything of 2^32 or more anyway.
    if (value > 0xFFFFFFFFull * 256) return std::nullopt;
  }
  return value;
}

// Decides whether the host must be read as IPv4. One trailing empty label is dropped, so
// "1.2.3.4." qualifies. The last label must then be all decimal digits or a valid 0x number:
// "example.com" gives false, while "foo.12" gives true and parse_ipv4 then rejects "foo".
bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  // The split always yields at least one part, so back() is valid even for a host without dots.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
}

std::expected<std::string, std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  // Five or more labels can never be IPv4, so the host is refused rather than kept as a name.
  if (parts.size() > 4) return std::unexpected("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::unexpected("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected("invalid IPv4 address");
  }
  // numbers.size() is 1 to 4 here, so the shift runs from 8 to 32 bits and 1ull << 32 stays in
  // range.
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  // Leading parts land in the top bytes: index 0 is shifted by 24, index 1 by 16 and index 2 by 8.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                     address & 0xFF);
}

// A bracketed host is accepted when every inner character is a hex digit, ':' or '.'. It is
// returned lowercased with its brackets kept, and "[]" or anything shorter than four characters
// fails.
std::expected<std::string, std::string> parse_host(std::string_view raw) {
  if (raw.empty()) return std::unexpected("empty host");
  if (raw.front() == '[') {
    if (raw.back() != ']' || raw.size() < 4) return std::unexpected("invalid IPv6 address");
    for (char c : raw.substr(1, raw.size() - 2)) {
      if (hex_digit_value(c) < 0 && c != ':' && c != '.') return std::unexpected("invalid IPv6 address");
    }
    return to_lower_ascii(raw);
  }
  // Decoding comes before the character check, so a "%2F" in the host becomes '/' and is refused.
  const std::string decoded = percent_decode(raw);
  for (char ch : decoded) {
    const auto c = static_cast<unsigned char>(ch);
    if (c > 0x7E) return std::unexpected("international domain names are not supported");
    if (c <= 0x20 || c == 0x7F || c == '#' || c == '%' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' ||
        c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|') {
      return std::unexpected("invalid domain character");
    }
  }
  // Lowercasing happens after the check. A host ending in a number then either comes back in
  // dotted-decimal form or fails as an invalid IPv4 address.
  std::string host = to_lower_ascii(decoded);
  if (ends_in_number(host)) return parse_ipv4(host);
  return host;
}

}  // namespace

// The port appears only when it is set, and the parser leaves it unset for 80 on http and 443 on
// https, so default ports are never written out.
std::string Url::text(bool with_fragment) const {
  std::string out = scheme + "://";
  if (!userinfo.empty()) out += userinfo + "@";
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  if (query) out += "?" + *query;
  if (with_fragment && fragment) out += "#" + *fragment;
  return out;
}

// Only absolute http or https URLs are accepted, with no base to resolve against. Every failure
// returns a message string instead of a Url.
std::expected<Url, std::string> parse_http_url(std::string_view input) {
  // Leading and trailing C0 controls and spaces go; tabs and line breaks go everywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string s;
  s.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);
  }

  Url url;
  std::size_t i = 0;
  // A scheme must start with a letter. Anything else, including empty input, is reported as
  // relative.
  if (s.empty() || !is_ascii_alpha(s[0])) return std::unexpected("relative URL without a base");
  while (i < s.size() && (is_ascii_alnum(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) {
    ++i;
  }
  if (i >= s.size() || s[i] != ':') return std::unexpected("relative URL without a base");
  url.scheme = to_lower_ascii(std::string_view(s).substr(0, i));
  if (url.scheme != "http" && url.scheme != "https") return std::unexpected("URL scheme is not allowed");
  ++i;
  while (i < s.size() && (s[i] == '/' || s[i] == '\\')) ++i;

  // The authority ends at the first '/', '\', '?' or '#'.
  std::size_t end = s.find_first_of("/\\?#", i);
  if (end == std::string::npos) end = s.size();
  std::string_view authority = std::string_view(s).substr(i, end - i);
  i = end;
  // The last '@' splits userinfo from the host, so "a@b@host" gives userinfo "a%40b" and host
  // "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view info = authority.substr(0, at);
    // Only the first ':' separates name from password; any later colons belong to the password and
    // are escaped.
    const auto colon = info.find(':');
    url.userinfo = escape(info.substr(0, colon), in_userinfo_set);
    if (colon != std::string_view::npos) url.userinfo += ":" + escape(info.substr(colon + 1), in_userinfo_set);
    authority.remove_prefix(at + 1);
  }
  std::string_view host_text = authority;
  std::string_view port_text;
  bool has_port = false;
  {
    // A port colon must come after any ']', so the colons inside "[::1]" are never mistaken for a
    // port separator.
    const auto close = authority.rfind(']');
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
      host_text = authority.substr(0, colon);
      port_text = authority.substr(colon + 1);
      has_port = true;
    }
  }
  auto host = parse_host(host_text);
  if (!host) return std::unexpected(host.error());
  url.host = std::move(*host);
  // "host:" with nothing after the colon leaves the port unset, with no error.
  if (has_port && !port_text.empty()) {
    std::uint32_t port = 0;
    for (char c : port_text) {
      if (c < '0' || c > '9') return std::unexpected("invalid port number");
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      // The check after each digit stops by 65535, so the uint32 never overflows however many
      // digits follow.
      if (port > 65535) return std::unexpected("invalid port number");
    }
    const bool is_default = (url.scheme == "http" && port == 80) || (url.scheme == "https" && port == 443);
    if (!is_default) url.port = static_cast<std::uint16_t>(port);
  }

  // Path: segments split on "/" or "\", dot segments resolved.
  std::vector<std::string> segments;
  // Without a slash after the authority no segments are read, and the path becomes "/".
  if (i < s.size() && (s[i] == '/' || s[i] == '\\')) {
    ++i;
    std::string segment;
    while (true) {
      const bool at_end = i >= s.size() || s[i] == '?' || s[i] == '#';
      if (at_end || s[i] == '/' || s[i] == '\\') {
        // ".." removes the previous segment but never goes above the root. At the end it leaves an
        // empty segment so the result keeps a trailing slash: for "/a/b/..", [a, b] becomes [a,
        // ""], giving "/a/".
        if (is_double_dot(segment)) {
          if (!segments.empty()) segments.pop_back();
          if (at_end) segments.emplace_back();
        } else if (is_single_dot(segment)) {
          // A "." inside the path is dropped. At the end it leaves an empty segment, so "/a/."
          // becomes "/a/".
          if (at_end) segments.emplace_back();
        } else {
          // The dot checks look at the raw segment, before escaping, so "%2e" is caught there and
          // escaping never changes it.
          segments.push_back(escape(segment, in_path_set));
        }
        segment.clear();
        if (at_end) break;
        ++i;
        continue;
      }
      segment.push_back(s[i]);
      ++i;
    }
  }
  // Segments are joined after a leading "/", so [a, ""] gives "/a/" and no segments gives "/".
  url.path = "/";
  for (std::size_t k = 0; k < segments.size(); ++k) {
    if (k > 0) url.path += "/";
    url.path += segments[k];
  }

  // The query runs from after '?' up to the first '#' or the end.
  if (i < s.size() && s[i] == '?') {
    ++i;
    const std::size_t hash = s.find('#', i);
    const std::size_t stop = hash == std::string::npos ? s.size() : hash;
    url.query = escape(std::string_view(s).substr(i, stop - i), in_query_set);
    i = stop;
  }
  if (i < s.size() && s[i] == '#') {
    // The fragment is everything after the first '#', including any further '#'.
    url.fragment = escape(std::string_view(s).substr(i + 1), in_fragment_set);
  }
  return url;
}

// Keeps letters, digits and "*-._", turns a space into '+' and escapes every other byte, so "a
// b&c" becomes "a+b%26c".
std::string form_urlencode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(ch) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      escape_byte(out, c);
    }
  }
  return out;
}

// An empty list returns early, so a URL with no query keeps none instead of gaining an empty one.
// Existing query text is kept as it is, and '&' is added only after non-empty text: "x=1" plus ("a
// b", "c") gives "x=1&a+b=c".
void append_query_pairs(Url& url, const QueryPairs& pairs) {
  if (pairs.empty()) return;
  std::string query = url.query.value_or("");
  for (const auto& [name, value] : pairs) {
    if (!query.empty()) query.push_back('&');
    query += form_urlencode(name);
    query.push_back('=');
    query += form_urlencode(value);
  }
  url.query = std::move(query);
}

}  // namespace orbel
