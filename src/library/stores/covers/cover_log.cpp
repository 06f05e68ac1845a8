// "store_covers.json" and "covers.log" in the data folder, and the reason
// phrases the log writes after a status.

#include <fcntl.h>

#include <chrono>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "orbel/base/unique_fd.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/library/stores/covers/store_covers.hpp"

namespace orbel::covers {

// The JSON cache of store lookups, which store_covers loads first and rewrites only after a
// lookup; the path is rebuilt from data_dir() on every call.
std::filesystem::path store_covers_path() { return data_dir() / "store_covers.json"; }

void log_cover(std::string_view message) {
  // Floored to whole seconds, so the time stamp carries no fraction of a second.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::string line = fmt::format("{:%Y-%m-%d %H:%M:%S} {}\n", now, message);
  // Opened anew for each message with O_APPEND, so every line goes at the end of the file, which
  // is created with mode 0644 if absent; when the open or the write fails, the message is lost and
  // nothing reports it.
  auto fd = open_fd(data_dir() / "covers.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd) (void)write_all(fd->get(), line);
}

// Maps a status to its registered reason phrase for the log; home_picture writes "<unknown status
// code>" in place of the empty view. For example, 404 gives "Not Found", while 418, or the 0 left
// when no head arrived, gives an empty view.
std::string_view status_reason(long status) {
  // The registry of HTTP status codes (RFC 9110 and its companions).
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // Any code outside the table, negative ones included, ends here.
    default: return {};
  }
}

}  // namespace orbel::covers
