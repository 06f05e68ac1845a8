// store_covers through the dispatcher: test sites play the Steam store and
// the Epic store content service's two hosts, and every request they get is
// checked.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "fake_site.hpp"
#include "orbel/base/json.hpp"
#include "orbel/library/stores/covers/store_covers.hpp"
#include "orbel/library/stores/steam/cdn.hpp"
#include "orbel/web/http.hpp"
#include "test_app.hpp"

namespace orbel::testing {
namespace {

namespace fs = std::filesystem;
using fake::FakeSite;
using fake::Reply;
using fake::Request;

// Seconds in a day, used to backdate cache stamps.
constexpr std::int64_t kDay = 86'400;
constexpr std::string_view kSearch = "/api/storesearch/";
// The user agent the Epic requests must carry; Steam searches carry "Orbel-Launcher" instead.
constexpr std::string_view kBrowser =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 Safari/537.36";

// Unix seconds, the same unit the cache uses for its "t" stamps.
std::int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The cover URL expected for a Steam app id.
std::string cover(std::uint64_t id) { return steam_cover_url(std::to_string(id)); }

// A Steam search item. The id is Json, so a test can send a string id as well as a number.
Json item(std::string_view name, Json id) { return Json{{"id", std::move(id)}, {"name", name}, {"type", "app"}}; }

// The Epic path for a locale.
std::string fortnite_path(std::string_view locale) {
  // For example "ko" gives "/api/ko/content/products/fortnite".
  return "/api/" + std::string(locale) + "/content/products/fortnite";
}

// A product page whose home page holds the picture `levels` objects down.
Json product_page(int levels, std::string_view url = "https://cdn.example/fortnite.jpg") {
  // With levels 1, data holds the URL object itself. Each further level wraps it once more: levels
  // 3 gives data {"level2": {"level1": {"portraitBackgroundImageUrl": url}}}. With levels 0 the
  // home page has no data at all.
  Json inner = Json{{"portraitBackgroundImageUrl", url}};
  for (int i = 1; i < levels; ++i) inner = Json{{"level" + std::to_string(i), std::move(inner)}};
  Json home = Json{{"_slug", "home"}};
  if (levels > 0) home["data"] = std::move(inner);
  // The "about" page comes first and holds an https URL under another key, so a search that took
  // the wrong page or key would show.
  return Json{{"pages", Json::array({Json{{"_slug", "about"}, {"src", "https://cdn.example/about.jpg"}}, home})}};
}

// A loopback port that refuses connections: bound, never listening, and
// held for the test's length so that no other test's site can take it.
class RefusingPort {
 public:
  // Binding to a zero port lets the kernel pick a free loopback port; with no listen, connections
  // to it are refused. SOCK_CLOEXEC keeps the descriptor out of child processes such as convert.
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // getsockname reads back which port the kernel chose.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no loopback port");
    }
    // The port arrives in network byte order, hence ntohs.
    origin_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  }
  // The port stays taken until the object goes out of scope.
  ~RefusingPort() { ::close(fd_); }
  // No copies, since two copies would close the same descriptor twice.
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  const std::string& origin() const { return origin_; }

 private:
  int fd_;
  std::string origin_;
};

// Three fake sites take the place of Steam and the two Epic hosts through the test hook, and each
// site's observer appends "label path" to one shared list, so the tests can check the order of
// requests across hosts.
class Covers : public ::testing::Test {
 protected:
  FakeSite steam;
  FakeSite epic4;  // the IPv4-only host, tried first
  FakeSite epic;
  TestApp app;
  // Guards order, which all three observers append to.
  std::mutex order_mu;
  std::vector<std::string> order;  // "steam /path", "epic4 /path", "epic /path"

  Covers() {
    // The Epic hosts are tried in the listed order: epic4 first, then epic.
    covers::set_cover_origins_for_tests(covers::CoverOrigins{steam.origin(), {epic4.origin(), epic.origin()}});
    for (auto [site, label] : {std::pair{&steam, "steam"}, {&epic4, "epic4"}, {&epic, "epic"}}) {
      site->set_observer([this, label = std::string(label)](const Request& r) {
        std::lock_guard lock(order_mu);
        order.push_back(label + " " + r.path);
      });
    }
  }
  // Clears the hook so later tests use the real origins.
  ~Covers() override { covers::set_cover_origins_for_tests(std::nullopt); }

  // The Steam store answers each search term from `answers` (no item for
  // others).
  void steam_answers(std::map<std::string, Reply> answers) {
    steam.on("GET", kSearch, [answers = std::move(answers)](const Request& r) {
      const auto found = answers.find(r.query_value("term").value_or(""));
      // A term with no answer gets a 200 reply with an empty item list.
      return found != answers.end() ? found->second : Reply::json({{"items", Json::array()}, {"total", 0}});
    });
  }
  static Reply items(Json list, int status = 200) {
    const auto n = list.size();
    // total follows the list size; status lets a test send a JSON body with an error status.
    return Reply::json({{"items", std::move(list)}, {"total", n}}, status);
  }

  Json call(Json names, std::optional<std::string> lang = std::nullopt) {
    Json args{{"names", std::move(names)}};
    if (lang) args["lang"] = *lang;
    auto r = app.call("store_covers", std::move(args));
    // A rejected call is recorded as a failure, but an empty Json is returned so the test can go
    // on.
    EXPECT_TRUE(r) << rejection(r).dump();
    return r ? *r : Json();
  }

  fs::path cache_file() const { return app.data() / "store_covers.json"; }
  Json cache() const { return Json::parse(read_bytes(cache_file())); }
  void write_cache(const Json& value) const { write_bytes(cache_file(), value.dump(2)); }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    std::istringstream in(read_bytes(app.data() / "covers.log"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The log lines without their time stamps, which must be UTC "%Y-%m-%d %H:%M:%S".
  std::vector<std::string> log_messages() const {
    std::vector<std::string> out;
    // "YYYY-MM-DD HH:MM:SS" is 19 characters plus a space, hence substr(20) below.
    const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )");
    for (const auto& line : log_lines()) {
      EXPECT_TRUE(std::regex_search(line, stamp)) << line;
      out.push_back(line.substr(20));
    }
    return out;
  }
};

// Lowercased, trademark signs dropped, punctuation turned into single spaces, runs of spaces
// collapsed and the ends trimmed. A leading "the" is dropped only as a separate word with more
// after it, so "The" and "Theatre" keep it. Letters and numbers from other scripts and fullwidth
// forms are kept. A byte that is not valid UTF-8 becomes a separator.
TEST(CoverTitles, NormalizeTitle) {
  const std::pair<const char*, const char*> cases[] = {
      {"The Long Road® 2: Night Shift", "long road 2 night shift"},
      {"Sam's Café™ Deluxe", "sam s café deluxe"},
      {"  THE   Witcher  ", "witcher"},
      {"The", "the"},
      {"Theatre", "theatre"},
      {"!!! ***", ""},
      {"ΣΟΦΟΣ Ⅻ x² ٣", "σοφος ⅻ x² ٣"},  // Greek, letter, other and Arabic-Indic numbers
      {"Ｇａｍｅ・Ｏｎｅ", "ｇａｍｅ ｏｎｅ"},
      {"Fortnite", "fortnite"},
      {"a\xff"
       "b",
       "a b"},
  };
  for (const auto& [title, key] : cases) EXPECT_EQ(covers::normalize_title(title), key) << title;
}

TEST(CoverTitles, FindHttpsUrlSearchesKeysInOrderSixLevelsDown) {
  const Json doc = Json::parse(R"({"z": {"src": "https://z"}, "a": [{"src": "http://plain"}, {"src": "https://a"}]})");
  EXPECT_EQ(covers::find_https_url(doc, "src", 0), "https://a");
  EXPECT_EQ(covers::find_https_url(Json{{"src", "https:/"}}, "src", 0), std::nullopt);
  EXPECT_EQ(covers::find_https_url(Json{{"src", "https://"}}, "src", 0), "https://");
  EXPECT_EQ(covers::find_https_url(product_page(6), "portraitBackgroundImageUrl", 0), std::nullopt)
      << "the pages array and the page are two levels";
  EXPECT_EQ(covers::find_https_url(product_page(6)["pages"][1], "portraitBackgroundImageUrl", 0),
            "https://cdn.example/fortnite.jpg");
  EXPECT_EQ(covers::find_https_url(product_page(7)["pages"][1], "portraitBackgroundImageUrl", 0), std::nullopt);
}

// Known codes get their reason phrase; 418 and 599 get an empty string.
TEST(CoverTitles, StatusReasons) {
  EXPECT_EQ(covers::status_reason(404), "Not Found");
  EXPECT_EQ(covers::status_reason(503), "Service Unavailable");
  EXPECT_EQ(covers::status_reason(599), "");
  EXPECT_EQ(covers::status_reason(418), "");
}

// No names: an empty object, no request and no cache file.
TEST_F(Covers, NoNamesGiveNothingAndWriteNoFile) {
  EXPECT_EQ(call(Json::array()), Json::object());
  EXPECT_FALSE(fs::exists(cache_file()));
  EXPECT_EQ(steam.count(), 0u);
}

// "The Long Road" and "Long Road" share the key "long road", searched once with the first spelling
// given. "!!!" turns into an empty key and is never searched. The item whose own name gives the
// same key wins, so 111 beats 7 even though 7 is listed first.
TEST_F(Covers, TitlesShareOneEntryAndTheSearchIsEncodedByteByByte) {
  steam_answers({
      {"The Long Road", items({item("Long Road: The Prequel", 7), item("The Long Road®", 111)})},
      {"Sam's Café™ Deluxe", items({item("Sam's Café™ Deluxe", 222)})},
  });
  const Json got = call({"The Long Road", "Long Road", "!!!", "Sam's Café™ Deluxe", "The Long Road"});
  EXPECT_EQ(got, (Json{{"Long Road", cover(111)}, {"Sam's Café™ Deluxe", cover(222)}, {"The Long Road", cover(111)}}));
  // One search per key; the punctuation-only name costs none.
  const auto requests = steam.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Each UTF-8 byte is percent-encoded, the apostrophe too, and language and country are fixed to
  // French and FR.
  EXPECT_EQ(requests[0].target, "/api/storesearch/?term=The%20Long%20Road&l=french&cc=FR");
  EXPECT_EQ(requests[1].target, "/api/storesearch/?term=Sam%27s%20Caf%C3%A9%E2%84%A2%20Deluxe&l=french&cc=FR");
  EXPECT_EQ(requests[0].header("user-agent"), "Orbel-Launcher");
  // Written compact, keys in byte order.
  const Json written = cache();
  // The cache file is exactly the compact dump, keys in byte order.
  EXPECT_EQ(read_bytes(cache_file()), written.dump());
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written.begin().key(), "long road");
  EXPECT_EQ(written["long road"]["id"], 111);
  // Each new entry is stamped with the time of the search.
  EXPECT_LE(std::abs(written["sam s café deluxe"]["t"].get<std::int64_t>() - now_secs()), 5);
}

// At most 15 searches per call. Names 1 to 15 get fresh ids 101 to 115; names 16 to 20 keep their
// stale ids 916 to 920. The next call searches the five left, in the order the names were given.
TEST_F(Covers, FifteenSearchesACallTheRestFromTheCache) {
  std::map<std::string, Reply> answers;
  Json names = Json::array();
  Json old = Json::object();
  for (int i = 1; i <= 20; ++i) {
    const std::string name = "Game " + std::to_string(i);
    names.push_back(name);
    answers.emplace(name, items({item(name, 100 + i)}));
    // Every entry found 31 days ago: too old, but still a cover.
    old["game " + std::to_string(i)] = Json{{"id", 900 + i}, {"t", now_secs() - 31 * kDay}};
  }
  steam_answers(std::move(answers));
  write_cache(old);

  Json first = call(names);
  EXPECT_EQ(steam.count(), 15u);
  for (int i = 1; i <= 20; ++i) {
    EXPECT_EQ(first["Game " + std::to_string(i)], cover(i <= 15 ? 100 + i : 900 + i)) << i;
  }
  const Json second = call(names);
  EXPECT_EQ(steam.count(), 20u);
  EXPECT_EQ(second["Game 16"], cover(116));
  EXPECT_EQ(steam.requests().back().query_value("term"), "Game 20");
}

// Misses stay fresh for seven days and finds for thirty. "six days" is neither searched nor given;
// "eight days" and "old find" are searched again; "fresh find" comes from the cache; the negative
// id is not searched and gives no cover; a "t" that is not a number counts as stale and is
// searched.
TEST_F(Covers, MissesAreKeptSevenDaysAndFindsThirty) {
  steam_answers({{"Eight Days", items({item("Eight Days", 8)})}, {"Old Find", items({item("Old Find", 31)})}});
  write_cache(Json{
      {"six days", {{"id", nullptr}, {"t", now_secs() - 6 * kDay}}},
      {"eight days", {{"id", nullptr}, {"t", now_secs() - 8 * kDay}}},
      {"fresh find", {{"id", 29}, {"t", now_secs() - 29 * kDay}}},
      {"old find", {{"id", 5}, {"t", now_secs() - 31 * kDay}}},
      {"negative", {{"id", -4}, {"t", now_secs() - 6 * kDay}}},
      {"timeless", {{"id", nullptr}, {"t", "yesterday"}}},
  });
  const Json got = call({"Six Days", "Eight Days", "Fresh Find", "Old Find", "Negative", "Timeless"});
  EXPECT_EQ(got, (Json{{"Eight Days", cover(8)}, {"Fresh Find", cover(29)}, {"Old Find", cover(31)}}));
  std::vector<std::string> searched;
  for (const auto& r : steam.requests()) searched.push_back(*r.query_value("term"));
  EXPECT_EQ(searched, (std::vector<std::string>{"Eight Days", "Old Find", "Timeless"}));
}

// A 500 reply with a JSON body is still read. An HTML body leaves no entry, so the name stays
// unsearched. A string id is stored as a miss with a null id.
TEST_F(Covers, AnErrorStatusIsReadButABodyThatIsNoJsonLeavesNoEntry) {
  steam_answers({
      {"Five Hundred", items({item("Five Hundred", 500)}, 500)},
      {"Html", Reply::text(200, "<html>busy</html>")},
      {"No Id", items({item("No Id", "12")})},
  });
  const Json got = call({"Html", "Five Hundred", "No Id"});
  EXPECT_EQ(got, (Json{{"Five Hundred", cover(500)}}));
  const Json written = cache();
  EXPECT_FALSE(written.contains("html"));
  EXPECT_EQ(written["five hundred"]["id"], 500);
  EXPECT_TRUE(written["no id"]["id"].is_null());
}

// With names A, B and C: A is answered from the cache, B's search is refused and the loop stops
// there, so C is not given even though its entry is fresh. The file is still rewritten, now
// compact, with the same entries.
TEST_F(Covers, ARefusedConnectionEndsTheLoopAndTheFileIsStillRewritten) {
  const RefusingPort refusing;
  const std::string closed = refusing.origin();
  covers::set_cover_origins_for_tests(covers::CoverOrigins{closed, {epic4.origin(), epic.origin()}});
  const std::int64_t t = now_secs() - kDay;
  const Json entries{{"a", {{"id", 1}, {"t", t}}}, {"c", {{"id", 3}, {"t", t}}}};
  write_cache(entries);
  EXPECT_EQ(call({"A", "B", "C"}), (Json{{"A", cover(1)}}));
  EXPECT_EQ(read_bytes(cache_file()), dump_compact(entries));
}

// "kr" asks for locale "ko", then "en-US"; each locale goes to epic4 and then to epic, and each of
// the four failures is logged. 599 has no reason phrase, so it is logged as unknown. A home page
// with no picture gets its own message. With no cover found and no Steam search, no cache file is
// written.
TEST_F(Covers, FortniteAsksTheLocaleThenEnglishOnTheIpv4HostFirstAndLogsEachFailure) {
  epic4.on("GET", fortnite_path("ko"), Reply::json({{"error", "gone"}}, 404));
  epic.on("GET", fortnite_path("ko"), Reply::text(599, "odd"));
  epic4.on("GET", fortnite_path("en-US"), Reply::text(200, "<html>not json</html>"));
  epic.on("GET", fortnite_path("en-US"), Reply::json(product_page(0)));
  EXPECT_EQ(call({"Fortnite"}, "kr"), Json::object());
  EXPECT_EQ(order, (std::vector<std::string>{"epic4 " + fortnite_path("ko"), "epic " + fortnite_path("ko"),
                                             "epic4 " + fortnite_path("en-US"), "epic " + fortnite_path("en-US")}));
  for (const auto& r : epic4.requests()) {
    // Epic requests carry a browser user agent and ask for JSON.
    EXPECT_EQ(r.header("user-agent"), kBrowser);
    EXPECT_EQ(r.header("accept"), "application/json");
  }
  // The log carries the JSON parser's own error text.
  const std::string json_error = parse_json("<html>not json</html>").error().message;
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{
                "Jaquette Fortnite : " + epic4.origin() + fortnite_path("ko") + " → HTTP 404 Not Found",
                "Jaquette Fortnite : " + epic.origin() + fortnite_path("ko") + " → HTTP 599 <unknown status code>",
                "Jaquette Fortnite : " + epic4.origin() + fortnite_path("en-US") + " → " + json_error,
                "Jaquette Fortnite : " + epic.origin() + fortnite_path("en-US") + " → pas d'image « home »",
            }));
  // Nothing found and nothing searched: no file.
  EXPECT_FALSE(fs::exists(cache_file()));
}

// Epic has one host here, and it refuses the connection. The log line must match the HTTP client's
// own error text, with the elapsed milliseconds masked on both sides.
TEST_F(Covers, ARefusedFortniteRequestIsLoggedWithTheClientsText) {
  const RefusingPort refusing;
  const std::string closed = refusing.origin();
  covers::set_cover_origins_for_tests(covers::CoverOrigins{steam.origin(), {closed}});
  EXPECT_EQ(call({"Fortnite"}, "en"), Json::object());
  // The same request made by hand gives the client's own text.
  auto http = HttpSession::create({});
  ASSERT_TRUE(http);
  HttpRequest request;
  request.url = closed + fortnite_path("en-US");
  const auto failed = (*http)->fetch(request);
  ASSERT_FALSE(failed);
  // The client's text carries the milliseconds the attempt took.
  const std::regex elapsed(R"(after \d+ ms)");
  std::vector<std::string> logged = log_messages();
  for (auto& line : logged) line = std::regex_replace(line, elapsed, "after N ms");
  EXPECT_EQ(logged, (std::vector<std::string>{"Jaquette Fortnite : " + request.url + " → " +
                                              std::regex_replace(failed.error().message, elapsed, "after N ms")}));
}

// "en" is asked only as "en-US", once per host, so a failing call makes two requests. Once epic4
// answers, epic is not asked. A cover up to six hours old is served with no request. At seven
// hours both hosts are asked; if both fail, the older cover is still given. Entries are keyed
// "fortnite:" plus the language.
TEST_F(Covers, FortnitesCoverIsCachedSixHoursAndAnOlderOneOutlivesFailures) {
  // Seven levels down is too deep; English is asked only once per host.
  epic4.on("GET", fortnite_path("en-US"), Reply::json(product_page(7)));
  epic.on("GET", fortnite_path("en-US"), Reply::json(product_page(7)));
  EXPECT_EQ(call({"Fortnite"}, "en"), Json::object());
  EXPECT_EQ(order.size(), 2u);

  epic4.on("GET", fortnite_path("en-US"), Reply::json(product_page(6)));
  EXPECT_EQ(call({"Fortnite"}, "en"), (Json{{"Fortnite", "https://cdn.example/fortnite.jpg"}}));
  EXPECT_EQ(order.size(), 3u);
  EXPECT_EQ(cache()["fortnite:en"]["url"], "https://cdn.example/fortnite.jpg");

  // Fresh: no request.
  EXPECT_EQ(call({"Fortnite"}, "en"), (Json{{"Fortnite", "https://cdn.example/fortnite.jpg"}}));
  EXPECT_EQ(order.size(), 3u);

  // Seven hours old, and every attempt fails: the old cover is still given.
  write_cache(Json{{"fortnite:en", {{"t", now_secs() - 7 * 3600}, {"url", "https://cdn.example/old.jpg"}}}});
  epic4.on("GET", fortnite_path("en-US"), Reply::text(503, "down"));
  epic.on("GET", fortnite_path("en-US"), Reply::text(503, "down"));
  EXPECT_EQ(call({"Fortnite"}, "en"), (Json{{"Fortnite", "https://cdn.example/old.jpg"}}));
  EXPECT_EQ(order.size(), 5u);
  // The default language is French.
  epic4.on("GET", fortnite_path("fr"), Reply::json(product_page(1, "https://cdn.example/fr.jpg")));
  // With no language given, French is asked at "fr" and cached under "fortnite:fr".
  EXPECT_EQ(call({"Fortnite"}), (Json{{"Fortnite", "https://cdn.example/fr.jpg"}}));
  EXPECT_EQ(cache()["fortnite:fr"]["url"], "https://cdn.example/fr.jpg");
}

}  // namespace
}  // namespace orbel::testing
