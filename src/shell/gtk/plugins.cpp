// The shell's plugins as the page calls them: deep link, dialog, notification,
// opener, process and updater. Anything not listed here is refused.

#include <libnotify/notify.h>

#include <limits>

#include "orbel/base/json_read.hpp"
#include "orbel/platform/opener.hpp"
#include "orbel/shell/notification_body.hpp"

#include "shell_internal.hpp"

namespace orbel::shell {
namespace {

using Result = std::expected<Json, std::string>;

// The native open dialog: a folder or files, with filters; one or many.
void open_dialog(Shell& shell, const Json& args, PluginReply reply) {
  // Every option may be absent: missing flags read as false and a missing title as empty text,
  // which GTK receives as null.
  const Json& options = value_or_null(get_object(args, "options"));
  const bool directory = get_bool(options, "directory").value_or(false);
  const bool multiple = get_bool(options, "multiple").value_or(false);
  const std::string title = get_text(options, "title").value_or("");
  // Made transient for the main window when one exists. The null button labels leave GTK's
  // defaults.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), shell.window != nullptr ? GTK_WINDOW(shell.window) : nullptr,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // A defaultPath naming an existing directory opens there, and any other non-empty text is
  // preselected as a file name. The error_code keeps a failed check from throwing.
  if (const auto start_path = get_text(options, "defaultPath")) {
    const std::string& start = *start_path;
    std::error_code ec;
    if (std::filesystem::is_directory(start, ec)) {
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
    } else if (!start.empty()) {
      gtk_file_chooser_set_filename(chooser, start.c_str());
    }
  }
  // Filters are skipped when choosing a folder. Each extension becomes a glob: "png" gives "*.png"
  // and "*" matches all files. Non-object filters and non-text extensions are ignored.
  if (const Json* filters = get_array(options, "filters"); filters != nullptr && !directory) {
    for (const auto& f : *filters) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, get_text(f, "name").value_or("").c_str());
      if (const Json* extensions = get_array(f, "extensions")) {
        for (const auto& ext : *extensions) {
          const auto e = text_value(ext);
          if (!e) continue;
          const std::string pattern = *e == "*" ? "*" : "*." + *e;
          gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }
  // The reply moves to the heap because the dialog answers later from its response signal. The
  // handler calls it once, deletes it, then drops the dialog's own reference.
  auto* pending = new PluginReply(std::move(reply));
  // The flag rides on the dialog object because the capture-less handler receives only the reply
  // pointer.
  g_object_set_data_full(G_OBJECT(dialog), "orbel-multiple", GINT_TO_POINTER(multiple ? 1 : 0), nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* settle = static_cast<PluginReply*>(data);
                     const bool many = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "orbel-multiple")) != 0;
                     Json answer(nullptr);
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       Json list = Json::array();
                       for (GSList* it = files; it != nullptr; it = it->next) {
                         list.push_back(std::string(static_cast<char*>(it->data)));
                       }
                       g_slist_free_full(files, g_free);
                       // Multiple mode answers an array, otherwise the first file or null. Cancel
                       // or close answers null in both modes.
                       if (many) {
                         answer = list;
                       } else if (!list.empty()) {
                         answer = list.front();
                       }
                     }
                     (*settle)(answer);
                     delete settle;
                     g_object_unref(d);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Copies the notification server's capability names so the body can be shaped for them, then frees
// the list and its strings.
std::vector<std::string> notification_server_caps() {
  std::vector<std::string> caps;
  GList* list = notify_get_server_caps();
  for (GList* it = list; it != nullptr; it = it->next) {
    if (it->data != nullptr) caps.emplace_back(static_cast<const char*>(it->data));
  }
  g_list_free_full(list, g_free);
  return caps;
}

Result notify(const Json& args) {
  const Json& options = value_or_null(find_member(args, "options"));
  const std::string title = get_text(options, "title").value_or("");
  const std::string body = notification_body(get_text(options, "body").value_or(""), notification_server_caps());
  NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
  GError* error = nullptr;
  // Released right after show. On failure the server's message is returned, or a fixed one when no
  // GError was set.
  const bool shown = notify_notification_show(n, &error);
  g_object_unref(n);
  if (!shown) {
    std::string why = error != nullptr ? error->message : "notification refusée";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(why);
  }
  return Json(nullptr);
}

Result open_url(const Json& args) {
  const std::string url = get_text(args, "url").value_or("");
  for (const char* scheme : {"http://", "https://", "mailto:", "tel:"}) {
    if (!url.starts_with(scheme)) continue;
    if (auto done = platform::opener().open_url(url); !done) return std::unexpected(done.error().message);
    return Json(nullptr);
  }
  return std::unexpected("opener.open_url: only http, https, mailto and tel addresses are allowed");
}

Result reveal(const Json& args) {
  // A missing path is passed on as empty text.
  if (auto done = platform::opener().reveal(get_text(args, "path").value_or("")); !done) {
    return std::unexpected(done.error().message);
  }
  return Json(nullptr);
}

// Lets a new instance take over, starts it with our arguments and ends.
Result relaunch(Shell& shell) {
  // Fails before any side effect when the program path is unknown.
  if (shell.program.empty()) return std::unexpected("process.restart: program path unknown");
  // The single-instance claim is released first so the new process becomes the primary instance
  // instead of handing its arguments back here and exiting.
  if (shell.instance) shell.instance->release();
  std::vector<std::string> argv_text = shell.args;
  // Same arguments, with argv[0] replaced by this program's resolved path.
  argv_text[0] = shell.program.string();
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    std::string why = error != nullptr ? error->message : "spawn failed";
    if (error != nullptr) g_error_free(error);
    return std::unexpected("process.restart: " + why);
  }
  // Quitting is queued through on_main only after a successful spawn. On failure this instance
  // keeps running with its claim already released.
  on_main([] { gtk_main_quit(); });
  return Json(nullptr);
}

// Without a public key the check answers null at once. Otherwise the feed is read on the runtime's
// worker, and the reply carries the error, null for no update, or the offer.
void updater_check(Shell& shell, PluginReply reply) {
  if (shell.feed.public_key.empty()) {
    reply(Json(nullptr));
    return;
  }
  shell.runtime.spawn([&shell, reply = std::move(reply)] {
    auto found = check_feed(shell.feed);
    if (!found) {
      reply(std::unexpected(found.error()));
      return;
    }
    if (!*found) {
      reply(Json(nullptr));
      return;
    }
    Json update = Json::object();
    {
      std::lock_guard g(shell.offers_mu);
      // Each offer gets a fresh id under offers_mu. The page must send this rid back to install,
      // so only offers produced by a check can be installed.
      const int rid = shell.next_offer++;
      shell.offers[rid] = **found;
      update["rid"] = rid;
    }
    update["version"] = (*found)->version;
    update["current_version"] = shell.feed.current_version;
    update["date"] = (*found)->date;
    update["body"] = (*found)->notes;
    reply(update);
  });
}

void updater_install(Shell& shell, const Json& args, PluginReply reply) {
  std::optional<UpdateOffer> offer;
  // rid must be a non-negative integer within int range; anything else, or an id never handed out,
  // fails as unknown update. The offer is copied out so the download runs without holding the
  // lock.
  if (const auto rid = get_i64(args, "rid"); rid && *rid >= 0 && *rid <= std::numeric_limits<int>::max()) {
    std::lock_guard g(shell.offers_mu);
    if (auto it = shell.offers.find(static_cast<int>(*rid)); it != shell.offers.end()) offer = it->second;
  }
  if (!offer) {
    reply(std::unexpected(std::string("updater.download_and_install: unknown update")));
    return;
  }
  shell.runtime.spawn([&shell, offer = std::move(*offer), reply = std::move(reply)] {
    auto done = download_and_install(shell.feed, offer, shell.program);
    if (!done) {
      reply(std::unexpected(done.error()));
      return;
    }
    reply(Json(nullptr));
  });
}

}  // namespace

// Dispatches a page call by its "plugin|command" name. The dialog and updater branches pass the
// reply on to answer later; the others answer before returning.
void Shell::plugin_call(const std::string& name, const Json& args, PluginReply reply) {
  if (name == "deep-link|get_current") {
    auto links = deep_link.current();
    reply(links ? Json(*links) : Json(nullptr));
  } else if (name == "dialog|open") {
    open_dialog(*this, args, std::move(reply));
  } else if (name == "notification|is_permission_granted") {
    reply(Json(true));
  } else if (name == "notification|request_permission") {
    reply(Json("granted"));
  } else if (name == "notification|notify") {
    reply(notify(args));
  } else if (name == "opener|open_url") {
    reply(open_url(args));
  } else if (name == "opener|reveal_item_in_dir") {
    reply(reveal(args));
  } else if (name == "process|restart") {
    reply(relaunch(*this));
  } else if (name == "updater|check") {
    updater_check(*this, std::move(reply));
  } else if (name == "updater|download_and_install") {
    updater_install(*this, args, std::move(reply));
  } else {
    // Unknown names are refused with the bar shown as a dot: "fs|read" becomes "fs.read not
    // allowed".
    std::string shown = name;
    if (auto bar = shown.find('|'); bar != std::string::npos) shown[bar] = '.';
    reply(std::unexpected(shown + " not allowed"));
  }
}

}  // namespace orbel::shell
