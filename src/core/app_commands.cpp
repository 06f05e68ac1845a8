// Small commands the page uses around its main work: the application facts,
// stopping an install, opening addresses and folders, and the start at
// sign-in.

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "orbel/base/files.hpp"
#include "orbel/base/system_text.hpp"
#include "orbel/base/text.hpp"
#include "orbel/base/threads.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/platform/autostart.hpp"
#include "orbel/platform/drives.hpp"
#include "orbel/platform/opener.hpp"
#include "orbel/platform/processes.hpp"
#include "orbel/platform/registry.hpp"

namespace orbel {
namespace {

namespace fs = std::filesystem;
using platform::Hive;

constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kRunValue = "Orbel Launcher";
// What the entry runs: the switch that starts the window minimised.
constexpr std::string_view kAutostartSwitch = "--autostart";

CommandResult app_info(App& app, const Args&) {
  ScopedAllowBlocking allow("app_info runs on the UI thread: data_dir creates the data folder when missing");
  const std::string& base = app.state->api.base;
  const auto api = base.find("/api/");
  Json info = Json::object();
  info["version"] = kVersion;
  info["os"] = kSystemName;
  info["data_dir"] = data_dir().string();
  info["api_base"] = base;
  info["site"] = api == std::string::npos ? base : base.substr(0, api);
  return sorted(info);
}

CommandResult cancel_install(App& app, const Args& args) {
  auto& cancels = app.state->cancels;
  std::lock_guard guard(cancels.mu);
  if (auto it = cancels.value.find(args.text("code")); it != cancels.value.end()) it->second->store(true);
  return Json(nullptr);
}

CommandResult open_url(App&, const Args& args) {
  const std::string& url = args.text("url");
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return std::unexpected(command_error(err::bad_request, "Lien refusé."));
  }
  if (auto opened = platform::opener().open_url(url); !opened) {
    return std::unexpected(command_error_owned(err::open, opened.error().message));
  }
  return Json(nullptr);
}

// The parent as the user sees it: "/a/b/" is inside "/a", like "/a/b".
fs::path parent_folder(const fs::path& p) {
  fs::path trimmed = p;
  while (!trimmed.has_filename() && trimmed.has_relative_path()) trimmed = trimmed.parent_path();
  return trimmed.parent_path();
}

CommandResult open_folder(App&, const Args& args) {
  ScopedAllowBlocking allow("open_folder runs on the UI thread: it looks the folder up before opening it");
  const std::string& text = args.text("path");
  if (holds_nul(text)) return std::unexpected(command_error(err::not_found, "Ce dossier n'existe plus."));
  fs::path folder = platform::native_path(text);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    if (fs::path parent = parent_folder(folder); !parent.empty()) folder = std::move(parent);
  }
  // Only folders go to the opener: a file handed to it would be started with
  // its associated program.
  if (!fs::is_directory(folder, ec)) return std::unexpected(command_error(err::not_found, "Ce dossier n'existe plus."));
  if (auto opened = platform::opener().open_path(folder); !opened) {
    return std::unexpected(command_error_owned(err::open, opened.error().message));
  }
  return Json(nullptr);
}

// The truth is the desktop's autostart entry, and only ours: an entry of that
// name that runs another program (another copy, something else) is not.
bool autostart_enabled() {
  auto exe = platform::current_executable();
  return exe && platform::autostart_entry_runs(kAppIdentifier, *exe);
}

CommandError autostart_error(const std::error_code& ec) {
  return command_error_owned(err::autostart, system_error_text(ec));
}

CommandResult autostart_get(App&, const Args&) {
  ScopedAllowBlocking allow("autostart_get runs on the UI thread: one small desktop entry");
  return Json(autostart_enabled());
}

// The registry value is kept as well, for what reads it; the desktop entry is
// what the session runs. A failure leaves both as they were.
CommandResult autostart_set(App&, const Args& args) {
  ScopedAllowBlocking allow("autostart_set runs on the UI thread: one registry value and one desktop entry");
  auto& reg = platform::registry();
  if (auto created = reg.create_key(Hive::CurrentUser, kRunKey); !created) {
    return std::unexpected(autostart_error(created.error().code));
  }
  auto exe = platform::current_executable();
  if (args.boolean("on")) {
    if (!exe) return std::unexpected(command_error_owned(err::autostart, exe.error().message));
    auto before = reg.value(Hive::CurrentUser, kRunKey, kRunValue);
    const std::string data = fmt::format("\"{}\" {}", exe->string(), kAutostartSwitch);
    if (auto set = reg.set_value(Hive::CurrentUser, kRunKey, kRunValue, platform::RegValue::string(data)); !set) {
      return std::unexpected(autostart_error(set.error().code));
    }
    const platform::AutostartEntry entry{
        std::string(kAppIdentifier), std::string(kProductName), *exe, {std::string(kAutostartSwitch)}};
    if (auto written = platform::write_autostart_entry(entry); !written) {
      if (before) {
        (void)reg.set_value(Hive::CurrentUser, kRunKey, kRunValue, *before);
      } else {
        (void)reg.delete_value(Hive::CurrentUser, kRunKey, kRunValue);
      }
      return std::unexpected(autostart_error(written.error()));
    }
  } else {
    // Nothing to delete is as good as deleted; the answer shows the real state.
    if (exe) (void)platform::remove_autostart_entry(kAppIdentifier, *exe);
    (void)reg.delete_value(Hive::CurrentUser, kRunKey, kRunValue);
  }
  return Json(autostart_enabled());
}

ORBEL_COMMAND("app_info", app_info);
ORBEL_COMMAND("cancel_install", cancel_install);
ORBEL_COMMAND("open_url", open_url);
ORBEL_COMMAND("open_folder", open_folder);
ORBEL_COMMAND("autostart_get", autostart_get);
ORBEL_COMMAND("autostart_set", autostart_set);

}  // namespace
}  // namespace orbel
