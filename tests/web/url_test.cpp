/*
 * Checks how addresses are normalized before they go out, the way a browser reads them.
 * parse_http_url either refuses an address or gives back its canonical text; request_address
 * appends form-encoded pairs after any existing query; api_url joins a client base with a route;
 * utf8_lossy replaces invalid byte sequences. The escape and backslash cases show why the route
 * checks refuse such input.
 */
#include <gtest/gtest.h>

#include "orbel/web/api.hpp"
#include "orbel/web/url.hpp"

namespace {

TEST(Url, ReadAsABrowserDoes) {
  struct Case {
    const char* input;
    const char* sent;  // the address as it goes out; nullptr: refused
  };
  // Whitespace is trimmed, scheme and host lower-cased, default ports dropped, dot segments
  // resolved, the fragment dropped and unsafe bytes escaped, while escapes already present, even
  // an invalid %zz, are kept.
  const Case cases[] = {
      {"http://127.0.0.1:8080/api/launcher/v1/me", "http://127.0.0.1:8080/api/launcher/v1/me"},
      {"  HTTP://Example.COM:80/a/./b/../c  ", "http://example.com/a/c"},
      {"https://h:443/x", "https://h/x"},
      {"http://h/a b/é/\"q\"?x y'é#frag", "http://h/a%20b/%C3%A9/%22q%22?x%20y%27%C3%A9"},
      {"http://h/keep%41/%zz?a%20b", "http://h/keep%41/%zz?a%20b"},
      {"http://h", "http://h/"},
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://user:pa ss@h/", "http://user:pa%20ss@h/"},
      // Why routes must not hold escapes, backslashes or controls: each of
      // these leaves the folder it seems to name.
      {"http://h/studio/%2e%2e/auth/logout", "http://h/auth/logout"},
      {"http://h/studio/.%2E/me", "http://h/me"},
      {"http://h/studio\\..\\me", "http://h/me"},
      {"http://h/studio/.\t./me", "http://h/me"},
      {"http://h/studio/..", "http://h/"},
      {"/me", nullptr},
      {"me", nullptr},
      {"ftp://h/x", nullptr},
      {"javascript:alert(1)", nullptr},
      {"http://", nullptr},
      {"http://h:99999/", nullptr},
      {"http://h:8x/", nullptr},
      {"http://a b/", nullptr},
      {"http://1.2.3.256/", nullptr},
  };
  for (const auto& c : cases) {
    auto url = orbel::parse_http_url(c.input);
    if (c.sent == nullptr) {
      EXPECT_FALSE(url) << c.input << " gave " << (url ? url->text() : "");
    } else {
      ASSERT_TRUE(url) << c.input << ": " << url.error();
      EXPECT_EQ(url->text(), c.sent) << c.input;
    }
  }
}

TEST(Url, QueryPairsAreFormEncodedAfterTheQueryThere) {
  // Space becomes +, the characters *-._ stay as they are, and ~ and + are escaped.
  EXPECT_EQ(orbel::form_urlencode("a b&c=d/é*-._~+"), "a+b%26c%3Dd%2F%C3%A9*-._%7E%2B");
  struct Case {
    const char* address;
    orbel::QueryPairs pairs;
    const char* sent;
  };
  // Pairs follow any existing query after &, an empty ? leaves no stray &, and the fragment is
  // dropped.
  const Case cases[] = {
      {"http://h/users/follow?name=a", {{"lang", "fr"}}, "http://h/users/follow?name=a&lang=fr"},
      {"http://h/me", {{"lang", ""}}, "http://h/me?lang="},
      {"http://h/me?", {{"lang", "en"}}, "http://h/me?lang=en"},
      {"http://h/p#x", {{"page", "2"}, {"lang", "de"}}, "http://h/p?page=2&lang=de"},
      {"http://h/p", {{"q", "ça & là"}, {"lang", "fr"}}, "http://h/p?q=%C3%A7a+%26+l%C3%A0&lang=fr"},
  };
  for (const auto& c : cases) {
    auto sent = orbel::request_address(c.address, c.pairs);
    ASSERT_TRUE(sent) << c.address;
    EXPECT_EQ(*sent, c.sent);
  }
}

TEST(Url, ApiUrlDropsTheRoutesLeadingSlashesOnly) {
  orbel::ApiClient client;
  client.base = "http://h/api/launcher/v1/";
  // Only the route's leading slashes are stripped, however many; a slash inside the query stays.
  for (const char* route : {"me", "/me", "//me"})
    EXPECT_EQ(orbel::api_url(client, route), "http://h/api/launcher/v1/me");
  EXPECT_EQ(orbel::api_url(client, "users/follow?name=a/"), "http://h/api/launcher/v1/users/follow?name=a/");
}

TEST(Utf8Lossy, InvalidSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(orbel::utf8_lossy("a\xC3\xA9z"), "a\xC3\xA9z");
  EXPECT_EQ(orbel::utf8_lossy("a\xFFz"), "a\xEF\xBF\xBDz");
  // A truncated three-byte sequence is replaced once, not byte by byte.
  EXPECT_EQ(orbel::utf8_lossy("\xE2\x82z"), "\xEF\xBF\xBDz");
  // Here each of the three bytes gets its own replacement, unlike the truncated sequence above.
  EXPECT_EQ(orbel::utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(orbel::utf8_lossy("\xF0\x9F\x98"), "\xEF\xBF\xBD");
}

}  // namespace
