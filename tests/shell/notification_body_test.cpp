/*
 * Checks that notification_body escapes a body only when the server's capability list holds
 * "body-markup" exactly, and otherwise sends it as given.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orbel/shell/notification_body.hpp"

namespace {

using orbel::shell::notification_body;

TEST(NotificationBody, EscapedOnlyForAServerThatReadsMarkup) {
  const std::vector<std::string> markup{"actions", "body", "body-hyperlinks", "body-markup", "persistence"};
  const std::vector<std::string> plain{"actions", "body", "body-hyperlinks"};
  // A name that only begins like the capability is another capability.
  const std::vector<std::string> lookalike{"body", "body-markup-x", "x-body-markup"};
  const std::vector<std::string> none;
  struct Case {
    const char* name;
    const std::vector<std::string>* caps;
    std::string body;
    std::string sent;
  };
  const Case cases[] = {
      {"link, markup server", &markup, R"(<a href="https://evil.example">gagné</a>)",
       "&lt;a href=&quot;https://evil.example&quot;&gt;gagné&lt;/a&gt;"},
      {"picture, markup server", &markup, R"(<img src='https://evil.example/p.png'>)",
       "&lt;img src=&apos;https://evil.example/p.png&apos;&gt;"},
      {"ampersand, markup server", &markup, "Tom & Jerry &amp; co", "Tom &amp; Jerry &amp;amp; co"},
      {"less-than, markup server", &markup, "3 < 4", "3 &lt; 4"},
      {"plain text, markup server", &markup, "Nadia a publié Neon Drift", "Nadia a publié Neon Drift"},
      {"empty, markup server", &markup, "", ""},
      {"link, plain server", &plain, R"(<a href="https://evil.example">x</a>)",
       R"(<a href="https://evil.example">x</a>)"},
      {"ampersand, plain server", &plain, "Tom & Jerry", "Tom & Jerry"},
      {"lookalike capability", &lookalike, "3 < 4 & 5", "3 < 4 & 5"},
      {"no capability at all", &none, "<b>x</b>", "<b>x</b>"},
  };
  // With markup on, &, <, >, double quote and single quote each become an entity, an existing
  // "&amp;" is escaped again, and non-ASCII text passes unchanged. With markup off, links and tags
  // go out as written.
  for (const auto& c : cases) {
    EXPECT_EQ(notification_body(c.body, *c.caps), c.sent) << c.name;
  }
}

}  // namespace
