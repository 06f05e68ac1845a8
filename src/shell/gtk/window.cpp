/*
 * Builds the window and its web view and connects them to the Shell. Pages come from the asset
 * table through the orbel scheme, and navigations and responses are held to the application's
 * origin plus two video hosts. The page's calls arrive as JSON messages in the bridge world, go to
 * the dispatcher or to a plugin, and are answered on the main thread through on_main.
 * create_window registers the scheme, builds the view through install_page, connects every signal
 * handler with the Shell as its data, and starts loading start_path. page_reported, stages and
 * page_restarts are shared by the start-up report and the reload-after-crash handler.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <libsoup/soup.h>

#include "orbel/base/json_read.hpp"
#include "shell_internal.hpp"

namespace orbel::shell {
namespace {

// Idle callback for on_main: runs the queued function once and removes the source; the GLib
// destroy notify (drop_queued) then frees the heap copy.
gboolean run_queued(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

// Destroy notify paired with run_queued, so the std::function allocated in on_main is deleted
// whether or not it ran.
void drop_queued(gpointer data) { delete static_cast<std::function<void()>*>(data); }

bool own_origin(std::string_view uri) {
  const std::string_view origin = kOrigin;
  return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/' ||
                                     uri[origin.size()] == '?' || uri[origin.size()] == '#');
}

// The video players the page's policy lets it embed (`frame-src`). A
// navigation does not say which frame it is for, so these pass the navigation
// check in any frame and a main frame that reaches one is stopped at its
// answer (see decide_policy).
bool video_player(std::string_view uri) {
  // Plain prefix test on the scheme and host, with the trailing '/' in the prefix, so a host that
  // only begins with these names does not match.
  return uri.starts_with("https://www.youtube-nocookie.com/") || uri.starts_with("https://www.youtube.com/");
}

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !own_origin(uri)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Notes the first request for the start-up report; later calls to stage with the same name are
  // ignored.
  shell->stage("asked");
  auto served = serve(*shell->context.assets, path != nullptr ? path : "", shell->context.policy);
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body is moved to the heap and owned by the GBytes through its free function, so the data
  // stays alive as long as the stream reads it. Each unref below only drops this function's
  // reference.
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, std::string(served->mime).c_str());
  // The same MIME type also goes into the header list, alongside the page policy when serve gives
  // one and nosniff, so the engine does not guess a different type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(served->mime).c_str());
  if (served->policy) soup_message_headers_append(headers, "Content-Security-Policy", served->policy->c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The main frame never leaves the application's origin; sub-frames may also
// show a video player. about:blank and about:srcdoc are refused in every
// frame: nothing tells a frame's navigation to them from the main frame's.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Requests to open a new window are always dropped.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Responses for sub-frames or sub-resources keep the default handling (FALSE). A main-frame
  // document is accepted only from our origin, which is how a main frame that navigated to a video
  // player is stopped here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
    if (uri != nullptr && own_origin(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Every other decision is a navigation: our origin or a video player is used, anything else,
  // including a null URI, about:blank and about:srcdoc, is ignored. TRUE tells WebKit the decision
  // was made.
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && (own_origin(uri) || video_player(uri))) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// A main-frame load that fails (refused above, or no network) leaves the page
// as it was instead of showing the engine's error page in its place.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) { return TRUE; }

// GLib's standard base64, used for byte answers in reply_text.
std::string base64(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// Builds the JSON envelope the page receives. Bytes become {"ok":true,"bytes":"<base64>"}, a JSON
// answer becomes {"ok":true,"value":…}, and an error "x" becomes {"ok":false,"error":"x"}.
std::string reply_text(const Outcome& outcome) {
  Json env = Json::object();
  if (outcome) {
    env["ok"] = true;
    if (const auto* raw = std::get_if<Bytes>(&*outcome)) {
      env["bytes"] = base64(raw->data);
    } else {
      env["value"] = std::get<Json>(*outcome);
    }
  } else {
    env["ok"] = false;
    env["error"] = outcome.error();
  }
  return dump_compact(env);
}

// Settles the page's call on the main thread.
struct PendingReply {
  // Holds its own references to the reply and to the JS context until settle.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Returns the text to the page, then drops both references and clears reply, so each
  // PendingReply is settled exactly once.
  void settle(const std::string& text) {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
    reply = nullptr;
  }
};

// Handler for the "orbel" channel. The reply and context are ref'd into a shared PendingReply,
// which lets the answer outlive this call and be settled later from on_main. Always returns TRUE,
// because every path settles the reply itself.
gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  auto pending = std::make_shared<PendingReply>(
      PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
  // Settles at once with an error envelope carrying the given text.
  auto refuse = [&](std::string text) { pending->settle(reply_text(std::unexpected(Json(std::move(text))))); };

  // Only the application's own page may call, never content it navigated to.
  const char* top = webkit_web_view_get_uri(shell->view);
  // Checks the view's current URI rather than the sender, so any call is refused once the top
  // document has left our origin. A message that is not a string is refused too.
  if (top == nullptr || !own_origin(top) || !jsc_value_is_string(value)) {
    refuse("Appel refusé : seule la page de l'application peut appeler le programme.");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  // parse_json fills this with JSON pointers to members whose key appeared twice in the text.
  std::vector<std::string> repeated;
  auto msg = parse_json(text, repeated);
  g_free(text);
  if (!msg || !msg->is_object() || !msg->contains("name") || !(*msg)["name"].is_string()) {
    refuse("Appel illisible.");
    return TRUE;
  }
  // A missing "kind" reads as "" and falls through to the refusal at the end.
  const std::string kind = msg->value("kind", "");
  const std::string name = (*msg)["name"].get<std::string>();
  if (kind == "command") {
    shell->stage("command");
    // The arguments keep the keys their text gave twice (the record readers
    // refuse a repeated member).
    JsonPayload args{msg->contains("args") ? (*msg)["args"] : Json::object(), {}};
    // Only repeats under "args" are kept, re-rooted at the arguments: "/args/id" becomes "/id"
    // (substr(5) keeps the slash).
    for (const auto& pointer : repeated) {
      if (pointer.starts_with("/args/")) args.repeated.push_back(pointer.substr(5));
    }
    Payload payload = std::move(args);
    // A "raw" string replaces the JSON arguments entirely with its base64-decoded bytes, and the
    // repeated keys go with them.
    if (msg->contains("raw") && (*msg)["raw"].is_string()) {
      gsize len = 0;
      guchar* raw = g_base64_decode((*msg)["raw"].get_ref<const std::string&>().c_str(), &len);
      payload = RawPayload{std::string(reinterpret_cast<char*>(raw), len)};
      g_free(raw);
    }
    // The outcome callback may run off the main thread, so the text is built there and only settle
    // runs on the main thread.
    shell->dispatcher->invoke(name, std::move(payload), [pending](Outcome outcome) {
      on_main([pending, text = reply_text(outcome)] { pending->settle(text); });
    });
  } else if (kind == "plugin") {
    const Json args = msg->contains("args") ? (*msg)["args"] : Json::object();
    shell->plugin_call(name, args, [pending](std::expected<Json, std::string> result) {
      // A plugin rejection text becomes a JSON string error, so plugins and commands share one
      // envelope.
      Outcome outcome = result ? Outcome(Answer(std::move(*result))) : Outcome(std::unexpected(Json(result.error())));
      on_main([pending, text = reply_text(outcome)] { pending->settle(text); });
    });
  } else {
    refuse("Appel illisible.");
  }
  return TRUE;
}

// With the start-up report on: a watcher in the bridge's world says once what
// the page shows when its start-up has ended, at the change itself rather
// than at a later look (which would wait behind the page's own work).
constexpr const char* kReportChannel = "orbelReport";
// Runs in the bridge world at document start. The state stays empty while the document is loading
// or #boot exists, then reads failure, sign-in or shell with its data-route. The first non-empty
// state is posted once, with the navigation timing marks converted to epoch ms, 0 when not yet
// reached. After that `told` and disconnect stop further looks.
constexpr const char* kPageWatcher = R"js((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.orbelReport;
  if (!port) return;
  const state = () => {
    if (document.readyState === 'loading' || document.getElementById('boot')) return '';
    const failed = document.querySelector('.boot-fail');
    if (failed) return 'failed: ' + (failed.querySelector('p') || failed).textContent;
    const login = document.getElementById('login');
    if (login && !login.hidden) return 'sign-in';
    const shell = document.getElementById('shell');
    if (shell && !shell.hidden) return 'shell ' + (document.body.getAttribute('data-route') || '');
    return '';
  };
  // When the document was parsed and loaded (ms since the epoch; 0 not yet).
  const at = (entry, name) => (entry && entry[name] > 0 ? performance.timeOrigin + entry[name] : 0);
  let told = false;
  const look = () => {
    if (told) return;
    const now = state();
    if (!now) return;
    told = true;
    watcher.disconnect();
    const nav = performance.getEntriesByType('navigation')[0];
    port.postMessage(JSON.stringify({
      state: now, parsed: at(nav, 'domInteractive'), loaded: at(nav, 'loadEventEnd'), screen: Date.now(),
    }));
  };
  const watcher = new MutationObserver(look);
  watcher.observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['hidden'] });
  document.addEventListener('readystatechange', look);
})();)js";

// "start-up stages (ms from the start): gtk=… window=… …", in the order they
// ended, before the first report.
void print_stages(const Shell& shell) {
  // Works on a copy. The stable sort keeps stages with equal times in the order they were noted.
  auto stages = shell.stages;
  std::stable_sort(stages.begin(), stages.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  std::string line = "start-up stages (ms from the start):";
  for (const auto& [name, when] : stages) {
    // Times are µs, printed as whole ms since `started`: a stage 2,500,000 µs after the start
    // prints "=2500".
    line += " " + name + "=" + std::to_string((when - shell.started) / 1000);
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Handler for the report channel. It acts only on the first non-empty state after a (re)load, then
// marks the page reported, which also ends stage recording. The reply is always null, so the
// page's postMessage settles whatever was sent.
gboolean on_page_state(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (jsc_value_is_string(value) && !shell->page_reported) {
    gchar* text = jsc_value_to_string(value);
    auto msg = parse_json(text != nullptr ? text : "");
    g_free(text);
    const std::string now = msg ? get_text(*msg, "state").value_or("") : "";
    if (!now.empty()) {
      // Page times and the stage listing are printed only for the first load; after a reload only
      // the "page ready" line is printed again.
      if (shell->page_restarts.empty()) {
        // The page's times are milliseconds of the same wall clock.
        for (const char* name : {"parsed", "loaded", "screen"}) {
          const Json* at = find_member(*msg, name);
          const double ms = at != nullptr && at->is_number() ? at->get<double>() : 0;
          // Page times are ms, stages µs: 2000.5 ms becomes 2,000,500. A missing or zero time is
          // not noted.
          if (ms > 0) shell->stage(name, static_cast<gint64>(ms * 1000));
        }
        print_stages(*shell);
      }
      shell->page_reported = true;
      std::fprintf(stderr, "page ready: %s\n", now.c_str());
      std::fflush(stderr);
    }
  }
  JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, none);
  g_object_unref(none);
  return TRUE;
}

void watch_page_state(Shell& shell, WebKitUserContentManager* content) {
  // The watcher runs only in the top frame of our own pages and in the bridge world, where its
  // message handler is registered.
  const char* const allow[] = {"orbel://localhost/*", nullptr};
  WebKitUserScript* watcher = webkit_user_script_new_for_world(kPageWatcher, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                               kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(content, watcher);
  webkit_user_script_unref(watcher);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kReportChannel, kBridgeWorld);
  // The detailed signal name limits this handler to the report channel; the Shell must outlive the
  // content manager.
  g_signal_connect(content, "script-message-with-reply-received::orbelReport", G_CALLBACK(on_page_state), &shell);
}

// The page's process can end under it (a graphics driver's crash, the
// system's memory); the window loads the page again rather than staying
// blank. Three times a minute at most, so that a page that cannot run does
// not spin.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  // A termination the program asked for through the API is not a crash and is not followed by a
  // reload.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* shell = static_cast<Shell*>(data);
  constexpr gint64 kWindow = 60 * G_USEC_PER_SEC;
  constexpr std::size_t kMostRestarts = 3;
  const gint64 now = g_get_monotonic_time();
  auto& times = shell->page_restarts;
  // Keeps the reload times of the last 60 s, on the monotonic clock. With reloads at 0, 10 and 20
  // s, a crash at 30 s finds three and stops. At 70 s the 0 s entry is dropped (70 > 60) but 10 s
  // is kept (60 is not > 60), so it reloads.
  std::erase_if(times, [&](gint64 t) { return now - t > kWindow; });
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory";
  if (times.size() >= kMostRestarts) {
    std::fprintf(stderr, "the page's process %s again; not loading it a fourth time this minute\n", why);
    return;
  }
  times.push_back(now);
  std::fprintf(stderr, "the page's process %s; loading the page again\n", why);
  std::fflush(stderr);
  // The page loaded again reports its first screen again.
  shell->page_reported = false;
  webkit_web_view_reload(view);
}

// Clearing the pointers turns later queued deliveries and restore_show_focus into no-ops after the
// window is gone; quitting ends gtk_main.
void on_destroy(GtkWidget*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  shell->window = nullptr;
  shell->view = nullptr;
  gtk_main_quit();
}

}  // namespace

// Does nothing without a window or without the icon asset. A failed decompression or decode leaves
// the window without an icon and raises no error.
void Shell::set_icon() {
  const Asset* icon = find_asset(*context.assets, "/img/icon.png");
  if (window == nullptr || icon == nullptr) return;
  if (auto png = decompress(*icon)) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      gtk_window_set_icon(GTK_WINDOW(window), gdk_pixbuf_loader_get_pixbuf(loader));
    }
    g_object_unref(loader);
  }
}

// Records only while the report is on and not yet printed, and only the first time a name is seen.
// A `when` of 0 means now, on the wall clock in µs.
void Shell::stage(const char* name, gint64 when) {
  if (!options.report_page || page_reported) return;
  for (const auto& seen : stages) {
    if (seen.first == name) return;
  }
  stages.emplace_back(name, when != 0 ? when : g_get_real_time());
}

void on_main(std::function<void()> fn) {
  // Each call copies the function to the heap; run_queued calls it and drop_queued frees it.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, new std::function<void()>(std::move(fn)), drop_queued);
}

// The Shell is handed to App as both its event sink and its window control. The deep-link schemes
// are read from the plugin configuration at deep-link/desktop/schemes.
Shell::Shell(AppContext ctx, std::vector<std::string> a, RunOptions opts)
    : context(std::move(ctx)),
      args(std::move(a)),
      options(opts),
      app{&state, &runtime, this, this},
      deep_link(context.plugins["deep-link"]["desktop"]["schemes"].get<std::vector<std::string>>()) {}

void Shell::deliver(std::string_view name, const std::string& payload) {
  // Builds the script on the calling thread. Name and payload are both JSON string literals, so
  // the payload reaches __orbelDeliver as text, not as a parsed value. The call is skipped if the
  // page has not defined __orbelDeliver.
  on_main([this, script = "globalThis.__orbelDeliver && __orbelDeliver(" + dump_compact(Json(std::string(name))) + "," +
                          dump_compact(Json(payload)) + ")"] {
    // The window may have been destroyed between queuing and running.
    if (view == nullptr) return;
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

void Shell::restore_show_focus() {
  if (window == nullptr) return;
  // Deiconify and show before present, so a minimised or hidden window is brought back and raised.
  gtk_window_deiconify(GTK_WINDOW(window));
  gtk_widget_show(window);
  gtk_window_present(GTK_WINDOW(window));
}

void Shell::install_page() {
  WebKitWebContext* web = webkit_web_view_get_context(view);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  const char* const allow[] = {"orbel://localhost/*", nullptr};
  // Every asset script goes into the top frame of our own pages at document start. The one named
  // "bridge" runs in the bridge world, the others in the page's own world.
  for (const auto& script : context.assets->scripts) {
    const std::string source(script.source);
    const bool bridge = script.name == "bridge";
    WebKitUserScript* user = bridge
                                 ? webkit_user_script_new_for_world(
                                       source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr)
                                 : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user);
    webkit_user_script_unref(user);
  }
  // The "orbel" channel exists only in the bridge world, so the page's own scripts cannot post to
  // it directly.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "orbel", kBridgeWorld);
  g_signal_connect(content, "script-message-with-reply-received::orbel", G_CALLBACK(on_call), this);
  if (options.report_page) watch_page_state(*this, content);
  (void)web;
}

bool Shell::create_window() {
  // The scheme handler and the security flags are set on the default context, with this Shell as
  // the handler's data; they must be in place before the first load below.
  WebKitWebContext* web = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(web, kScheme, serve_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
#if ORBEL_TEST_HOOKS
  if (options.automation) {
    allow_automation(*this, web);
    add_error_recorder(content);
  }
#endif
  // The view takes its own reference to the content manager, which is why the local one is
  // released right after.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content,
                                      "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (options.console_to_stdout) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  const auto& w = context.window;
  // The 0–255 colour fields are scaled to GDK's 0–1 range: red 13 gives about 0.051.
  GdkRGBA background{w.red / 255.0, w.green / 255.0, w.blue / 255.0, w.alpha / 255.0};
  webkit_web_view_set_background_color(view, &background);
  install_page();
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  // The window is built but not shown here; showing it is left to the caller.
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), w.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_role(GTK_WINDOW(window), w.label.c_str());
  GtkCssProvider* css = gtk_css_provider_new();
  // The GTK window's background matches the view's, as whole numbers: rgb(13,17,23) from the
  // defaults; alpha is not used here.
  const std::string rule = "window { background-color: rgb(" + std::to_string(static_cast<int>(w.red)) + "," +
                           std::to_string(static_cast<int>(w.green)) + "," + std::to_string(static_cast<int>(w.blue)) +
                           "); }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  webkit_web_view_load_uri(view, (std::string(kOrigin) + options.start_path).c_str());
  return true;
}

}  // namespace orbel::shell
