/*
 * Guards file changes against a crash with one append-only journal in the data folder, which is
 * read at the next start to finish or undo the work. A file plan writes a header listing its
 * phases of steps, then a done marker after each phase but the last. Recovery resumes at the first
 * unmarked phase and reruns it in a mode that tolerates steps already done. An install journal
 * writes a header naming the project, then lines listing the folders, files and cfg lines it is
 * about to touch, so recovery can delete what was placed and restore originals. Each line is
 * synced before the work it announces, and recover_install_journal tells the two formats apart by
 * the op key in the first line.
 */
#include "orbel/install/journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <set>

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

// Syncs the folder itself so that names created, renamed or removed in it reach the disk; a folder
// that cannot be opened, or a failed sync, is passed over.
void flush_folder(const fs::path& dir) {
  if (auto fd = open_fd(dir, O_RDONLY | O_DIRECTORY)) ::fsync(fd->get());
}

// One line per recovery in "<data>/install-recovery.log", and on stderr.
void log_recovery(const std::string& line) {
  // The line is stamped with the current time. A log that cannot be opened or written is passed
  // over, and stderr still gets the line.
  const std::string text = fmt::format("{} {}\n", now_rfc3339(), line);
  std::fputs(text.c_str(), stderr);
  if (auto fd = open_fd(data_dir() / "install-recovery.log", O_WRONLY | O_CREAT | O_APPEND, 0644)) {
    (void)write_all(fd->get(), text);
  }
}

// symlink_status does not follow links, so a link is never taken for a file, and an error reads as
// false.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// What a journal says, read back; a torn last line (the batch it announced
// was never started) ends the reading.
struct JournalText {
  std::string code;
  // The record the install was replacing, when the header carried one.
  std::optional<Installed> previous;
  std::vector<std::string> dirs;
  // Files in the order they were announced; recovery walks them backwards.
  std::vector<JournalFile> files;
  std::vector<CfgEdit> cfgs;
};

// Wraps the value in a one-element array and reads it with parse_installed, so the header's record
// meets the same strict rules as installed.json.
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
    // A line that is not a JSON object ends the reading like a torn one; later lines are not
    // looked at.
    if (!parsed || !parsed->is_object()) break;
    const Json& entry = *parsed;
    if (header) {
      auto code = get_text(entry, "code");
      if (!code || !valid_project_code(*code)) return std::nullopt;
      out.code = *code;
      // A previous record that is present but does not read rejects the whole journal, just as a
      // bad code does.
      if (const Json* prev = find_member(entry, "previous"); prev != nullptr && !prev->is_null()) {
        out.previous = record_from_json(*prev);
        if (!out.previous) return std::nullopt;
      }
      header = false;
      continue;
    }
    // After the header, one line may carry dirs, files and a cfg together; each part is read on
    // its own, and items of the wrong type are skipped.
    if (const Json* dirs = get_array(entry, "dirs")) {
      for (const auto& d : *dirs) {
        if (auto t = text_value(d)) out.dirs.push_back(*t);
      }
    }
    if (const Json* files = get_array(entry, "files")) {
      for (const auto& f : *files) {
        JournalFile jf;
        jf.path = get_text(f, "path").value_or("");
        // Without existed, an entry counts as a file we placed, which recovery deletes; entries
        // with no path are dropped.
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
  // No header was read: the text was empty, or its first line was torn or not an object.
  if (header) return std::nullopt;
  return out;
}

// The line is written whole and then synced, so the caller acts only after the journal says what
// it will do.
std::expected<void, CommandError> append_line(int fd, const Json& entry) {
  if (auto w = write_all(fd, dump_compact(entry) + "\n"); !w) return std::unexpected(io_error(w.error()));
  if (::fdatasync(fd) != 0) return std::unexpected(io_error(errno_code()));
  return {};
}

// Missing parent folders are made first. The backup is copied, not moved, so it stays until its
// folder is cleared.
std::expected<void, CommandError> put_back(const fs::path& backup, const fs::path& original) {
  std::error_code ec;
  if (original.has_parent_path()) fs::create_directories(original.parent_path(), ec);
  if (ec) return std::unexpected(io_error(ec));
  fs::copy_file(backup, original, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(io_error(ec));
  return {};
}

// The backup and disabled folders of a project that is no longer installed.
void forget_folders(std::string_view code) {
  // Errors are ignored, and a code for which no folder path is given is skipped.
  std::error_code ec;
  if (auto d = backups_dir(code)) fs::remove_all(*d, ec);
  if (auto d = disabled_dir(code)) fs::remove_all(*d, ec);
}

// ---- plans of file steps -------------------------------------------------------

using Kind = FileStep::Kind;

// The names written as "do" in a plan; step_to_json and step_from_json both use this table. A kind
// missing here would be written with no "do", and read_plan would then reject the whole plan.
constexpr std::pair<Kind, std::string_view> kKindNames[] = {
    {Kind::make_dir, "make_dir"},
    {Kind::move, "move"},
    {Kind::copy, "copy"},
    {Kind::remove, "remove"},
    {Kind::remove_tree, "remove_tree"},
    {Kind::remove_empty_dirs, "remove_empty_dirs"},
    {Kind::cfg_revert, "cfg_revert"},
    {Kind::cfg_restore, "cfg_restore"},
    {Kind::records, "records"},
};

Json cfg_to_json(const CfgEdit& cfg) { return Json{{"file", cfg.file}, {"lines", cfg.lines}}; }

// Null when the value is absent or not an object, which makes a cfg step unreadable. A missing
// file key becomes empty text, and lines that are not text are skipped.
std::optional<CfgEdit> cfg_from_json(const Json* value) {
  if (value == nullptr || !value->is_object()) return std::nullopt;
  CfgEdit cfg{get_text(*value, "file").value_or(""), {}};
  if (const Json* lines = get_array(*value, "lines")) {
    for (const auto& l : *lines) {
      if (auto t = text_value(l)) cfg.lines.push_back(*t);
    }
  }
  return cfg;
}

Json texts_to_json(const std::vector<std::string>& texts) {
  Json out = Json::array();
  for (const auto& t : texts) out.push_back(t);
  return out;
}

// Absent or non-array input gives an empty list.
std::vector<std::string> texts_from_json(const Json* value) {
  std::vector<std::string> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const auto& v : *value) {
    if (auto t = text_value(v)) out.push_back(*t);
  }
  return out;
}

// Only what the edit changes is written. An unset disabled, backups or dirs stays out of the line,
// and edit_from_json reads its absence back as no change.
Json edit_to_json(const RecordEdit& e) {
  Json out = Json{{"code", e.code}};
  if (e.forget) out["forget"] = true;
  if (e.disabled) out["disabled"] = *e.disabled;
  if (e.backups) {
    Json list = Json::array();
    for (const auto& b : *e.backups) list.push_back(Json{{"backup", b.backup}, {"original", b.original}});
    out["backups"] = std::move(list);
  }
  if (e.dirs) out["dirs"] = texts_to_json(*e.dirs);
  return out;
}

RecordEdit edit_from_json(const Json& value) {
  RecordEdit e;
  e.code = get_text(value, "code").value_or("");
  e.forget = get_bool(value, "forget").value_or(false);
  e.disabled = get_bool(value, "disabled");
  if (const Json* list = get_array(value, "backups")) {
    e.backups.emplace();
    for (const auto& b : *list) {
      e.backups->push_back(Backup{get_text(b, "original").value_or(""), get_text(b, "backup").value_or("")});
    }
  }
  if (find_member(value, "dirs") != nullptr) e.dirs = texts_from_json(find_member(value, "dirs"));
  return e;
}

// make_dir, remove and remove_tree keep their path in to but write it as path; step_from_json
// takes to first and falls back to path. best_effort is written only for these three kinds.
Json step_to_json(const FileStep& step) {
  Json out = Json::object();
  for (const auto& [kind, name] : kKindNames) {
    if (kind == step.kind) out["do"] = std::string(name);
  }
  switch (step.kind) {
    case Kind::move:
    case Kind::copy:
      out["from"] = step.from;
      out["to"] = step.to;
      break;
    case Kind::make_dir:
    case Kind::remove:
    case Kind::remove_tree:
      out["path"] = step.to;
      if (step.best_effort) out["best_effort"] = true;
      break;
    case Kind::remove_empty_dirs: out["dirs"] = texts_to_json(step.dirs); break;
    case Kind::cfg_revert:
    case Kind::cfg_restore: out["cfg"] = cfg_to_json(step.cfg); break;
    case Kind::records: {
      Json edits = Json::array();
      for (const auto& e : step.edits) edits.push_back(edit_to_json(e));
      out["edits"] = std::move(edits);
      break;
    }
  }
  return out;
}

std::optional<FileStep> step_from_json(const Json& value) {
  const auto name = get_text(value, "do");
  if (!name) return std::nullopt;
  FileStep step;
  bool known = false;
  for (const auto& [kind, kind_name] : kKindNames) {
    if (kind_name == *name) {
      step.kind = kind;
      known = true;
    }
  }
  if (!known) return std::nullopt;
  step.from = get_text(value, "from").value_or("");
  step.to = get_text(value, "to").value_or(get_text(value, "path").value_or(""));
  step.best_effort = get_bool(value, "best_effort").value_or(false);
  // dirs and edits are read for every kind when present; kinds that do not use them ignore them.
  step.dirs = texts_from_json(find_member(value, "dirs"));
  if (step.kind == Kind::cfg_revert || step.kind == Kind::cfg_restore) {
    auto cfg = cfg_from_json(find_member(value, "cfg"));
    if (!cfg) return std::nullopt;
    step.cfg = std::move(*cfg);
  }
  if (const Json* edits = get_array(value, "edits")) {
    for (const auto& e : *edits) step.edits.push_back(edit_from_json(e));
  }
  return step;
}

Json plan_header(const FilePlan& plan) {
  Json phases = Json::array();
  for (const auto& phase : plan.phases) {
    Json steps = Json::array();
    for (const auto& step : phase) steps.push_back(step_to_json(step));
    phases.push_back(std::move(steps));
  }
  // The op key is what recover_install_journal uses to tell a plan from an install journal.
  return Json{{"code", plan.code}, {"op", plan.op}, {"phases", std::move(phases)}};
}

// The plan and how many of its phases are done; none when the header is not
// a plan.
struct PlanText {
  FilePlan plan;
  std::size_t done = 0;
};

std::optional<PlanText> read_plan(std::string_view text) {
  PlanText out;
  bool header = true;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    if (nl == std::string_view::npos) break;  // torn: never flushed whole
    auto parsed = parse_json(text.substr(0, nl));
    text.remove_prefix(nl + 1);
    if (!parsed || !parsed->is_object()) break;
    if (header) {
      out.plan.code = get_text(*parsed, "code").value_or("");
      out.plan.op = get_text(*parsed, "op").value_or("");
      const Json* phases = get_array(*parsed, "phases");
      if (phases == nullptr) return std::nullopt;
      for (const auto& phase : *phases) {
        if (!phase.is_array()) return std::nullopt;
        out.plan.phases.emplace_back();
        for (const auto& s : phase) {
          auto step = step_from_json(s);
          if (!step) return std::nullopt;
          out.plan.phases.back().push_back(std::move(*step));
        }
      }
      header = false;
      continue;
    }
    // Markers carry a count of finished phases, and the largest seen wins. {"done":1} then
    // {"done":2} gives 2, so the run resumes at phase index 2.
    if (auto done = get_u64(*parsed, "done")) out.done = std::max<std::size_t>(out.done, *done);
  }
  if (header) return std::nullopt;
  // Clamped so that a marker past the end cannot point beyond the plan.
  out.done = std::min(out.done, out.plan.phases.size());
  return out;
}

// The sibling a copy is written to before it takes its name. Always the
// same name, so that a copy cut short is overwritten by the next attempt.
fs::path part_path(const fs::path& to) {
  // The name is cut to 180 bytes before the dot and suffix are added. "a/data.pak" becomes
  // "a/.data.pak.orbel-part", and a long name stays at 192 bytes at most.
  return to.parent_path() / ("." + to.filename().string().substr(0, 180) + ".orbel-part");
}

std::expected<void, CommandError> make_parent(const fs::path& to) {
  std::error_code ec;
  if (to.has_parent_path()) fs::create_directories(to.parent_path(), ec);
  if (ec) return std::unexpected(io_error(ec));
  return {};
}

// Copies through the sibling and a rename; the copy is on disk before it
// takes its name.
std::expected<void, CommandError> copy_whole(const fs::path& from, const fs::path& to) {
  if (auto r = make_parent(to); !r) return r;
  const fs::path part = part_path(to);
  std::error_code ec;
  fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
  if (!ec) {
    if (auto fd = open_fd(part, O_RDONLY); fd && ::fsync(fd->get()) != 0) ec = errno_code();
  }
  // rename replaces any file already at to. On any failure the part file is removed and the error
  // is returned.
  if (!ec) fs::rename(part, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return std::unexpected(io_error(ec));
  }
  return {};
}

// A dangling link still counts as an entry, since the link is not followed.
bool exists_entry(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

std::expected<void, CommandError> move_step(const fs::path& from, const fs::path& to) {
  if (!exists_entry(from)) return {};  // moved before the cut
  if (auto r = make_parent(to); !r) return r;
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  // Only a cross-device rename falls back to copying; any other rename error is returned.
  if (errno != EXDEV) return std::unexpected(io_error(errno_code()));
  // Another file system: the whole copy first, then the source goes.
  if (auto r = copy_whole(from, to); !r) return r;
  std::error_code ec;
  fs::remove(from, ec);
  if (ec) return std::unexpected(io_error(ec));
  return {};
}

// Whether the first added line (the comment naming the project) is still in
// the file: a revert run again once it is gone would take out a line of the
// user's that happens to equal one of ours.
bool cfg_still_added(const CfgEdit& cfg) {
  if (cfg.lines.empty()) return false;
  auto text = cfg_text::read(cfg.file);
  // An unreadable or absent file counts as not added, so a revert that runs again leaves it alone.
  if (!text || !*text) return false;
  const auto first = cfg_text::trim(cfg.lines.front());
  for (auto piece : cfg_text::pieces(**text)) {
    if (cfg_text::trim(piece) == first) return true;
  }
  return false;
}

// All edits share one update_installed call, so they apply in order under one lock and are saved
// once. forget drops every record with the code; other edits change only the fields they set on
// each record with the code.
std::expected<void, CommandError> apply_edits(const std::vector<RecordEdit>& edits) {
  return update_installed([&](std::vector<Installed>& list) -> std::expected<void, CommandError> {
    for (const auto& e : edits) {
      if (e.forget) {
        std::erase_if(list, [&](const Installed& r) { return r.code == e.code; });
        continue;
      }
      for (auto& r : list) {
        if (r.code != e.code) continue;
        if (e.disabled) r.disabled = *e.disabled;
        if (e.backups) r.backups = *e.backups;
        if (e.dirs) r.dirs = *e.dirs;
      }
    }
    return {};
  });
}

// `again`: the step may have run before a cut.
std::expected<void, CommandError> run_step(const FileStep& step, bool again) {
  std::error_code ec;
  switch (step.kind) {
    case Kind::make_dir:
      if (auto r = create_dir_owned(step.to); !r) return std::unexpected(io_error(r.error()));
      return {};
    case Kind::move: return move_step(step.from, step.to);
    case Kind::copy:
      // A missing source, or one that is not a regular file, is taken as done.
      if (!is_file(step.from)) return {};
      return copy_whole(step.from, step.to);
    case Kind::remove: {
      const auto status = fs::symlink_status(step.to, ec);
      // An absent path counts as removed, and a folder is left alone; best_effort turns a failed
      // removal into success.
      if (status.type() == fs::file_type::not_found || fs::is_directory(status)) return {};
      fs::remove(step.to, ec);
      if (ec && !step.best_effort) return std::unexpected(io_error(ec));
      return {};
    }
    // Errors are ignored, so a tree that is already gone is fine.
    case Kind::remove_tree: fs::remove_all(step.to, ec); return {};
    case Kind::remove_empty_dirs: remove_empty_dirs(step.dirs); return {};
    case Kind::cfg_revert:
      if (again && !cfg_still_added(step.cfg)) return {};
      return revert_cfg_lines(step.cfg);
    case Kind::cfg_restore: {
      auto text = cfg_text::read(step.cfg.file);
      if (!text) return std::unexpected(text.error());
      // An absent file is treated as empty text before the lines are restored into it.
      const std::string out = cfg_text::with_lines_restored(text->value_or(std::string()), step.cfg.lines);
      if (auto w = cfg_text::replace(step.cfg.file, out); !w) return std::unexpected(io_error(w.error()));
      return {};
    }
    case Kind::records: return apply_edits(step.edits);
  }
  return {};
}

// The folders whose entries a phase changed, flushed so that its renames
// and deletions are on disk before the journal says the phase is done.
void flush_phase(const std::vector<FileStep>& phase) {
  // A set, so each folder is synced once even when several steps touch it.
  std::set<fs::path> dirs;
  auto parent = [&](const std::string& p) {
    if (!p.empty()) dirs.insert(fs::path(p).parent_path());
  };
  for (const auto& step : phase) {
    switch (step.kind) {
      case Kind::move:
        parent(step.from);
        parent(step.to);
        break;
      case Kind::copy:
      case Kind::make_dir:
      case Kind::remove:
      case Kind::remove_tree: parent(step.to); break;
      case Kind::cfg_revert:
      case Kind::cfg_restore: parent(step.cfg.file); break;
      case Kind::remove_empty_dirs:
      case Kind::records: break;  // empty folders; "installed.json" flushes itself
    }
  }
  for (const auto& d : dirs) flush_folder(d);
}

constexpr std::size_t kNoStop = std::numeric_limits<std::size_t>::max();
std::atomic<std::size_t> g_stop_after{kNoStop};

// The test seam: true once the allowed number of points has passed.
bool stop_now() {
  // Counts down by one per call. With steps set to 2, the first two calls move it to 1 and then 0
  // and return false; the third returns true and disarms it. A failed compare-exchange reloads
  // left, so each call takes exactly one point even when calls race.
  std::size_t left = g_stop_after.load();
  while (left != kNoStop) {
    if (left == 0) {
      g_stop_after.store(kNoStop);
      return true;
    }
    if (g_stop_after.compare_exchange_weak(left, left - 1)) return false;
  }
  return false;
}

CommandError stopped_error() { return command_error(err::internal, "Arrêt simulé pour un test."); }

// Runs the phases from `first` on, appending a marker after each but the
// last; `again` marks the first as one that may have run in part.
std::expected<void, CommandError> run_phases(const FilePlan& plan, std::size_t first, int fd, bool again, bool seam) {
  for (std::size_t p = first; p < plan.phases.size(); ++p) {
    std::optional<CommandError> failure;
    // Every step of a phase runs even after one fails, and only the first error is kept.
    for (const auto& step : plan.phases[p]) {
      if (seam && stop_now()) return std::unexpected(stopped_error());
      if (auto r = run_step(step, again && p == first); !r && !failure) failure = r.error();
    }
    // A failed phase is neither flushed nor marked, so a recovery runs it again with again set.
    if (failure) return std::unexpected(std::move(*failure));
    flush_phase(plan.phases[p]);
    // This seam point falls after the flush and before the marker, which leaves a phase done on
    // disk but not recorded in the journal.
    if (seam && stop_now()) return std::unexpected(stopped_error());
    // No marker follows the last phase, because the caller removes the journal instead. With three
    // phases, only done 1 and done 2 are ever written.
    if (p + 1 < plan.phases.size()) {
      if (auto r = append_line(fd, Json{{"done", p + 1}}); !r) return r;
    }
  }
  return {};
}

// Labels for the log lines; an unknown op is shown as it is.
std::string op_name(std::string_view op) {
  if (op == "uninstall") return "suppression";
  if (op == "remove") return "retrait de la version précédente";
  if (op == "disable") return "désactivation";
  if (op == "enable") return "activation";
  return std::string(op);
}

std::expected<std::optional<RecoveryReport>, CommandError> recover_plan(const fs::path& path, std::string_view text) {
  auto read = read_plan(text);
  if (!read) {
    // A whole header that is not a plan was not written by us: set it aside
    // for a look rather than act on it or block every install.
    std::error_code ec;
    fs::rename(path, fs::path(path.string() + ".unreadable"), ec);
    log_recovery("journal illisible mis de côté (install-journal.unreadable)");
    return std::nullopt;
  }
  // Opened for appending so the rerun adds its own markers. The seam is off during recovery, and
  // the first phase to run counts as possibly begun.
  auto fd = open_fd(path, O_WRONLY | O_APPEND);
  if (!fd) return std::unexpected(io_error(fd.error()));
  if (auto r = run_phases(read->plan, read->done, fd->get(), true, false); !r) {
    log_recovery(fmt::format("reprise après interruption ({} de {}) inachevée : {}", op_name(read->plan.op),
                             read->plan.code, r.error().message));
    // The journal stays in place, so the next start tries again from the last marker.
    return std::unexpected(r.error());
  }
  fd->reset();
  std::error_code ec;
  if (read->plan.op == "remove") {
    // The update, OIV package or save that it came before never ran: the
    // project is not installed, and what its backups held is back or
    // handed over.
    forget_folders(read->plan.code);
  }
  fs::remove(path, ec);
  log_recovery(fmt::format("reprise après interruption ({} de {}) terminée : {} phase(s) sur {} étaient faites",
                           op_name(read->plan.op), read->plan.code, read->done, read->plan.phases.size()));
  RecoveryReport report;
  report.op = read->plan.op;
  report.code = read->plan.code;
  return report;
}

}  // namespace

fs::path install_journal_path() { return data_dir() / "install-journal"; }

void stop_next_file_plan_after(std::size_t steps) { g_stop_after.store(steps); }

// O_TRUNC starts a fresh journal over whatever the file held. If the header cannot be written and
// synced, the file is removed at once, so no journal names work that never began; otherwise the
// folder is synced so the journal's name survives a cut.
std::expected<void, CommandError> run_file_plan(const FilePlan& plan) {
  const fs::path path = install_journal_path();
  auto fd = open_fd(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!fd) return std::unexpected(io_error(fd.error()));
  if (auto r = append_line(fd->get(), plan_header(plan)); !r) {
    fd->reset();
    std::error_code ec;
    fs::remove(path, ec);
    return r;
  }
  flush_folder(path.parent_path());
  auto ran = run_phases(plan, 0, fd->get(), false, true);
  // Disarmed after every run, so a seam set for one plan never reaches the next.
  g_stop_after.store(kNoStop);
  if (!ran) return ran;  // the journal stays for the next recovery
  fd->reset();
  std::error_code ec;
  fs::remove(path, ec);
  return {};
}

// Starts an install journal with previous as null. If the header cannot be written, finish closes
// and deletes the file before the error is returned.
std::expected<InstallJournal, CommandError> InstallJournal::begin(std::string_view code) {
  const fs::path path = install_journal_path();
  auto fd = open_fd(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!fd) return std::unexpected(io_error(fd.error()));
  InstallJournal journal(std::move(*fd));
  Json header = Json::object();
  header["code"] = std::string(code);
  header["previous"] = nullptr;
  if (auto r = journal.append(header); !r) {
    journal.finish();
    return std::unexpected(r.error());
  }
  // The journal's name must outlive a power cut too.
  flush_folder(path.parent_path());
  return journal;
}

std::expected<void, CommandError> InstallJournal::append(const Json& entry) { return append_line(fd_.get(), entry); }

// A call with nothing to record writes no line; otherwise both keys are written, even when one
// list is empty.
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

// One cfg per line; read_journal collects them in order, and recovery reverts each one.
std::expected<void, CommandError> InstallJournal::add_cfg(const CfgEdit& cfg) {
  return append(Json{{"cfg", Json{{"file", cfg.file}, {"lines", cfg.lines}}}});
}

// Used both on success and after a failed begin: the file is closed and deleted, with errors
// ignored.
void InstallJournal::finish() {
  fd_.reset();
  std::error_code ec;
  fs::remove(install_journal_path(), ec);
}

// Undoes an interrupted install. The previous version is removed first; then placed files are
// deleted or originals restored, cfg lines are reverted and empty folders removed. Only when no
// step failed are the record and folders forgotten and the journal deleted. A missing journal
// means nothing was cut short.
std::expected<std::optional<RecoveryReport>, CommandError> recover_install_journal() {
  const fs::path path = install_journal_path();
  auto bytes = read_file(path);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return std::unexpected(io_error(bytes.error()));
  }
  // Only a complete first line is looked at. A plan header is recognised by its op key, and
  // anything else is read as an install journal.
  if (const auto nl = bytes->find('\n'); nl != std::string::npos) {
    if (auto first = parse_json(std::string_view(*bytes).substr(0, nl));
        first && first->is_object() && find_member(*first, "op") != nullptr) {
      return recover_plan(path, *bytes);
    }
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
  // Keeps only the first error, so later steps still run and the first cause is the one reported.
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
    // A placed file is deleted only while it is still a regular file; one already gone is not
    // counted.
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
  // The previous version's folders are added too, since its files were removed above.
  if (journal->previous) dirs.insert(dirs.end(), journal->previous->dirs.begin(), journal->previous->dirs.end());
  remove_empty_dirs(dirs);
  // After any failure the journal and the record stay, so the next start repeats the whole undo.
  if (failure) {
    log_recovery(
        fmt::format("reprise de l'installation interrompue de {} inachevée : {}", report.code, failure->message));
    return std::unexpected(std::move(*failure));
  }
  // The previous record, or the new one if it was saved just before the
  // end: either way the project is no longer installed.
  if (auto r = forget_installed(journal->code); !r) return std::unexpected(r.error());
  forget_folders(journal->code);
  std::error_code ec;
  fs::remove(path, ec);
  log_recovery(
      fmt::format("installation interrompue de {} annulée : {} fichier(s) posé(s) supprimé(s), {} original(aux) remis, "
                  "version précédente {}, server.cfg {}",
                  report.code, report.removed, report.restored, report.previous_removed ? "retirée" : "absente",
                  report.cfg_reverted ? "rétabli" : "inchangé"));
  return report;
}

// Skips when there is no state or the install turn cannot be taken. The result is dropped; a
// journal left by a failed recovery is tried again at the next start.
void recover_if_idle(App& app) {
  if (app.state == nullptr) return;
  auto turn = InstallTurn::try_take(*app.state);
  if (!turn) return;
  (void)recover_install_journal();
}

// At start-up, before the first command.
ORBEL_START_STEP(recover_if_idle);

}  // namespace orbel
