/*
 * Takes deep links from launch arguments and from a second launch, normalises them, and hands the
 * first one to the page as a stored pending link and as an event. DeepLinkPlugin keeps the latest
 * link and its listeners under one mutex. register_deep_link_schemes writes the per-user registry
 * keys that make the system start the program with a link.
 */
#include "orbel/core/deep_link.hpp"

#include <cstdio>

#include "orbel/base/ascii.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/platform/registry.hpp"

namespace orbel {
namespace {

// Without a colon, find returns npos and the whole text is taken as the scheme.
std::string scheme_of(std::string_view url) { return std::string(url.substr(0, url.find(':'))); }

CommandResult take_pending_link(App& app, const Args&) {
  std::optional<std::string> link;
  {
    std::lock_guard g(app.state->pending_link.mu);
    // Swapping empties the stored link, so each link is taken at most once.
    link.swap(app.state->pending_link.value);
  }
  if (!link) return Json(nullptr);
  return Json(std::move(*link));
}

ORBEL_COMMAND("take_pending_link", take_pending_link);

}  // namespace

std::optional<std::string> normalize_url(std::string_view text) {
  // Leading and trailing spaces and controls are dropped, tabs and line breaks
  // inside are removed, as browsers do.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string s;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);
  }
  const auto colon = s.find(':');
  // Example: " Mailto:X y" is trimmed, its scheme is lower-cased and the inner space is escaped,
  // giving "mailto:X%20y".
  if (colon == std::string::npos || colon == 0 || !is_ascii_alpha(s[0])) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = s[i];
    if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (i < colon) {
      out.push_back(to_ascii_lower(static_cast<char>(c)));
    } else if (c <= 0x20 || c >= 0x7f) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

void handle_deep_link(App& app, std::string_view text) {
  // Text without kDeepLinkPrefix is ignored. An accepted link is both stored and emitted, so
  // take_pending_link can still return it later.
  if (!text.starts_with(kDeepLinkPrefix)) return;
  if (app.state != nullptr) {
    std::lock_guard g(app.state->pending_link.mu);
    app.state->pending_link.value = std::string(text);
  }
  (void)emit_event(app, "orbel://link", Json(std::string(text)));
  if (app.window != nullptr) app.window->restore_show_focus();
}

void deep_link_listener(App& app, std::string_view payload) {
  auto parsed = parse_json(payload);
  // One non-string or unparsable item rejects the whole list, and only the first URL is handled.
  if (!parsed || !parsed->is_array() || parsed->empty()) return;
  std::vector<std::string> urls;
  for (const auto& item : *parsed) {
    if (!item.is_string()) return;
    auto url = normalize_url(item.get_ref<const std::string&>());
    if (!url) return;
    urls.push_back(std::move(*url));
  }
  handle_deep_link(app, urls.front());
}

std::expected<void, std::string> register_deep_link_schemes(const std::vector<std::string>& schemes,
                                                            const std::filesystem::path& program) {
  using platform::Hive;
  using platform::RegValue;
  std::string path = program.string();
  if (path.starts_with("\\\\?\\")) path.erase(0, 4);
  auto& reg = platform::registry();
  for (const auto& scheme : schemes) {
    const std::string key = "Software\\Classes\\" + scheme;
    // Each scheme gets four values under the current user's Software\Classes: a description, the
    // empty URL Protocol marker, the icon, and an open command that passes the link as the quoted
    // first argument. Writing stops at the first failure and leaves earlier values in place.
    const std::pair<std::string, std::pair<std::string, std::string>> writes[] = {
        {key, {"", "URL:" + scheme + " protocol"}},
        {key, {"URL Protocol", ""}},
        {key + "\\DefaultIcon", {"", path + ",0"}},
        {key + "\\shell\\open\\command", {"", "\"" + path + "\" \"%1\""}},
    };
    for (const auto& [k, value] : writes) {
      auto done = reg.set_value(Hive::CurrentUser, k, value.first, RegValue::string(value.second));
      if (!done) return std::unexpected(done.error().message);
    }
  }
  return {};
}

bool DeepLinkPlugin::take_arguments(const std::vector<std::string>& args, bool notify) {
  // Only a launch with exactly one argument after the program counts, and its scheme must be one
  // of the registered schemes.
  if (schemes_.empty() || args.size() != 2) return false;
  auto url = normalize_url(args[1]);
  if (!url) return false;
  const std::string scheme = scheme_of(*url);
  bool known = false;
  for (const auto& s : schemes_) known = known || s == scheme;
  if (!known) return false;
  std::vector<Listener> listeners;
  {
    std::lock_guard g(mu_);
    current_ = std::vector<std::string>{*url};
    // Listeners are copied under the lock and called outside it, so a listener can call listen or
    // current without deadlocking.
    listeners = listeners_;
  }
  if (notify) {
    Json list = Json::array();
    list.push_back(*url);
    const std::string payload = dump_compact(list);
    for (const auto& l : listeners) l(payload);
  }
  return true;
}

std::optional<std::vector<std::string>> DeepLinkPlugin::current() const {
  std::lock_guard g(mu_);
  return current_;
}

void DeepLinkPlugin::listen(Listener listener) {
  std::lock_guard g(mu_);
  listeners_.push_back(std::move(listener));
}

void single_instance_callback(App& app, DeepLinkPlugin& plugin, const std::vector<std::string>& args,
                              std::string_view) {
  // A link the plugin reports reaches the page through its listener; handling
  // it again below would open it twice.
  const bool reported = plugin.take_arguments(args, true);
  if (app.window != nullptr) app.window->restore_show_focus();
  if (reported) return;
  // When the plugin reports nothing, the first argument with the prefix is handled. The window has
  // already been restored in either case.
  for (const auto& a : args) {
    if (a.size() >= kDeepLinkPrefix.size() && a.starts_with(kDeepLinkPrefix)) {
      handle_deep_link(app, a);
      return;
    }
  }
}

}  // namespace orbel
