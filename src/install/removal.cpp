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
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/services.hpp"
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

void remove_dirs(const std::vector<std::string>& dirs) {
  std::vector<std::string> sorted_dirs = dirs;
  std::stable_sort(sorted_dirs.begin(), sorted_dirs.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& d : sorted_dirs) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(d, ec)) && fs::is_empty(d, ec) && !ec) fs::remove(d, ec);
  }
}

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

CommandError not_text_error(const fs::path& file) {
  return command_error_owned(
      err::io, fmt::format("Erreur de fichier : {} n'est pas un texte UTF-8 ; il n'a pas été modifié.", file.string()));
}

}  // namespace

// ---- server configuration text ----------------------------------------------

namespace cfg_text {
namespace {

// Length of the white-space character at `pos`, 0 when there is none.
std::size_t space_at(std::string_view text, std::size_t pos) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  auto i = static_cast<int32_t>(pos);
  UChar32 c = 0;
  U8_NEXT(s, i, static_cast<int32_t>(text.size()), c);
  if (c >= 0 && u_isUWhiteSpace(c)) return static_cast<std::size_t>(i) - pos;
  return 0;
}

// Length of the white-space character that ends just before `end`.
std::size_t space_before(std::string_view text, std::size_t end) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  auto i = static_cast<int32_t>(end);
  UChar32 c = 0;
  U8_PREV(s, 0, i, c);
  if (c >= 0 && u_isUWhiteSpace(c)) return end - static_cast<std::size_t>(i);
  return 0;
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t n = space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t n = space_at(text, pos);
    if (n > 0) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
      pos += n;
    } else {
      if (start == std::string_view::npos) start = pos;
      ++pos;
    }
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string without_lines(std::string_view text, const std::vector<std::string>& lines) {
  std::vector<std::string_view> pending;
  for (const auto& l : lines) pending.push_back(trim(l));
  std::vector<std::string_view> kept;
  for (auto piece : pieces(text)) {
    const auto t = trim(piece);
    auto it = std::find(pending.begin(), pending.end(), t);
    if (it != pending.end()) {
      pending.erase(it);
      continue;
    }
    kept.push_back(piece);
  }
  while (!kept.empty() && trim(kept.back()).empty()) kept.pop_back();
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out.append(kept[i]);
  }
  out.push_back('\n');
  return out;
}

std::string with_lines_restored(std::string_view text, const std::vector<std::string>& lines) {
  std::string base(text);
  while (!base.empty() && (base.back() == '\r' || base.back() == '\n')) base.pop_back();
  const auto existing = pieces(text);
  for (const auto& line : lines) {
    const auto want = trim(line);
    const bool present = std::any_of(existing.begin(), existing.end(),
                                     [&](std::string_view piece) { return trim(piece) == want; });
    if (!present) {
      base += "\r\n";
      base += line;
    }
  }
  base += "\r\n";
  return base;
}

std::expected<std::optional<std::string>, CommandError> read(const fs::path& file) {
  auto bytes = read_file(file);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::optional<std::string>{};
    return std::unexpected(io_error(bytes.error()));
  }
  if (!valid_utf8(*bytes)) return std::unexpected(not_text_error(file));
  return std::optional<std::string>(std::move(*bytes));
}

std::expected<void, std::error_code> replace(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  fs::path real = file;
  if (fs::is_symlink(file, ec)) {
    auto target = fs::canonical(file, ec);
    if (!ec) real = target;
  }
  struct stat st {};
  const bool existed = ::stat(real.c_str(), &st) == 0;
  const fs::path dir = real.parent_path().empty() ? fs::path(".") : real.parent_path();
  std::string tmpl = (dir / ("." + real.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (!fd) return std::unexpected(errno_code());
  auto fail = [&](std::error_code ec) -> std::expected<void, std::error_code> {
    fd.reset();
    ::unlink(tmpl.c_str());
    return std::unexpected(ec);
  };
  if (existed) {
    (void)::fchown(fd.get(), st.st_uid, st.st_gid);
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0) return fail(errno_code());
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd.get(), 0666 & ~mask) != 0) return fail(errno_code());
  }
  if (auto written = write_all(fd.get(), bytes); !written) return fail(written.error());
  if (::fsync(fd.get()) != 0) return fail(errno_code());
  if (auto closed = fd.close(); !closed) return fail(closed.error());
  if (::rename(tmpl.c_str(), real.c_str()) != 0) return fail(errno_code());
  return {};
}

}  // namespace cfg_text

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

std::expected<void, CommandError> revert_cfg_lines(const CfgEdit& cfg) {
  if (cfg.lines.empty()) return {};
  auto text = cfg_text::read(cfg.file);
  // Missing, unreadable or not text: nothing is written.
  if (!text || !*text) return {};
  const std::string out = cfg_text::without_lines(**text, cfg.lines);
  if (auto w = cfg_text::replace(cfg.file, out); !w) return std::unexpected(io_error(w.error()));
  return {};
}

std::expected<void, CommandError> remove_installed_files(const Installed& record) {
  if (record.disabled) {
    if (auto d = disabled_dir(record.code)) {
      std::error_code ec;
      fs::remove_all(*d, ec);
    }
    remove_dirs(record.dirs);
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
  remove_dirs(record.dirs);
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
  std::lock_guard lock(app.state->install_lock);
  const auto list = load_installed();
  const Installed* record = find_record(list, code);
  if (record == nullptr) return std::unexpected(command_error(err::not_installed, kNotInstalled));
  if (auto r = remove_installed_files(*record); !r) return std::unexpected(r.error());
  if (auto r = forget_installed(code); !r) return std::unexpected(r.error());
  if (auto dir = backups_dir(code)) {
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

CommandResult set_enabled_handler(App&, const Args& args) {
  // The longest of the UI commands: it moves the project's files aside or back.
  ScopedAllowBlocking allow("set_enabled runs on the UI thread: it moves the project's files and configuration lines");
  auto r = set_enabled(args.text("code"), args.boolean("enabled"));
  if (!r) return std::unexpected(r.error());
  return Answer(installed_to_json(*r));
}

CommandResult verify_handler(App&, const Args& args) {
  auto r = verify_project(args.text("code"));
  if (!r) return std::unexpected(r.error());
  return Answer(std::move(*r));
}

}  // namespace

ORBEL_COMMAND("uninstall_project", uninstall_handler);
ORBEL_COMMAND("set_enabled", set_enabled_handler);
ORBEL_COMMAND("verify_project", verify_handler);

}  // namespace orbel
