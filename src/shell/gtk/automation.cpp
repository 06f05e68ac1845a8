// Test builds only (ORBEL_TEST_HOOKS): "--automation" lets WebKitWebDriver
// drive the real window. The driver's session gets the main window's view
// instead of a new one, and a recorder in the page's own world keeps every
// script error, unhandled rejection and policy violation for the driver to
// read (window.__orbelPageErrors).

#include <cstdio>

#include "shell_internal.hpp"

namespace orbel::shell {
namespace {

constexpr const char* kErrorRecorder = R"js((() => {
  if (window.__orbelPageErrors) return;
  const seen = [];
  Object.defineProperty(window, '__orbelPageErrors', { value: seen });
  const text = (value) => {
    if (value instanceof Error) return `${value.name}: ${value.message}\n${value.stack || ''}`;
    try {
      return typeof value === 'string' ? value : JSON.stringify(value);
    } catch (_) {
      return String(value);
    }
  };
  // Bubbling only: a picture that fails to load is not a script error.
  window.addEventListener('error', (e) => {
    seen.push({ kind: 'error', message: e.message, source: `${e.filename}:${e.lineno}:${e.colno}`,
                detail: e.error ? text(e.error) : '' });
  });
  window.addEventListener('unhandledrejection', (e) => {
    seen.push({ kind: 'unhandledrejection', message: text(e.reason) });
  });
  document.addEventListener('securitypolicyviolation', (e) => {
    seen.push({ kind: 'securitypolicyviolation', message: `${e.effectiveDirective} ${e.blockedURI}`,
                source: `${e.sourceFile}:${e.lineNumber}` });
  }, true);
})();)js";

WebKitWebView* hand_over_view(WebKitAutomationSession*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // The session takes a reference of its own and gives it back on close.
  return shell->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "orbel-launcher");
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(shell->context.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), shell);
}

}  // namespace

bool automation_requested(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--automation") return true;
  }
  return false;
}

void allow_automation(Shell& shell, WebKitWebContext* web) {
  webkit_web_context_set_automation_allowed(web, TRUE);
  g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), &shell);
}

void add_error_recorder(WebKitUserContentManager* content) {
  const char* const allow[] = {"orbel://localhost/*", nullptr};
  WebKitUserScript* recorder = webkit_user_script_new(kErrorRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, recorder);
  webkit_user_script_unref(recorder);
}

}  // namespace orbel::shell
