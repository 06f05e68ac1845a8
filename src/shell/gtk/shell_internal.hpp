#pragma once
// The one shell object of the process, shared by the window, the bridge and
// the plugins. Everything GTK is touched on the main thread only.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "orbel/core/app_state.hpp"
#include "orbel/core/deep_link.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/shell/single_instance.hpp"
#include "orbel/shell/update_feed.hpp"
#include "shell.hpp"

namespace orbel::shell {

inline constexpr const char* kScheme = "orbel";
inline constexpr const char* kOrigin = "orbel://localhost";
inline constexpr const char* kBridgeWorld = "orbel-bridge";

// Runs `fn` on the main thread, after what was queued before it.
void on_main(std::function<void()> fn);

// How a plugin call settles: a JSON value, or a rejection text.
using PluginReply = std::function<void(std::expected<Json, std::string>)>;

class Shell final : public EventSink, public WindowControl {
 public:
  Shell(AppContext context, std::vector<std::string> args, RunOptions options);

  // EventSink: from any thread.
  void deliver(std::string_view name, const std::string& payload) override;
  // WindowControl: main thread.
  void restore_show_focus() override;

  bool create_window();  // false: no window; built, not shown yet
  // The window's icon (the page's application icon). Set once the window is
  // shown: mapping a window that has an icon makes its icon list first, which
  // the first screen need not wait for; but before a minimised start is
  // shown, as a later icon rewrites the window's hints to a normal start.
  void set_icon();
  void setup_app();
  void plugin_call(const std::string& name, const Json& args, PluginReply reply);

  AppContext context;
  std::vector<std::string> args;
  RunOptions options;
  std::filesystem::path program;  // our own executable, kept for relaunch
  AppState state;
  Runtime runtime;
  App app;
  std::unique_ptr<Dispatcher> dispatcher;
  DeepLinkPlugin deep_link;
  std::unique_ptr<InstanceServer> instance;
  FeedSettings feed;

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;

  // The start-up report of RunOptions::report_page, and the wall-clock time
  // (µs) at which each stage of the first start ended, from `run`'s start.
  bool page_reported = false;
  bool icon_set = false;
  gint64 started = 0;
  std::vector<std::pair<std::string, gint64>> stages;
  // Notes a stage the first time it ends (report only).
  void stage(const char* name, gint64 when = 0);
  // When the page's process last ended and the page was loaded again.
  std::vector<gint64> page_restarts;

  std::mutex offers_mu;
  std::map<int, UpdateOffer> offers;
  int next_offer = 1;

 private:
  void install_page();
};

#if ORBEL_TEST_HOOKS
// Test builds: "--automation" among the arguments (see automation.cpp).
bool automation_requested(const std::vector<std::string>& args);
// Lets WebKitWebDriver drive the context; its session gets `shell.view`.
void allow_automation(Shell& shell, WebKitWebContext* web);
// The page-error recorder, at document start in the page's world.
void add_error_recorder(WebKitUserContentManager* content);
#endif

// Registers the deep-link schemes for this user; failures are ignored.
void register_url_schemes(Shell& shell);

}  // namespace orbel::shell
