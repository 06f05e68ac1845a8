/*
 * Drives deep-link handling through an App whose event sink and window control are one Recorder,
 * which logs delivered events and counts window restores. The tests cover when a text counts as a
 * link, how a new link replaces the pending one under its mutex, and how the take_pending_link
 * command hands it out once. They also cover how the listener picks a URL out of a JSON array, how
 * normalize_url rewrites or refuses input, how the plugin reads a start's arguments, and how a
 * second start reaches the page. The last test writes the scheme registration into a registry file
 * and reads it back.
 */
#include <gtest/gtest.h>

#include "orbel/core/deep_link.hpp"
#include "orbel/core/dispatcher.hpp"

namespace {

// Acts as both sink and window control, so each test can check what reached the page and how often
// the window came forward.
struct Recorder final : orbel::EventSink, orbel::WindowControl {
  std::vector<std::pair<std::string, std::string>> events;
  int restored = 0;
  void deliver(std::string_view name, const std::string& payload) override {
    events.emplace_back(std::string(name), payload);
  }
  void restore_show_focus() override { ++restored; }
};

struct Fixture : ::testing::Test {
  orbel::AppState state;
  orbel::Runtime runtime;
  Recorder rec;
  // Declared after state, runtime and rec, so the pointers it takes point at members that are
  // already built; moving this field up would hand it unconstructed objects.
  orbel::App app{&state, &runtime, &rec, &rec};

  std::optional<std::string> pending() {
    // Reads under the same mutex the handlers lock, so each check sees a complete value.
    std::lock_guard g(state.pending_link.mu);
    return state.pending_link.value;
  }
  orbel::Json take() {
    orbel::Dispatcher dispatcher(app);
    std::optional<orbel::Outcome> out;
    // The check right after invoke relies on the callback having run before invoke returns; if it
    // has not, out is still empty.
    dispatcher.invoke("take_pending_link", orbel::Json::object(), [&](orbel::Outcome o) { out = std::move(o); });
    EXPECT_TRUE(out && *out);
    // The success value must hold a Json, which is either the link string or null.
    return std::get<orbel::Json>(**out);
  }
};

using DeepLink = Fixture;

TEST_F(DeepLink, OnlyTheExactPrefixIsALink) {
  struct Case {
    const char* text;
    bool link;
  } cases[] = {
      {"zediverarevov://project/abcd", true}, {"zediverarevov://", true},   {"zediverarevov:/x", false},
      {"ZEDIVERAREVOV://x", false},           {"zediverarevov:", false},    {"", false},
      {" zediverarevov://x", false},          {"orbellauncher://x", false},
  };
  // Each case starts from a pending "earlier" and a clean recorder. Only the exact lowercase
  // "<scheme>://" prefix counts: there is no case folding and no trimming, and ":" or ":/" alone
  // is not enough. A refused text must leave the link, the events and the restore count untouched.
  for (const auto& c : cases) {
    rec.events.clear();
    rec.restored = 0;
    {
      std::lock_guard g(state.pending_link.mu);
      state.pending_link.value = "earlier";
    }
    orbel::handle_deep_link(app, c.text);
    if (c.link) {
      EXPECT_EQ(pending(), c.text);
      ASSERT_EQ(rec.events.size(), 1u) << c.text;
      EXPECT_EQ(rec.events[0].first, "orbel://link");
      // The event payload is the link encoded as a compact JSON string.
      EXPECT_EQ(rec.events[0].second, orbel::dump_compact(orbel::Json(c.text)));
      EXPECT_EQ(rec.restored, 1);
    } else {
      EXPECT_EQ(pending(), "earlier") << c.text;
      EXPECT_TRUE(rec.events.empty()) << c.text;
      EXPECT_EQ(rec.restored, 0) << c.text;
    }
  }
}

TEST_F(DeepLink, TakePendingLinkLeavesNoneBehind) {
  EXPECT_TRUE(take().is_null());
  orbel::handle_deep_link(app, "zediverarevov://a");
  orbel::handle_deep_link(app, "zediverarevov://b");  // the newer one wins
  EXPECT_EQ(take(), "zediverarevov://b");
  // Taking clears the pending link, so the next take finds null.
  EXPECT_TRUE(take().is_null());
}

TEST_F(DeepLink, ListenerTakesTheFirstUrlOfAnArray) {
  struct Case {
    const char* payload;
    const char* handled;  // null: ignored
  } cases[] = {
      {R"(["zediverarevov://project/abcd"])", "zediverarevov://project/abcd"},
      {" \n[\"zediverarevov://x\", \"zediverarevov://y\"]\t", "zediverarevov://x"},
      {R"(["zediverarevov://a b"])", "zediverarevov://a%20b"},
      {R"(["not a url", "zediverarevov://x"])", nullptr},
      {R"(["zediverarevov://x", 3])", nullptr},
      {R"([])", nullptr},
      {R"("zediverarevov://x")", nullptr},
      {R"({"url": "zediverarevov://x"})", nullptr},
      {"[", nullptr},
      {R"(["https://example.org/"])", nullptr},  // a URL, but not a link
  };
  // The payload must be a JSON array whose first element normalizes to a link, and outer
  // whitespace is allowed. A space inside the URL comes back as %20. If any element is not a
  // string or its first URL is not a link, the whole payload is dropped, even when another element
  // would be a link.
  for (const auto& c : cases) {
    rec.events.clear();
    {
      std::lock_guard g(state.pending_link.mu);
      state.pending_link.value.reset();
    }
    orbel::deep_link_listener(app, c.payload);
    if (c.handled) {
      EXPECT_EQ(pending(), c.handled) << c.payload;
      EXPECT_EQ(rec.events.size(), 1u) << c.payload;
    } else {
      EXPECT_FALSE(pending().has_value()) << c.payload;
      EXPECT_TRUE(rec.events.empty()) << c.payload;
    }
  }
}

TEST(Url, NormalFormAndRefusals) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"zediverarevov://project/abcd", "zediverarevov://project/abcd"},
      {"ZediverAREVOV://Project/X", "zediverarevov://Project/X"},
      {"  zediverarevov://x \n", "zediverarevov://x"},
      {"zediverarevov://a\tb", "zediverarevov://ab"},
      {"zediverarevov://caf\xc3\xa9", "zediverarevov://caf%C3%A9"},
      {"mailto:a@b", "mailto:a@b"},
      {"1abc://x", nullptr},
      {"://x", nullptr},
      {"no scheme here", nullptr},
      {"a_b://x", nullptr},
      {"", nullptr},
  };
  // Only the scheme is lowercased; the path keeps its case. Outer whitespace is trimmed, an inner
  // tab is dropped, and UTF-8 bytes are percent-encoded in uppercase hex, so bytes C3 A9 become
  // %C3%A9. A scheme must start with a letter and may not contain "_".
  for (const auto& c : cases) {
    auto got = orbel::normalize_url(c.in);
    if (c.out) {
      EXPECT_EQ(got, c.out) << c.in;
    } else {
      EXPECT_FALSE(got.has_value()) << c.in;
    }
  }
}

TEST_F(DeepLink, PluginTakesOneLinkArgumentOnly) {
  // Built for one scheme. take_arguments accepts only the program path followed by a single link
  // of that scheme, and the three refusals leave current() empty.
  orbel::DeepLinkPlugin plugin({"zediverarevov"});
  EXPECT_FALSE(plugin.take_arguments({"/bin/orbel"}, false));
  EXPECT_FALSE(plugin.take_arguments({"/bin/orbel", "--autostart", "zediverarevov://x"}, false));
  EXPECT_FALSE(plugin.take_arguments({"/bin/orbel", "https://example.org/"}, false));
  EXPECT_FALSE(plugin.current().has_value());
  EXPECT_TRUE(plugin.take_arguments({"/bin/orbel", "zediverarevov://project/abcd"}, false));
  EXPECT_EQ(plugin.current(), std::vector<std::string>{"zediverarevov://project/abcd"});
}

TEST_F(DeepLink, SecondStartDeliversALinkOnce) {
  orbel::DeepLinkPlugin plugin({"zediverarevov"});
  // Links the plugin emits go through the same deep_link_listener that the other tests call
  // directly.
  plugin.listen([&](std::string_view payload) { orbel::deep_link_listener(app, payload); });
  struct Case {
    std::vector<std::string> args;
    const char* link;  // null: no event
  } cases[] = {
      {{"/bin/orbel", "zediverarevov://project/abcd"}, "zediverarevov://project/abcd"},
      {{"/bin/orbel", "--autostart", "zediverarevov://x", "zediverarevov://y"}, "zediverarevov://x"},
      {{"/bin/orbel", "zediverarevov://a b"}, "zediverarevov://a%20b"},
      {{"/bin/orbel"}, nullptr},
      {{"/bin/orbel", "--autostart"}, nullptr},
  };
  // Every second start brings the window forward, possibly more than once, hence the >= 1. With
  // several links the first wins, and a flag before it is skipped. A start without a link keeps
  // the pending "before".
  for (const auto& c : cases) {
    rec.events.clear();
    rec.restored = 0;
    {
      std::lock_guard g(state.pending_link.mu);
      state.pending_link.value = "before";
    }
    orbel::single_instance_callback(app, plugin, c.args, "/tmp");
    EXPECT_GE(rec.restored, 1);
    if (c.link) {
      ASSERT_EQ(rec.events.size(), 1u) << c.args.back();
      EXPECT_EQ(rec.events[0].second, orbel::dump_compact(orbel::Json(c.link)));
      EXPECT_EQ(pending(), c.link);
    } else {
      EXPECT_TRUE(rec.events.empty());
      EXPECT_EQ(pending(), "before");
    }
  }
}

}  // namespace

#include "orbel/platform/registry.hpp"
#include "test_support.hpp"

namespace {

TEST(SchemeRegistration, WritesTheUserKeysAndReportsARefusal) {
  using orbel::platform::Hive;
  shelltest::TempDir dir;
  const auto file = dir.path / "registry.reg";
  // The file registry is installed globally, so set_registry(nullptr) at the end keeps it from
  // leaking into other tests.
  orbel::platform::set_registry(orbel::platform::make_reg_file_registry(file));
  ASSERT_TRUE(orbel::register_deep_link_schemes({"zediverarevov"}, "/opt/orbel launcher/orbel-launcher").has_value());
  auto& reg = orbel::platform::registry();
  auto text = [&](const char* key, const char* name) {
    auto v = reg.value(Hive::CurrentUser, key, name);
    return v ? v->text().value_or("<not text>") : std::string("<missing>");
  };
  // Key names match without regard to letter case, as the lowercase and uppercase lookups show; a
  // key's default value has the empty name.
  EXPECT_EQ(text("Software\\Classes\\zediverarevov", ""), "URL:zediverarevov protocol");
  EXPECT_EQ(text("software\\classes\\ZEDIVERAREVOV", "URL Protocol"), "");
  EXPECT_EQ(text("Software\\Classes\\zediverarevov\\DefaultIcon", ""), "/opt/orbel launcher/orbel-launcher,0");
  // The program path holds a space, so the command quotes it, and "%1" is the placeholder for the
  // opened URL.
  EXPECT_EQ(text("Software\\Classes\\zediverarevov\\shell\\open\\command", ""),
            "\"/opt/orbel launcher/orbel-launcher\" \"%1\"");
  EXPECT_EQ(reg.value(Hive::CurrentUser, "Software\\Classes\\zediverarevov", "")->type,
            orbel::platform::reg_type::String);

  // A registry that refuses writes: an error, nothing written.
  const auto locked = dir.path / "locked.reg";
  orbel::platform::set_registry(orbel::platform::make_reg_file_registry(locked, {.read_only = true}));
  EXPECT_FALSE(orbel::register_deep_link_schemes({"zediverarevov"}, "/opt/orbel").has_value());
  // A refused write must not even create the file.
  EXPECT_FALSE(std::filesystem::exists(locked));
  orbel::platform::set_registry(nullptr);
}

}  // namespace
