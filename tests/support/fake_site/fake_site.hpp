#pragma once
// The test web site: a small HTTP server on 127.0.0.1 (a free port) that
// speaks the web API's envelope. Each test scripts the routes it needs,
// then reads back every request the site received.
//
//   orbel::fake::FakeSite site;
//   site.on("POST", "auth/login", Reply::ok({{"token", "t1"}}));
//   site.on("GET", "/files/a.zip", Reply::bytes(archive));      // ranges on
//   site.on("GET", "me", [](const Request& r) { return ...; });
//   ... site.api_base() ...
//   EXPECT_EQ(site.last()->header("authorization"), "Bearer t1");
//
// A route without a leading "/" lies under the API prefix "/api/launcher/v1/";
// one with a leading "/" is a path of the site. Routes match the path exactly
// (the query is not part of it); a later `on` for the same method and route
// replaces the earlier one. Requests to an unscripted route get 404 with the
// envelope {"ok":false,"error":{"code":"not_found",...}}.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "orbel/base/json.hpp"

namespace orbel::fake {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart/form-data body, read the way a server reads it.
struct FormPart {
  std::string name;                     // "name*=utf-8''…" percent-decoded
  bool extended_name = false;           // it came as name*=
  std::optional<std::string> filename;  // backslash escapes undone
  Headers headers;                      // the part's own, names lower-case
  std::string content;

  std::optional<std::string> header(std::string_view name) const;
};

// One request as the site received it.
struct Request {
  std::string method;
  std::string target;  // the request line's target: path and query, escapes kept
  std::string path;    // the target before "?", escapes kept
  std::string query;   // the target after "?", escapes kept; empty when none
  Headers headers;     // names lower-case
  std::string body;    // raw bytes

  std::optional<std::string> header(std::string_view name) const;
  // The query pairs form-decoded, in their order.
  std::vector<std::pair<std::string, std::string>> query_pairs() const;
  std::optional<std::string> query_value(std::string_view name) const;
  // The body read as JSON; null when it is not JSON.
  Json json() const;
  // The bearer token of the Authorization header, if any.
  std::optional<std::string> bearer() const;
  // The boundary of a multipart/form-data Content-Type; none for others.
  std::optional<std::string> boundary() const;
  // The multipart/form-data body taken apart, or why it is malformed.
  std::expected<std::vector<FormPart>, std::string> form() const;
};

// What the site answers.
struct Reply {
  int status = 200;
  Headers headers;
  std::string body;
  std::string content_type = "application/json";
  // Wait this long before answering (ends early when the site stops).
  std::chrono::milliseconds delay{0};
  // Send the head (stating the whole body's length) and only this many body
  // bytes, then close the connection.
  std::optional<std::size_t> drop_after;
  // Honour "Range: bytes=N-" / "bytes=N-M": 206 with Content-Range, or 416
  // when N is past the end. Off: a Range header is ignored (200, whole body).
  bool ranges = false;
  // Send only this many body bytes, then stay silent with the connection
  // open until `stall_for` has passed (or the site stops), then close.
  std::optional<std::size_t> stall_after;
  std::chrono::milliseconds stall_for{60000};
  // Send the body in pieces of `pace_bytes`, waiting `pace_gap` before each.
  std::size_t pace_bytes = 0;
  std::chrono::milliseconds pace_gap{0};
  // Serve this file's bytes in place of `body` (read as they are sent, so a
  // large file is never held in memory).
  std::optional<std::string> file;
  // Send the body chunked, stating no length.
  bool chunked = false;

  static Reply json(const Json& value, int status = 200);
  // {"ok":true,"data":data} (and "meta" when given).
  static Reply ok(const Json& data = nullptr, std::optional<Json> meta = std::nullopt);
  // {"ok":false,"error":{"code":...,"message":...}}.
  static Reply error(int status, std::string_view code, std::string_view message);
  static Reply text(int status, std::string body, std::string content_type = "text/html; charset=utf-8");
  // A file: application/octet-stream, ranges honoured.
  static Reply bytes(std::string body);
  // The same for the contents of a file.
  static Reply file_bytes(std::string path);

  Reply& with_header(std::string name, std::string value);
  Reply& after(std::chrono::milliseconds wait);
  Reply& dropped_after(std::size_t bytes);
  Reply& stalled_after(std::size_t bytes, std::chrono::milliseconds hold = std::chrono::milliseconds(60000));
  Reply& paced(std::size_t bytes, std::chrono::milliseconds gap);
};

using Handler = std::function<Reply(const Request&)>;

class FakeSite {
 public:
  static constexpr std::string_view kApiPrefix = "/api/launcher/v1/";

  // Listens on 127.0.0.1; port 0 takes a free one. Throws when it cannot.
  explicit FakeSite(int port = 0);
  ~FakeSite();
  FakeSite(const FakeSite&) = delete;
  FakeSite& operator=(const FakeSite&) = delete;

  int port() const { return port_; }
  std::string origin() const;    // "http://127.0.0.1:PORT"
  std::string api_base() const;  // origin + "/api/launcher/v1/"
  // The site path of a route ("me" -> "/api/launcher/v1/me").
  static std::string path_of(std::string_view route);

  void on(std::string_view method, std::string_view route, Handler handler);
  void on(std::string_view method, std::string_view route, Reply reply);
  // Each request takes the next reply; the last one then repeats.
  void on_sequence(std::string_view method, std::string_view route, std::vector<Reply> replies);
  // Answers as soon as the request's head has arrived, before reading its
  // body (as a server refusing a too large upload does); the recorded
  // request has an empty body.
  void on_head(std::string_view method, std::string_view route, Reply reply);
  // Answers every request that no route above matches, in place of the 404
  // (a site whose paths carry names, such as "packs/{code}/items").
  void otherwise(Handler handler);

  std::vector<Request> requests() const;
  std::vector<Request> requests_to(std::string_view method, std::string_view route) const;
  std::optional<Request> last() const;
  std::size_t count() const;
  void clear_requests();

  // Called with every request as it arrives (the program's request log).
  void set_observer(std::function<void(const Request&)> observer);

  // Stops answering; pending delays end at once. The destructor calls it.
  void stop();

 private:
  struct Impl;
  Reply answer(const Request& request);
  bool wait_delay(std::chrono::milliseconds delay);

  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::map<std::pair<std::string, std::string>, Reply> early_;
  Handler otherwise_;
  std::vector<Request> requests_;
  std::function<void(const Request&)> observer_;
  std::thread thread_;
};

struct DemoOptions {
  // Every archive download is sent in pieces so that it lasts about this
  // long (0: at once), so that a queue can be seen at work.
  std::chrono::milliseconds download_time{0};
};

// The demonstration site that `orbel-fake-site` serves, a whole site that
// keeps what it is sent in memory (demo_site.hpp says what it holds):
// accounts (any e-mail address with the password "pw"; device sign-in
// approved by opening its verify_url), the catalogue of catalogue.hpp and
// more, members, packs, notifications, reviews, the studio and moderation.
// The archives are read from `catalogue` (throws std::runtime_error when
// they are not there).
void install_demo_site(FakeSite& site, const std::filesystem::path& catalogue, const DemoOptions& options = {});

}  // namespace orbel::fake
