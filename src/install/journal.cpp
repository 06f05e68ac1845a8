#include "orbel/install/journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "orbel/base/files.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/base/text.hpp"
#include "orbel/base/time.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/install/removal.hpp"
#include "orbel/install/server_cfg.hpp"

namespace orbel {
namespace fs = std::filesystem;

namespace {

void flush_folder(const fs::path& dir) {
  if (auto fd = open_fd(dir, O_RDONLY | O_DIRECTORY)) ::fsync(fd->get());
}

// One line per recovery in "<data>/install-recovery.log", and on stderr.
void log_recovery(const std::string& line) {
  const std::string text = fmt::format("{} {}\n", now_rfc3339(), line);
  std::fputs(text.c_str(), stderr);
  if (auto fd = open_fd(data_dir() / "install-recovery.log", O_WRONLY | O_CREAT | O_APPEND, 0644)) {
    (void)write_all(fd->get(), text);
  }
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// What a journal says, read back; a torn last line (the batch it announced
// was never started) ends the reading.
struct JournalText {
  std::string code;
  std::optional<Installed> previous;
  std::vector<std::string> dirs;
  std::vector<JournalFile> files;
  std::vector<CfgEdit> cfgs;
};

std::optional<Installed> record_from_json(const Json& value) {
  auto list = parse_installed(dump_compact(Json::array({value})));
  if (!list || list->size() != 1) return std::nullopt;
  return std::move(list->front());
}

// None when the header itself is unreadable: it is flushed before anything
// changes, so nothing did.
std::optional<JournalText> read_journal(std::string_view text) {
  JournalText out;
  bool header = true;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    if (nl == std::string_view::npos) break;  // torn: never flushed whole
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    auto parsed = parse_json(line);
    if (!parsed || !parsed->is_object()) break;
    const Json& entry = *parsed;
    if (header) {
      auto code = get_text(entry, "code");
      if (!code || !valid_project_code(*code)) return std::nullopt;
      out.code = *code;
      if (const Json* prev = find_member(entry, "previous"); prev != nullptr && !prev->is_null()) {
        out.previous = record_from_json(*prev);
        if (!out.previous) return std::nullopt;
      }
      header = false;
      continue;
    }
    if (const Json* dirs = get_array(entry, "dirs")) {
      for (const auto& d : *dirs) {
        if (auto t = text_value(d)) out.dirs.push_back(*t);
      }
    }
    if (const Json* files = get_array(entry, "files")) {
      for (const auto& f : *files) {
        JournalFile jf;
        jf.path = get_text(f, "path").value_or("");
        jf.existed = get_bool(f, "existed").value_or(false);
        jf.backup = get_text(f, "backup").value_or("");
        if (!jf.path.empty()) out.files.push_back(std::move(jf));
      }
    }
    if (const Json* cfg = get_object(entry, "cfg")) {
      out.cfgs.push_back(CfgEdit{get_text(*cfg, "file").value_or(""), {}});
      if (const Json* lines = get_array(*cfg, "lines")) {
        for (const auto& l : *lines) {
          if (auto t = text_value(l)) out.cfgs.back().lines.push_back(*t);
        }
      }
    }
  }
  if (header) return std::nullopt;
  return out;
}

std::expected<void, CommandError> put_back(const fs::path& backup, const fs::path& original) {
  std::error_code ec;
  if (original.has_parent_path()) fs::create_directories(original.parent_path(), ec);
  if (ec) return std::unexpected(io_error(ec));
  fs::copy_file(backup, original, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(io_error(ec));
  return {};
}

}  // namespace

fs::path install_journal_path() { return data_dir() / "install-journal"; }

std::expected<InstallJournal, CommandError> InstallJournal::begin(std::string_view code,
                                                                  const std::optional<Installed>& previous) {
  const fs::path path = install_journal_path();
  auto fd = open_fd(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!fd) return std::unexpected(io_error(fd.error()));
  InstallJournal journal(std::move(*fd));
  Json header = Json::object();
  header["code"] = std::string(code);
  header["previous"] = previous ? installed_to_json(*previous) : Json(nullptr);
  if (auto r = journal.append(header); !r) {
    journal.finish();
    return std::unexpected(r.error());
  }
  // The journal's name must outlive a power cut too.
  flush_folder(path.parent_path());
  return journal;
}

std::expected<void, CommandError> InstallJournal::append(const Json& entry) {
  if (auto w = write_all(fd_.get(), dump_compact(entry) + "\n"); !w) return std::unexpected(io_error(w.error()));
  if (::fdatasync(fd_.get()) != 0) return std::unexpected(io_error(errno_code()));
  return {};
}

std::expected<void, CommandError> InstallJournal::add(const std::vector<std::string>& dirs,
                                                      const std::vector<JournalFile>& files) {
  if (dirs.empty() && files.empty()) return {};
  Json entry = Json::object();
  entry["dirs"] = dirs;
  Json list = Json::array();
  for (const auto& f : files) list.push_back(Json{{"backup", f.backup}, {"existed", f.existed}, {"path", f.path}});
  entry["files"] = std::move(list);
  return append(entry);
}

std::expected<void, CommandError> InstallJournal::add_cfg(const CfgEdit& cfg) {
  return append(Json{{"cfg", Json{{"file", cfg.file}, {"lines", cfg.lines}}}});
}

void InstallJournal::finish() {
  fd_.reset();
  std::error_code ec;
  fs::remove(install_journal_path(), ec);
}

std::expected<std::optional<RecoveryReport>, CommandError> recover_install_journal() {
  const fs::path path = install_journal_path();
  auto bytes = read_file(path);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return std::unexpected(io_error(bytes.error()));
  }
  auto journal = read_journal(*bytes);
  if (!journal) {
    log_recovery("journal d'installation illisible : rien n'avait encore changé, il est supprimé");
    std::error_code ec;
    fs::remove(path, ec);
    return std::nullopt;
  }
  RecoveryReport report;
  report.code = journal->code;
  std::optional<CommandError> failure;
  auto keep = [&](CommandError e) {
    if (!failure) failure = std::move(e);
  };
  // The version being replaced goes first, as the install had begun to do;
  // its own originals come back from its backups.
  if (journal->previous) {
    if (auto r = remove_installed_files(*journal->previous); !r) keep(r.error());
    else report.previous_removed = true;
  }
  // Last placed first: an original comes back over whatever we left there.
  for (auto it = journal->files.rbegin(); it != journal->files.rend(); ++it) {
    if (!it->existed) {
      if (!is_file(it->path)) continue;
      std::error_code ec;
      fs::remove(it->path, ec);
      if (ec) keep(io_error(ec));
      else ++report.removed;
    } else if (!it->backup.empty() && is_file(it->backup)) {
      if (auto r = put_back(it->backup, it->path); !r) keep(r.error());
      else ++report.restored;
    }
    // No backup yet: the original was never touched.
  }
  for (const auto& cfg : journal->cfgs) {
    if (auto r = revert_cfg_lines(cfg); !r) keep(r.error());
    else report.cfg_reverted = true;
  }
  // Only folders left empty go, inner ones first.
  std::vector<std::string> dirs = journal->dirs;
  if (journal->previous) dirs.insert(dirs.end(), journal->previous->dirs.begin(), journal->previous->dirs.end());
  remove_empty_dirs(dirs);
  if (failure) {
    log_recovery(
        fmt::format("reprise de l'installation interrompue de {} inachevée : {}", report.code, failure->message));
    return std::unexpected(std::move(*failure));
  }
  // The previous record, or the new one if it was saved just before the
  // end: either way the project is no longer installed.
  if (auto r = forget_installed(journal->code); !r) return std::unexpected(r.error());
  std::error_code ec;
  fs::remove(path, ec);
  log_recovery(
      fmt::format("installation interrompue de {} annulée : {} fichier(s) posé(s) supprimé(s), {} original(aux) remis, "
                  "version précédente {}, server.cfg {}",
                  report.code, report.removed, report.restored, report.previous_removed ? "retirée" : "absente",
                  report.cfg_reverted ? "rétabli" : "inchangé"));
  return report;
}

void recover_if_idle(App& app) {
  if (app.state == nullptr) return;
  auto turn = InstallTurn::try_take(*app.state);
  if (!turn) return;
  (void)recover_install_journal();
}

// At start-up, before the first command.
ORBEL_START_STEP(recover_if_idle);

}  // namespace orbel
