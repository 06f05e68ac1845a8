#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <optional>

#include <glib-unix.h>
#include <libnotify/notify.h>
#include <libsecret/secret.h>

#include "desktop_schemes.hpp"
#include "orbel/platform/processes.hpp"
#include "shell_internal.hpp"

#ifndef ORBEL_UPDATE_PUBKEY
#define ORBEL_UPDATE_PUBKEY ""
#endif

namespace orbel::shell {
namespace {

int fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

std::filesystem::path own_program() {
  auto p = platform::current_executable();
  return p ? *p : std::filesystem::path();
}

// Builds the context on a thread of its own with an 8 MiB stack.
std::optional<AppContext> context_on_thread(const AssetTable& assets) {
  struct Job {
    const AssetTable* assets;
    std::optional<AppContext> result;
    std::string error;
  } job{&assets, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          j->result = generate_context(*j->assets);
        } catch (const std::exception& ex) {
          j->error = ex.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start the context thread\n");
    return std::nullopt;
  }
  pthread_join(thread, nullptr);
  if (!job.result) std::fprintf(stderr, "building the application context failed: %s\n", job.error.c_str());
  return std::move(job.result);
}

std::string working_dir() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

// Held for the life of the process: every credential lookup reuses it.
std::atomic<SecretService*> g_credential_service{nullptr};

// Opens the credential store's connection and session while the window
// starts: the page's first session check and site requests look the token up
// at once, and the first lookup would otherwise wait for them. Nothing is
// read, so nothing asks the user to unlock a keyring.
void open_credential_service() {
  g_credential_service.store(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr));
}

gboolean on_terminate(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

void register_url_schemes(Shell& shell) {
  if (auto done = register_deep_link_schemes(shell.deep_link.schemes(), shell.program); !done) {
    std::fprintf(stderr, "URL scheme not registered: %s\n", done.error().c_str());
  }
  register_desktop_schemes(shell.deep_link.schemes(), shell.program);
}

AppContext generate_context(const AssetTable& assets) {
  AppContext c;
  c.product_name = std::string(kProductName);
  c.version = std::string(kVersion);
  c.identifier = std::string(kAppIdentifier);
  c.assets = &assets;
  c.policy = base_policy(site_origin());
  c.plugins = Json::object();
  c.plugins["deep-link"]["desktop"]["schemes"] = Json::array({std::string(kDeepLinkScheme)});
  c.plugins["updater"]["endpoints"] = Json::array(
      {std::string(site_origin()) +
       "/api/launcher/v1/app/update?target={{target}}&arch={{arch}}&current={{current_version}}"});
  c.plugins["updater"]["pubkey"] = ORBEL_UPDATE_PUBKEY;
  return c;
}

void Shell::setup_app() {
  if (window != nullptr) {
    const std::string title = context.product_name + " " + context.version;
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    for (const auto& a : args) {
      if (a == "--autostart") {
        gtk_window_iconify(GTK_WINDOW(window));
        set_icon();
        icon_set = true;
        break;
      }
    }
  }
  // Off the way to the first screen: each registry or desktop file written is
  // flushed.
  runtime.spawn([this] { register_url_schemes(*this); });
  if (auto links = deep_link.current(); links && !links->empty()) {
    std::lock_guard g(state.pending_link.mu);
    state.pending_link.value = links->front();
  }
  deep_link.listen([this](std::string_view payload) { deep_link_listener(app, payload); });
}

int run(int argc, char** argv, const RunOptions& given) {
  const gint64 started = g_get_real_time();
  std::vector<std::string> args(argv, argv + argc);
  RunOptions options = given;
#if ORBEL_TEST_HOOKS
  options.automation = automation_requested(args);
#endif

  // The web API's client.
  const std::string base = api_base_from_env();
  const std::string user_agent = "ZedivErarevov/0.8.3 (" + std::string(kSystemName) + ")";

  auto context = context_on_thread(*options.page);
  if (!context) return 1;

  Shell shell(std::move(*context), args, options);
  shell.started = started;
  shell.state.api.base = base;
  shell.state.api.user_agent = user_agent;
  shell.dispatcher = std::make_unique<Dispatcher>(shell.app);
  shell.program = own_program();
  shell.feed.endpoint = shell.context.plugins["updater"]["endpoints"][0].get<std::string>();
  shell.feed.public_key = shell.context.plugins["updater"]["pubkey"].get<std::string>();
  shell.feed.current_version = shell.context.version;
  shell.feed.user_agent = user_agent;

  // Plugins, in order. A later start hands over to the running one and ends.
  auto claimed = claim_instance(shell.context.identifier, Handover{working_dir(), args});
  if (!claimed) {
    std::fprintf(stderr, "single instance unavailable: %s\n", claimed.error().c_str());
  } else if (std::holds_alternative<SecondInstance>(*claimed)) {
    return 0;
  } else {
    shell.instance = std::move(std::get<std::unique_ptr<InstanceServer>>(*claimed));
  }
  shell.runtime.spawn(open_credential_service);
  shell.deep_link.take_arguments(args, false);
  notify_init(shell.context.product_name.c_str());

  // GTK sees only the program's name: its option parser refuses what it does
  // not know, and the command line is ours ("--autostart", a link, anything
  // a user or Windows put there), read above from `args`.
  int gtk_argc = 1;
  char* gtk_args[] = {argv[0], nullptr};
  char** gtk_argv = gtk_args;
  GError* error = nullptr;
  if (!gtk_init_with_args(&gtk_argc, &gtk_argv, nullptr, nullptr, nullptr, &error)) {
    std::string why = error != nullptr ? error->message : "no display";
    if (error != nullptr) g_error_free(error);
    return fatal("impossible de démarrer Orbel Launcher: " + why);
  }
  shell.stage("gtk");
  g_unix_signal_add(SIGTERM, on_terminate, nullptr);
  g_unix_signal_add(SIGINT, on_terminate, nullptr);

  if (!shell.create_window()) return fatal("impossible de créer la fenêtre");
  shell.stage("window");
  shell.setup_app();
  // Shown only now: a window minimised before it is first shown starts
  // minimised, without a flash of the full window.
  gtk_widget_show_all(shell.window);
  shell.stage("shown");
  if (!shell.icon_set) {
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) {
          static_cast<Shell*>(data)->set_icon();
          return G_SOURCE_REMOVE;
        },
        &shell, nullptr);
  }
  if (shell.instance) {
    shell.instance->start([&shell](Handover h) {
      on_main(
          [&shell, h = std::move(h)] { single_instance_callback(shell.app, shell.deep_link, h.args, h.working_dir); });
    });
  }
  gtk_main();

  if (shell.instance) shell.instance->release();
  // Games still running are no longer watched: their sessions end uncounted.
  shell.state.gate->close();
  shell.runtime.shutdown();
  notify_uninit();
  return 0;
}

}  // namespace orbel::shell
