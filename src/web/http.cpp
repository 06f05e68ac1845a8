/*
 * Runs HTTP requests on libcurl, with a pool of reusable easy handles per session. stream
 * configures one handle from a request. Its callbacks share one Transfer record to collect
 * headers, pass body pieces to the caller's handlers, read a streamed request body and honour a
 * cancel check. Afterwards it maps the libcurl result to an HttpError with a kind and, where
 * known, a Fault. fetch wraps stream to gather the body in memory under a size cap. libcurl's
 * global setup runs once, when the first session is created.
 */
#include "orbel/web/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "orbel/base/ascii.hpp"

namespace orbel {
namespace {

// Handles returned beyond this many are freed rather than kept idle.
constexpr std::size_t kMaxIdleHandles = 16;
constexpr std::string_view kStoppedText = "transfert arrêté";

// Trims spaces and tabs at the front, and also CR and LF at the back, where header lines end.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool has_header(const HttpRequest& r, std::string_view name) {
  // Only the request's header names are lowercased before comparing, so the name argument must
  // already be lowercase.
  return std::any_of(r.headers.begin(), r.headers.end(),
                     [&](const HttpHeader& h) { return to_lower_ascii(h.name) == name; });
}

// State shared by the libcurl callbacks of one request; it lives on stream's stack for the whole
// perform.
struct Transfer {
  CURL* curl = nullptr;
  const HttpHandlers* handlers = nullptr;
  HttpHead head;
  // The head goes to on_head once, either at the first body byte or at the end, when the final
  // status is known.
  bool head_delivered = false;
  // Set when a handler or keep_going asked to stop, so stream reports Aborted rather than
  // libcurl's code.
  bool aborted = false;
  std::optional<std::uint64_t> max_body;
  // Body bytes counted against max_body across all writes.
  std::uint64_t received = 0;
  bool too_large = false;
  std::size_t head_bytes = 0;  // of the answer being read
  bool head_too_large = false;
  // The request body's stream.
  const HttpBodySource* source = nullptr;
  // The chunk from the body source still being copied out, and how far into it the copying has
  // got.
  std::string pending;
  std::size_t pending_at = 0;
  // Set once the source returned an empty chunk, which marks its end.
  bool source_done = false;
  std::optional<std::string> source_error;

  // Reads the status from libcurl and calls on_head at most once; false means on_head refused and
  // the transfer is marked aborted.
  bool deliver_head() {
    if (head_delivered) return true;
    head_delivered = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    head.status = status;
    if (handlers->on_head && !handlers->on_head(head)) {
      aborted = true;
      return false;
    }
    return true;
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new answer begins (after a redirect or an interim 100).
    t->head.headers.clear();
    t->head_bytes = 0;
  }
  // Every line of the current answer counts, the status line included; once the total passes
  // kMaxAnswerHead the callback returns 0 and libcurl fails the transfer.
  t->head_bytes += n;
  if (t->head_bytes > kMaxAnswerHead) {
    t->head_too_large = true;
    return 0;
  }
  // Status lines, and lines without a colon such as the blank line that ends the head, are counted
  // but not stored.
  if (line.starts_with("HTTP/")) return n;
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  // Names are lowercased so HttpHead::header can match them case-insensitively; values keep their
  // case.
  t->head.headers.emplace_back(to_lower_ascii(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  return n;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The head is delivered before the first body byte, so on_head can refuse the answer before any
  // data arrives.
  if (!t->deliver_head()) return CURL_WRITEFUNC_ERROR;
  t->received += n;
  // The check is on the running total: with max_body 1000, writes of 600 and 600 fail at the
  // second, and that piece never reaches on_data.
  if (t->max_body && t->received > *t->max_body) {
    t->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (t->handlers->on_data && !t->handlers->on_data(std::string_view(data, n))) {
    t->aborted = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// Returning non-zero here makes libcurl abort the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->handlers->keep_going && !t->handlers->keep_going()) {
    t->aborted = true;
    return 1;
  }
  return 0;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t room = size * count;
  // Loops until a chunk with bytes is pending, so libcurl is never handed zero bytes while the
  // source still has data.
  while (t->pending_at >= t->pending.size()) {
    if (t->source_done) return 0;
    auto chunk = t->source->next();
    if (!chunk) {
      // The source's error is kept so stream can report it as BodySource.
      t->source_error = chunk.error();
      return CURL_READFUNC_ABORT;
    }
    // An empty chunk ends the body; returning 0 tells libcurl the upload is complete.
    if (chunk->empty()) {
      t->source_done = true;
      return 0;
    }
    t->pending = std::move(*chunk);
    t->pending_at = 0;
  }
  // A chunk larger than libcurl's buffer is handed out over several calls.
  const std::size_t n = std::min(room, t->pending.size() - t->pending_at);
  std::memcpy(buffer, t->pending.data() + t->pending_at, n);
  t->pending_at += n;
  return n;
}

HttpError fault_error(HttpErrorKind kind, Fault fault) {
  HttpError error{kind, std::string(fault_text(fault))};
  error.fault = fault;
  return error;
}

// A coarse kind for callers; curl_fault gives the finer cause.
HttpErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpErrorKind::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return HttpErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::Timeout;
    default: return HttpErrorKind::Transport;
  }
}

// Owns the curl header list and frees it when stream returns, after libcurl has finished with it.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    // On a failed append the list built so far is kept, and the destructor still frees it.
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

// curl_global_init runs once per process; its result is kept so every later create fails the same
// way.
std::once_flag g_global_init;
CURLcode g_global_result = CURLE_OK;

}  // namespace

// Maps a libcurl code to a fault used for messages; codes with no fault give nullopt and fall back
// to libcurl's text. A connect failure is split by the OS error into refused, timed out, or
// unreachable otherwise.
std::optional<Fault> curl_fault(int curl_code, long os_errno, bool head_received) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Fault::resolve;
    case CURLE_COULDNT_CONNECT:
      if (os_errno == ECONNREFUSED) return Fault::refused;
      if (os_errno == ETIMEDOUT) return Fault::timed_out;
      return Fault::unreachable;
    case CURLE_OPERATION_TIMEDOUT: return Fault::timed_out;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return Fault::tls;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return Fault::invalid_address;
    // Before the head is whole, libcurl runs out of room only for a header
    // line it refuses to grow (about 100 KiB).
    case CURLE_OUT_OF_MEMORY: return head_received ? Fault::out_of_memory : Fault::answer_too_large;
    case CURLE_FILESIZE_EXCEEDED: return Fault::answer_too_large;
    case CURLE_TOO_MANY_REDIRECTS: return Fault::too_many_redirects;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: return Fault::connection_cut;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_COULDNT_SET_TYPE: return Fault::bad_answer;
    // The FTP client's: a refused login, and a server that says no to a
    // transfer or a command.
    case CURLE_LOGIN_DENIED:
    case CURLE_FTP_WEIRD_PASS_REPLY: return Fault::login_refused;
    case CURLE_REMOTE_ACCESS_DENIED: return Fault::access_denied;
    case CURLE_REMOTE_FILE_NOT_FOUND: return Fault::not_found;
    case CURLE_REMOTE_DISK_FULL: return Fault::no_space;
    case CURLE_UPLOAD_FAILED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_QUOTE_ERROR: return Fault::refused_by_server;
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_PORT_FAILED: return Fault::unreachable;
    default: return std::nullopt;
  }
}

std::optional<std::string> HttpHead::header(std::string_view name) const {
  // Lowercases the name to match the stored lowercase names and returns the first match.
  const std::string key = to_lower_ascii(name);
  for (const auto& [n, v] : headers) {
    if (n == key) return v;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> HttpHead::content_length() const {
  // With a content-encoding, the declared length need not match the bytes passed on, so no length
  // is given.
  if (header("content-encoding")) return std::nullopt;
  const auto text = header("content-length");
  // Only plain decimal digits count: "+12", " 12" or an empty value give nullopt.
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Rejecting before the multiply keeps value * 10 + digit within uint64, since any value above
    // (max - 9) / 10 could overflow.
    if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::expected<std::shared_ptr<HttpSession>, std::string> HttpSession::create(HttpSessionOptions options) {
  std::call_once(g_global_init, [] { g_global_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (g_global_result != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(g_global_result)));
  // A first handle proves libcurl can allocate one, and it seeds the pool.
  CURL* probe = curl_easy_init();
  if (probe == nullptr) return std::unexpected(std::string(fault_text(Fault::out_of_memory)));
  std::shared_ptr<HttpSession> session(new HttpSession(std::move(options)));
  session->give_back(probe);
  return session;
}

HttpSession::~HttpSession() {
  // Only the idle handles are freed here.
  for (void* h : idle_) curl_easy_cleanup(static_cast<CURL*>(h));
}

void* HttpSession::take_handle() {
  {
    std::lock_guard g(mu_);
    if (!idle_.empty()) {
      void* h = idle_.back();
      idle_.pop_back();
      return h;
    }
  }
  return curl_easy_init();
}

void HttpSession::give_back(void* handle) {
  // The reset clears every option, including the pointers to the finished Transfer and header
  // list, before the handle is reused.
  curl_easy_reset(static_cast<CURL*>(handle));
  std::lock_guard g(mu_);
  if (idle_.size() < kMaxIdleHandles) {
    idle_.push_back(handle);
    return;
  }
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

std::expected<HttpHead, HttpError> HttpSession::stream(const HttpRequest& request, const HttpHandlers& handlers) {
  CURL* curl = static_cast<CURL*>(take_handle());
  if (curl == nullptr) return std::unexpected(fault_error(HttpErrorKind::Transport, Fault::out_of_memory));
  // Returns the handle to the pool on every return path out of stream.
  struct Return {
    HttpSession* self;
    CURL* curl;
    ~Return() { self->give_back(curl); }
  } give_back_at_end{this, curl};

  Transfer t;
  t.curl = curl;
  t.handlers = &handlers;
  t.max_body = request.max_body;
  // libcurl writes its detailed message here; when it stays empty, curl_easy_strerror is used
  // instead.
  char errbuf[CURL_ERROR_SIZE] = {0};

  HeaderList headers;
  bool ok = true;
  // Once one append fails the rest are skipped, and the request fails as out of memory.
  for (const auto& h : request.headers) ok = ok && headers.add(h.name + ": " + h.value);
  // No "Expect: 100-continue" round trip, and no content type we did not ask for.
  ok = ok && headers.add("Expect:");
  // An empty "Content-Type:" line makes libcurl send no content type, instead of its form default
  // for a POST body.
  if ((request.body || request.body_source) && !has_header(request, "content-type"))
    ok = ok && headers.add("Content-Type:");
  if (!ok) return std::unexpected(fault_error(HttpErrorKind::Transport, Fault::out_of_memory));

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Without signals, timeouts work when handles are used from several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  // Only http and https are allowed, both for the first address and for every redirect.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // The address is already in its final form; curl must not rewrite it.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  std::optional<std::chrono::milliseconds> timeout = request.timeout;
  // The session cap bounds the request timeout and applies even when the request sets none: a 60 s
  // request under a 30 s cap runs with 30 s.
  if (options_.timeout_cap && (!timeout || *timeout > *options_.timeout_cap)) timeout = options_.timeout_cap;
  if (timeout)
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, timeout->count())));
  std::optional<SpeedFloor> floor = request.speed_floor;
  // The override replaces the floor only when the request asked for one.
  if (floor && options_.speed_floor_override) floor = options_.speed_floor_override;
  if (floor) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT,
                     static_cast<long>(std::max<std::uint32_t>(1, floor->bytes_per_second)));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<std::int64_t>(1, floor->window.count())));
  }
  if (handlers.keep_going) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // Progress callbacks are off by default, and keep_going is only polled through them.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  // gzip is requested only when the caller set no Accept-Encoding of its own; libcurl then decodes
  // the body.
  if (request.accept_encoded && !has_header(request, "accept-encoding"))
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

  const std::string& method = request.method;
  // A streamed body is sent as a POST of the declared length, with the method name replaced when
  // it is not POST.
  if (request.body_source) {
    t.source = &*request.body_source;
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(curl, CURLOPT_READDATA, &t);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_source->length));
    if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (request.body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    // libcurl reads this buffer during perform without copying it, so the request must outlive the
    // call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  const CURLcode code = curl_easy_perform(curl);
  // A successful transfer with no body has not delivered the head yet, so it is delivered here,
  // and on_head may still refuse it.
  if (code == CURLE_OK) {
    if (!t.deliver_head()) {
      return std::unexpected(HttpError{HttpErrorKind::Aborted, std::string(kStoppedText), true});
    }
    return t.head;
  }
  HttpError error;
  // Causes are checked in order: size limits first, then an abort by a handler, then a body-source
  // failure, and only then libcurl's own code.
  if (t.too_large || t.head_too_large) {
    error = fault_error(HttpErrorKind::TooLarge, Fault::answer_too_large);
  } else if (t.aborted) {
    error = HttpError{HttpErrorKind::Aborted, std::string(kStoppedText)};
  } else if (t.source_error) {
    error = HttpError{HttpErrorKind::BodySource, *t.source_error};
  } else {
    long os_errno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
    // Whether the head was delivered lets curl_fault tell an over-long header line from a real
    // memory shortage.
    if (const auto fault = curl_fault(code, os_errno, t.head_delivered)) {
      // A head too large for libcurl is the site's fault, like a body too large.
      error = fault_error(*fault == Fault::answer_too_large ? HttpErrorKind::TooLarge : kind_of(code), *fault);
    } else {
      error.kind = kind_of(code);
      error.message = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    }
  }
  error.head_received = t.head_delivered;
  error.status = t.head.status;
  // When the head never reached a handler, such as after a failure partway through the head, the
  // status is read from libcurl.
  if (error.status == 0) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &error.status);
  return std::unexpected(std::move(error));
}

std::expected<HttpResponse, HttpError> HttpSession::fetch(const HttpRequest& request) {
  HttpResponse response;
  HttpHandlers handlers;
  // Pieces are appended as they arrive; on failure the partial body is discarded with the
  // response.
  handlers.on_data = [&](std::string_view piece) {
    response.body.append(piece);
    return true;
  };
  // A copy, so the default cap applies without changing the caller's request; a max_body the
  // caller set is kept.
  HttpRequest bounded = request;
  if (!bounded.max_body) bounded.max_body = kMaxAnswerBody;
  auto head = stream(bounded, handlers);
  if (!head) return std::unexpected(head.error());
  response.head = std::move(*head);
  return response;
}

}  // namespace orbel
