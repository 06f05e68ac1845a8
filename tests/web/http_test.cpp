// The HTTP session as downloads and uploads use it: pieces as they arrive,
// ranges, stopping, streamed request bodies, and how failures are told apart.

#include <gtest/gtest.h>

#include "fake_site.hpp"
#include "hostile_site.hpp"
#include "orbel/web/api.hpp"
#include "orbel/web/http.hpp"

using orbel::fake::FakeSite;
using orbel::fake::Reply;
using orbel::testing::closed_port;

namespace {

// Builds a session from the default options with cap replacing their timeout_cap; only the
// time-out test passes a cap, to check that it shortens a request's longer time-out.
std::shared_ptr<orbel::HttpSession> session(std::optional<std::chrono::milliseconds> cap = std::nullopt) {
  auto options = orbel::default_http_options();
  options.timeout_cap = cap;
  auto s = orbel::HttpSession::create(options);
  EXPECT_TRUE(s);
  return *s;
}

orbel::HttpRequest get(std::string url) {
  orbel::HttpRequest r;
  r.url = std::move(url);
  return r;
}

// Letter i is 'a' + (i*7) % 26, so the text repeats every 26 bytes: i=0 gives 'a', i=1 'h', i=4
// 'c' (28 % 26 = 2). A body read from an offset that is not a multiple of 26 away, such as 1000,
// fails the comparisons against substr.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

TEST(HttpSession, RangeRequestsAndPiecesAsTheyArrive) {
  FakeSite site;
  const std::string file = pattern(300000);
  // The header name is written lower-case here and looked up below in mixed case, so header() must
  // match names regardless of case.
  site.on("GET", "/files/a.bin", Reply::bytes(file).with_header("x-checksum-sha256", "ABC"));
  auto http = session();

  // Resuming from byte 1000 of 300000 leaves 299000 bytes, the length the head must report along
  // with status 206.
  auto resumed = get(site.origin() + "/files/a.bin");
  resumed.headers.push_back({"Range", "bytes=1000-"});
  std::string received;
  int heads = 0;
  orbel::HttpHandlers handlers;
  // on_head must run exactly once and before any piece reaches on_data, which is why received is
  // still empty inside it; returning true lets the transfer go on.
  handlers.on_head = [&](const orbel::HttpHead& head) {
    ++heads;
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.content_length(), 299000u);
    EXPECT_EQ(head.header("X-Checksum-SHA256"), "ABC");
    return true;
  };
  handlers.on_data = [&](std::string_view piece) {
    received.append(piece);
    return true;
  };
  auto head = http->stream(resumed, handlers);
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(heads, 1);
  EXPECT_TRUE(received == file.substr(1000)) << received.size();
  // The Range header the test added must reach the site unchanged.
  EXPECT_EQ(site.last()->header("range"), "bytes=1000-");

  auto past_end = get(site.origin() + "/files/a.bin");
  // Byte 300000 is one past the last index 299999, so the site answers 416; fetch still succeeds,
  // because a status the site sends is a reply, not an HttpError.
  past_end.headers.push_back({"Range", "bytes=300000-"});
  auto refused = http->fetch(past_end);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->head.status, 416);

  // A site that ignores ranges answers 200 with the whole file.
  site.on("GET", "/files/a.bin", Reply::text(200, file, "application/octet-stream"));
  // This request still carries its Range header, so a caller resuming a download must check for
  // 206 instead of assuming the body starts at byte 1000.
  auto whole = http->fetch(resumed);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->head.status, 200);
  EXPECT_TRUE(whole->body == file) << whole->body.size();
}

TEST(HttpSession, StoppingAndDroppedConnectionsAreToldApart) {
  FakeSite site;
  const std::string file = pattern(500000);
  site.on("GET", "/whole", Reply::bytes(file));
  // This reply sends 100000 of the 500000 bytes and then drops the connection.
  site.on("GET", "/cut", Reply::bytes(file).dropped_after(100000));
  auto http = session();

  std::size_t pieces = 0;
  orbel::HttpHandlers stop_at_first;
  // Returns false on the first piece (++pieces makes 1, and 1 < 1 is false), which is how a
  // handler asks the session to stop.
  stop_at_first.on_data = [&](std::string_view) { return ++pieces < 1; };
  auto stopped = http->stream(get(site.origin() + "/whole"), stop_at_first);
  ASSERT_FALSE(stopped);
  // A stop asked for by the handler is Aborted while the cut connection below is Transport; both
  // come after the head, so head_received alone cannot tell them apart.
  EXPECT_EQ(stopped.error().kind, orbel::HttpErrorKind::Aborted);
  EXPECT_TRUE(stopped.error().head_received);
  EXPECT_EQ(pieces, 1u);

  std::string received;
  orbel::HttpHandlers keep;
  keep.on_data = [&](std::string_view piece) {
    received.append(piece);
    return true;
  };
  auto cut = http->stream(get(site.origin() + "/cut"), keep);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, orbel::HttpErrorKind::Transport);
  EXPECT_TRUE(cut.error().head_received);
  // Every byte before the drop still reaches on_data, so a caller can keep those 100000 bytes and
  // resume from there.
  EXPECT_TRUE(received == file.substr(0, 100000)) << received.size();

  // The session is still good after both.
  auto again = http->fetch(get(site.origin() + "/whole"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->body == file) << again->body.size();
}

TEST(HttpSession, StreamedBodyGoesOutWithItsDeclaredLength) {
  FakeSite site;
  site.on("POST", "/upload", Reply::ok());
  auto http = session();

  // 262144 + 262144 + 90000 = 614400, the length declared in the body source below and the
  // Content-Length the site must see.
  const std::vector<std::string> chunks = {pattern(262144), pattern(262144), pattern(90000)};
  std::size_t next = 0;
  orbel::HttpRequest post;
  post.method = "POST";
  post.url = site.origin() + "/upload";
  post.headers.push_back({"Content-Type", "multipart/form-data; boundary=b"});
  // Hands out one chunk per call and an empty string once all three are used.
  post.body_source = orbel::HttpBodySource{614400, [&]() -> std::expected<std::string, std::string> {
                                             return next < chunks.size() ? chunks[next++] : std::string();
                                           }};
  auto answer = http->fetch(post);
  ASSERT_TRUE(answer) << answer.error().message;
  const auto sent = site.last();
  EXPECT_EQ(sent->header("content-length"), "614400");
  EXPECT_EQ(sent->header("content-type"), "multipart/form-data; boundary=b");
  // No Expect header goes out with the streamed body.
  EXPECT_FALSE(sent->header("expect"));
  EXPECT_TRUE(sent->body == chunks[0] + chunks[1] + chunks[2]) << sent->body.size();

  // The lambdas capture next by reference and the first upload left it at 3, so it is reset before
  // the source is used again.
  next = 0;
  post.body_source->next = [&]() -> std::expected<std::string, std::string> {
    if (next++ == 0) return chunks[0];
    // Failing after the first chunk: the session reports BodySource and keeps the source's own
    // text as the error message.
    return std::unexpected(std::string("read error: disk gone"));
  };
  auto failed = http->fetch(post);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, orbel::HttpErrorKind::BodySource);
  EXPECT_EQ(failed.error().message, "read error: disk gone");
}

TEST(HttpSession, RedirectsGzipAndTheClientsOwnHeaders) {
  FakeSite site;
  site.on("GET", "/old", Reply::text(302, "").with_header("Location", "/new").with_header("X-Old", "1"));
  std::string big = "[";
  // Makes 1 + 2000*7 + 6 = 14007 bytes; since the body must equal big, the site's JSON output must
  // match this compact text byte for byte.
  for (int i = 0; i < 2000; ++i) big += "\"item\",";
  big += "\"end\"]";
  site.on("GET", "/new", Reply::json(orbel::parse_json(big).value()));
  auto http = session();

  auto moved = http->fetch(get(site.origin() + "/old"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->head.status, 200);
  // The head is the one from /new; headers of the 302 along the way are not carried into it.
  EXPECT_FALSE(moved->head.header("x-old"));
  EXPECT_TRUE(moved->body == big) << moved->body.size();
  // The JSON came gzip-encoded and was decoded; its stated length is not the body's.
  EXPECT_EQ(moved->head.header("content-encoding"), "gzip");
  EXPECT_FALSE(moved->head.content_length());
  const auto sent = site.last();
  EXPECT_EQ(sent->path, "/new");
  // With no headers of its own, the request gets the session's default User-Agent and asks for
  // gzip.
  EXPECT_EQ(sent->header("user-agent"), "ZedivErarevov/0.8.3 (linux)");
  EXPECT_EQ(sent->header("accept-encoding"), "gzip");

  // A request that names its own encoding gets the body as sent.
  auto plain = get(site.origin() + "/new");
  plain.headers.push_back({"Accept-Encoding", "identity"});
  auto raw = http->fetch(plain);
  ASSERT_TRUE(raw);
  EXPECT_FALSE(raw->head.header("content-encoding"));
  // Nothing was decoded here, so the stated length holds and equals big's 14007 bytes.
  EXPECT_EQ(raw->head.content_length(), big.size());

  // One that takes no coding asks for none.
  auto bare = get(site.origin() + "/new");
  // accept_encoded = false leaves the Accept-Encoding header out altogether instead of sending
  // identity.
  bare.accept_encoded = false;
  auto as_sent = http->fetch(bare);
  ASSERT_TRUE(as_sent);
  EXPECT_FALSE(site.last()->header("accept-encoding"));
  EXPECT_FALSE(as_sent->head.header("content-encoding"));
  EXPECT_TRUE(as_sent->body == big) << as_sent->body.size();
}

// A request with a speed floor ends when the answer comes too slowly, not
// only when it stops: five bytes a second is not a download.
TEST(HttpSession, SpeedFloorEndsADripButNotASteadyTransfer) {
  FakeSite site;
  // 25 bytes at one byte per 200 ms: about 5 bytes a second, and 5 seconds to finish if nothing
  // ends it.
  site.on("GET", "/drip", Reply::bytes(std::string(25, 'd')).paced(1, std::chrono::milliseconds(200)));
  // 120000 bytes in 8192-byte pieces every 50 ms: 15 pieces, about 160 KB a second, far above the
  // 1024-byte floor.
  site.on("GET", "/steady", Reply::bytes(pattern(120'000)).paced(8192, std::chrono::milliseconds(50)));
  auto options = orbel::default_http_options();
  // Reached in seconds, with room for a loaded machine.
  options.speed_floor_override = orbel::SpeedFloor{1024, std::chrono::seconds(2)};
  auto http = orbel::HttpSession::create(options);
  ASSERT_TRUE(http);

  struct Case {
    const char* path;
    bool with_floor;
    bool ends_early;
  } cases[] = {
      {"/drip", true, true},
      {"/steady", true, false},
      {"/drip", false, false},  // no floor asked for: the override changes nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.with_floor ? " with a floor" : ""));
    auto request = get(site.origin() + c.path);
    // Left to its 60-second window, this floor would never be judged before the 5-second drip
    // ends; the session's 2-second override is what lets the first case end early.
    if (c.with_floor) request.speed_floor = orbel::SpeedFloor{1024, std::chrono::seconds(60)};
    auto answer = (*http)->fetch(request);
    if (c.ends_early) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().kind, orbel::HttpErrorKind::Timeout);
      // The site has already answered, so the floor ends a slow body, not a slow start.
      EXPECT_TRUE(answer.error().head_received);
      EXPECT_EQ(answer.error().message, "délai d'attente dépassé");
    } else {
      EXPECT_TRUE(answer) << answer.error().message;
    }
  }
}

TEST(HttpSession, FailuresToReachTheSite) {
  FakeSite site;
  site.on("GET", "/slow", Reply::ok().after(std::chrono::seconds(5)));

  // Nothing answers on this port, so the failure comes before any head: Connect, with
  // head_received false.
  auto refused = session()->fetch(get("http://127.0.0.1:" + std::to_string(closed_port()) + "/"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, orbel::HttpErrorKind::Connect);
  EXPECT_FALSE(refused.error().head_received);

  auto slow = get(site.origin() + "/slow");
  // The site waits 5 seconds before answering, so the 300 ms time-out fires first.
  slow.timeout = std::chrono::milliseconds(300);
  auto timed_out = session()->fetch(slow);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, orbel::HttpErrorKind::Timeout);

  // The session's cap shortens a longer request time-out.
  slow.timeout = std::chrono::seconds(40);
  auto capped = session(std::chrono::milliseconds(300))->fetch(slow);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind, orbel::HttpErrorKind::Timeout);
}

}  // namespace
