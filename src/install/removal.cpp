#include "orbel/install/removal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "orbel/base/files.hpp"
#include "orbel/base/text.hpp"
#include "orbel/base/threads.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/install/journal.hpp"
#include "orbel/install/server_cfg.hpp"
#include "orbel/install/sha256_file.hpp"

namespace orbel {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kNotInstalled = "Ce projet n'est pas installé.";
constexpr std::string_view kNothingToDisable = "Ce projet n'est pas installé dans le jeu : rien à désactiver.";

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Keeps the first failure of a run that goes on after failing.
struct FirstError {
  std::optional<CommandError> error;
  void keep(CommandError e) {
    if (!error) error = std::move(e);
  }
};

std::expected<void, CommandError> copy_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const fs::path parent = to.parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(io_error(ec));
  }
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(io_error(ec));
  return {};
}

// Rename, or copy and delete when the rename cannot (another drive).
std::expected<void, CommandError> move_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return {};
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(io_error(ec));
  fs::remove(from, ec);
  if (ec) return std::unexpected(io_error(ec));
  return {};
}

}  // namespace

void remove_empty_dirs(const std::vector<std::string>& dirs) {
  std::vector<std::string> sorted_dirs = dirs;
  std::stable_sort(sorted_dirs.begin(), sorted_dirs.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& d : sorted_dirs) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(d, ec)) && fs::is_empty(d, ec) && !ec) fs::remove(d, ec);
  }
}

namespace {

std::expected<void, CommandError> restore_backups(const Installed& record) {
  FirstError first;
  for (const auto& b : record.backups) {
    if (!is_file(b.backup)) continue;
    if (auto r = copy_over(b.backup, b.original); !r) first.keep(r.error());
  }
  if (first.error) return std::unexpected(*first.error);
  return {};
}

const Installed* find_record(const std::vector<Installed>& list, std::string_view code) {
  for (const auto& r : list) {
    if (r.code == code) return &r;
  }
  return nullptr;
}

bool kept_aside_mode(const Installed& r) { return r.mode == "download" || r.mode == "oiv"; }
}  // namespace

// ---- folders ----------------------------------------------------------------

std::optional<fs::path> disabled_dir(std::string_view code) {
  if (!valid_project_code(code)) return std::nullopt;
  return data_subdir("disabled") / std::string(code);
}

std::optional<fs::path> backups_dir(std::string_view code) {
  if (!valid_project_code(code)) return std::nullopt;
  return data_subdir("backups") / std::string(code);
}

// ---- shared operations --------------------------------------------------------

std::expected<void, CommandError> remove_installed_files(const Installed& record) {
  if (record.disabled) {
    if (auto d = disabled_dir(record.code)) {
      std::error_code ec;
      fs::remove_all(*d, ec);
    }
    remove_empty_dirs(record.dirs);
    return {};
  }
  if (kept_aside_mode(record)) {
    std::error_code ec;
    for (const auto& f : record.files) {
      if (is_file(f.path)) fs::remove(f.path, ec);
    }
    if (!record.target_dir.empty() && is_file(record.target_dir)) fs::remove(record.target_dir, ec);
    return {};
  }
  FirstError first;
  for (const auto& f : record.files) {
    if (!is_file(f.path)) continue;
    std::error_code ec;
    fs::remove(f.path, ec);
    if (ec) first.keep(io_error(ec));
  }
  if (auto r = restore_backups(record); !r) first.keep(r.error());
  remove_empty_dirs(record.dirs);
  if (record.cfg) {
    if (auto r = revert_cfg_lines(*record.cfg); !r) first.keep(r.error());
  }
  if (first.error) return std::unexpected(*first.error);
  return {};
}

std::expected<void, CommandError> forget_installed(std::string_view code) {
  std::lock_guard guard(installed_lock());
  auto list = load_installed();
  std::erase_if(list, [&](const Installed& r) { return r.code == code; });
  return save_installed(list);
}

// ---- commands -----------------------------------------------------------------

std::expected<void, CommandError> uninstall_project(App& app, std::string_view code) {
  InstallTurn turn(*app.state);
  (void)recover_install_journal();  // a failure stays logged; this removal goes on
  const auto list = load_installed();
  const Installed* record = find_record(list, code);
  if (record == nullptr) return std::unexpected(command_error(err::not_installed, kNotInstalled));
  if (auto r = remove_installed_files(*record); !r) return std::unexpected(r.error());
  if (auto r = forget_installed(code); !r) return std::unexpected(r.error());
  if (auto dir = backups_dir(code)) {
    std::error_code ec;
    fs::remove_all(*dir, ec);
  }
  // Left by a disable that was cut short and never run again.
  if (auto dir = disabled_dir(code)) {
    std::error_code ec;
    fs::remove_all(*dir, ec);
  }
  return {};
}

std::expected<Installed, CommandError> set_enabled(std::string_view code, bool enabled) {
  std::lock_guard guard(installed_lock());
  auto list = load_installed();
  auto it = std::find_if(list.begin(), list.end(), [&](const Installed& r) { return r.code == code; });
  if (it == list.end()) return std::unexpected(command_error(err::not_installed, kNotInstalled));
  if (kept_aside_mode(*it)) return std::unexpected(command_error(err::bad_request, kNothingToDisable));
  if (enabled == !it->disabled) return *it;
  const auto dir = disabled_dir(code);
  if (!dir) return std::unexpected(command_error(err::bad_request, "Code projet invalide."));
  Installed record = *it;
  if (!enabled) {
    if (auto r = create_dir_owned(*dir); !r) return std::unexpected(io_error(r.error()));
    for (std::size_t n = 0; n < record.files.size(); ++n) {
      const fs::path from = record.files[n].path;
      if (!is_file(from)) continue;
      if (auto r = move_over(from, *dir / std::to_string(n)); !r) return std::unexpected(r.error());
    }
    if (auto r = restore_backups(record); !r) return std::unexpected(r.error());
    if (record.cfg) {
      if (auto r = revert_cfg_lines(*record.cfg); !r) return std::unexpected(r.error());
    }
    record.disabled = true;
  } else {
    // A configuration file that is not text is refused before anything moves,
    // so that the project stays whole in one state or the other.
    std::optional<std::string> cfg_content;
    if (record.cfg) {
      auto text = cfg_text::read(record.cfg->file);
      if (!text) return std::unexpected(text.error());
      cfg_content = text->value_or(std::string());
    }
    for (std::size_t n = 0; n < record.files.size(); ++n) {
      const fs::path from = *dir / std::to_string(n);
      if (!is_file(from)) continue;
      const fs::path to = record.files[n].path;
      std::error_code ec;
      if (!to.parent_path().empty()) fs::create_directories(to.parent_path(), ec);
      if (ec) return std::unexpected(io_error(ec));
      if (auto r = move_over(from, to); !r) return std::unexpected(r.error());
    }
    std::error_code ec;
    fs::remove_all(*dir, ec);
    if (record.cfg) {
      const std::string out = cfg_text::with_lines_restored(*cfg_content, record.cfg->lines);
      if (auto w = cfg_text::replace(record.cfg->file, out); !w) return std::unexpected(io_error(w.error()));
    }
    record.disabled = false;
  }
  *it = record;
  if (auto r = save_installed(list); !r) return std::unexpected(r.error());
  return record;
}

std::expected<Json, CommandError> verify_project(std::string_view code) {
  const auto list = load_installed();
  const Installed* record = find_record(list, code);
  if (record == nullptr) return std::unexpected(command_error(err::not_installed, kNotInstalled));
  Json missing = Json::array();
  Json modified = Json::array();
  for (const auto& f : record->files) {
    if (!is_file(f.path)) {
      missing.push_back(f.path);
      continue;
    }
    auto digest = sha256_file(f.path);
    if (!digest) return std::unexpected(digest.error());
    if (*digest != f.sha256) modified.push_back(f.path);
  }
  Json out = Json::object();
  out["missing"] = missing;
  out["modified"] = modified;
  out["ok"] = missing.empty() && modified.empty();
  out["total"] = record->files.size();
  return out;
}

namespace {

CommandResult uninstall_handler(App& app, const Args& args) {
  auto r = uninstall_project(app, args.text("code"));
  if (!r) return std::unexpected(r.error());
  return Answer(Json(nullptr));
}

CommandResult set_enabled_handler(App& app, const Args& args) {
  // The longest of the UI commands: it moves the project's files aside or back.
  ScopedAllowBlocking allow("set_enabled runs on the UI thread: it moves the project's files and configuration lines");
  recover_if_idle(app);
  auto r = set_enabled(args.text("code"), args.boolean("enabled"));
  if (!r) return std::unexpected(r.error());
  return Answer(installed_to_json(*r));
}

CommandResult verify_handler(App& app, const Args& args) {
  recover_if_idle(app);
  auto r = verify_project(args.text("code"));
  if (!r) return std::unexpected(r.error());
  return Answer(std::move(*r));
}

}  // namespace

ORBEL_COMMAND("uninstall_project", uninstall_handler);
ORBEL_COMMAND("set_enabled", set_enabled_handler);
ORBEL_COMMAND("verify_project", verify_handler);

}  // namespace orbel
