#pragma once
// The HTTP client shared by every web API request and by downloads.
//
// One session holds the settings every request shares (user agent, connection
// time-out, redirects, gzip) and a pool of connections; any number of threads
// may send through it at once. Bodies can be read piece by piece as they
// arrive and sent from a stream of declared length. Failure texts are French
// for the common cases (orbel/base/system_text.hpp), libcurl's otherwise.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/base/system_text.hpp"

namespace orbel {

// The most a whole answer read into memory may hold, after decompression: a
// small gzip answer can otherwise expand to gigabytes.
inline constexpr std::uint64_t kMaxAnswerBody = 64ull * 1024 * 1024;
// The most an answer's head may hold (status line and header lines); more
// stops the exchange (TooLarge).
inline constexpr std::size_t kMaxAnswerHead = 256 * 1024;

// A transfer slower than `bytes_per_second`, on average over `window`, ends
// (Timeout): a long transfer with no overall limit must not hang on a silent
// connection, nor on one that drips a byte at a time.
struct SpeedFloor {
  std::uint32_t bytes_per_second = 1;
  std::chrono::seconds window{60};
};

struct HttpHeader {
  std::string name;
  std::string value;
  // Secrets (the session token): never written into any text we produce.
  bool sensitive = false;
};

// A request body of known length, pulled chunk by chunk while it is sent. A
// chunk may have any size; an empty chunk ends the stream; an error text fails
// the request.
struct HttpBodySource {
  std::uint64_t length = 0;
  std::function<std::expected<std::string, std::string>()> next;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute and already escaped
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
  std::optional<HttpBodySource> body_source;  // instead of `body`
  // Limit on the whole exchange, from connecting to the end of the body.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<SpeedFloor> speed_floor;
  // Stops the exchange (TooLarge) once the decoded body passes this many
  // bytes. `fetch` always applies one, kMaxAnswerBody when unset.
  std::optional<std::uint64_t> max_body;
  // False: no Accept-Encoding goes out (unless a header names one) and the
  // body is handed over exactly as sent, never decoded.
  bool accept_encoded = true;
};

struct HttpHead {
  long status = 0;
  // In arrival order, names lower-cased; the final answer's only (after
  // redirects).
  std::vector<std::pair<std::string, std::string>> headers;

  std::optional<std::string> header(std::string_view name) const;
  // The body's length as stated by the answer, when the body arrives as sent
  // (not when it is decoded from gzip).
  std::optional<std::uint64_t> content_length() const;
};

struct HttpResponse {
  HttpHead head;
  std::string body;
};

enum class HttpErrorKind {
  InvalidUrl,
  Connect,     // no connection: name resolution, refused, unreachable
  Timeout,     // the request's or the connection's time-out ran out
  Aborted,     // a handler asked to stop
  BodySource,  // the request body's stream failed
  TooLarge,    // the answer's body passed the request's max_body
  Transport,   // anything else (connection dropped, bad answer, TLS)
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Transport;
  std::string message;
  // True when the answer's head had arrived (the failure hit the body).
  bool head_received = false;
  // The answer's status when its status line had arrived.
  long status = 0;
  // What `message` says in French, when the failure is a common one.
  std::optional<Fault> fault;
};

struct HttpHandlers {
  // Called once with the final answer's head, before any body piece; false
  // stops the exchange (Aborted).
  std::function<bool(const HttpHead&)> on_head;
  // Each piece of the (decoded) body as it arrives; false stops (Aborted).
  std::function<bool(std::string_view)> on_data;
  // Asked about once a second while the exchange runs, even while nothing
  // arrives; false stops (Aborted).
  std::function<bool()> keep_going;
};

struct HttpSessionOptions {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{15000};
  // When set, no request waits longer than this (tests shorten time-outs).
  std::optional<std::chrono::milliseconds> timeout_cap;
  // When set, replaces the speed floor of every request that has one (tests
  // reach the floor in seconds).
  std::optional<SpeedFloor> speed_floor_override;
};

// The French table's entry for a libcurl failure (a CURLcode, and the
// system's errno for a failed connection); none for the rare rest, which
// keeps libcurl's own text.
std::optional<Fault> curl_fault(int curl_code, long os_errno, bool head_received);

class HttpSession {
 public:
  static std::expected<std::shared_ptr<HttpSession>, std::string> create(HttpSessionOptions options);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  const HttpSessionOptions& options() const { return options_; }

  // Sends the request and hands the answer over as it arrives; gives the head.
  std::expected<HttpHead, HttpError> stream(const HttpRequest& request, const HttpHandlers& handlers);
  // Sends the request and reads the whole answer (at most max_body bytes).
  std::expected<HttpResponse, HttpError> fetch(const HttpRequest& request);

 private:
  explicit HttpSession(HttpSessionOptions options) : options_(std::move(options)) {}
  void* take_handle();
  void give_back(void* handle);

  HttpSessionOptions options_;
  std::mutex mu_;
  std::vector<void*> idle_;
};

}  // namespace orbel
