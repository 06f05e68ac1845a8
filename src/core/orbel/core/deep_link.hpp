#pragma once
// Deep links ("zediverarevov://…") and what a second start hands over.

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/core/app_state.hpp"

namespace orbel {

inline constexpr std::string_view kDeepLinkScheme = "zediverarevov";
inline constexpr std::string_view kDeepLinkPrefix = "zediverarevov://";

// A text that parses as a URL, written back in its normal form (scheme in
// lower case; spaces, control and non-ASCII bytes percent-encoded); nothing
// when it is not a URL.
std::optional<std::string> normalize_url(std::string_view text);

// A link keeps the pending link (replacing an older one), goes to the page as
// "orbel://link" and brings the window to the front. Other texts: nothing.
void handle_deep_link(App& app, std::string_view text);

// Handles the payload of "deep-link://new-url": a JSON array of URL strings;
// the first one is handled. Anything else is ignored.
void deep_link_listener(App& app, std::string_view payload);

// The deep-link plugin: knows its schemes, keeps the link the program was
// started with, and reports links that reach a running instance.
class DeepLinkPlugin {
 public:
  using Listener = std::function<void(std::string_view payload)>;

  explicit DeepLinkPlugin(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

  const std::vector<std::string>& schemes() const { return schemes_; }

  // A start's arguments (program path first): exactly one more argument that
  // is a URL of one of the schemes becomes the current link. True when it did
  // (and, for a running instance, "deep-link://new-url" was sent).
  bool take_arguments(const std::vector<std::string>& args, bool notify);

  std::optional<std::vector<std::string>> current() const;
  void listen(Listener listener);

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mu_;
  std::optional<std::vector<std::string>> current_;
  std::vector<Listener> listeners_;
};

// Registers each scheme for the current user so that the system starts
// `program` with the link as its one argument; stops at the first failure.
std::expected<void, std::string> register_deep_link_schemes(const std::vector<std::string>& schemes,
                                                            const std::filesystem::path& program);

// What the running instance does with a later start's arguments: the plugin
// reports the link; when it stays silent, the first argument that is a link is
// handled directly. The working folder is not used.
void single_instance_callback(App& app, DeepLinkPlugin& plugin, const std::vector<std::string>& args,
                              std::string_view working_dir);

}  // namespace orbel
