#pragma once
// The install journal: "<data>/install-journal", written and flushed before
// an install first changes a game folder, appended as placement goes, and
// deleted once the record is saved. A journal found later belongs to an
// install that never finished (a crash, a kill, a power cut): recovery rolls
// it back to the state of a failed update, "the project is not installed".
//
// One JSON object per line: the header {"code", "previous"} (null: the
// version being replaced is removed before, through a journal of its own;
// a journal of an older build may name it, and recovery removes it), then
// {"dirs": [...]} / {"files": [{path, existed, backup}]} / {"cfg": {file,
// lines}} entries, each written and flushed before the changes it
// announces. A file is "ours" when it did not exist before;
// a replaced one comes back from `backup` when that file is there (backups
// appear under their name only once complete, so either the original is
// still in place or its whole copy is). A move in place of a copy is
// recorded the same way.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/base/unique_fd.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/error.hpp"
#include "orbel/install/installed.hpp"

namespace orbel {

std::filesystem::path install_journal_path();

struct JournalFile {
  std::string path;      // the destination
  bool existed = false;  // something was there before: it has a backup
  std::string backup;    // where its copy goes (empty when nothing existed)
};

class InstallJournal {
 public:
  // Writes the header and flushes it (the data folder too). The caller holds
  // the install turn and has recovered any earlier journal.
  static std::expected<InstallJournal, CommandError> begin(std::string_view code);
  InstallJournal(InstallJournal&&) = default;
  InstallJournal& operator=(InstallJournal&&) = default;

  // One batch of planned changes, flushed before any of them is made.
  std::expected<void, CommandError> add(const std::vector<std::string>& dirs, const std::vector<JournalFile>& files);
  std::expected<void, CommandError> add_cfg(const CfgEdit& cfg);

  // The install is recorded (or fully undone): the journal goes.
  void finish();

 private:
  explicit InstallJournal(UniqueFd fd) : fd_(std::move(fd)) {}
  std::expected<void, CommandError> append(const Json& entry);
  UniqueFd fd_;
};

// ---- removal, disabling and enabling ----
//
// The same file holds, in place of an install's entries, a whole plan of
// file steps written and flushed before the first of them: the header
// {"code", "op", "phases": [[step, ...], ...]}, then {"done": n} once the
// first n phases are done and on disk. Each phase's steps touch distinct
// files and can be run again after a cut at any point, so recovery runs the
// phase that was cut and those after it: the command is finished, never
// half done. The record changes are a phase of their own; the steps after
// them only clean up.

// Changes to one record: dropped, or fields replaced.
struct RecordEdit {
  std::string code;
  bool forget = false;
  std::optional<bool> disabled;
  std::optional<std::vector<Backup>> backups;
  std::optional<std::vector<std::string>> dirs;
};

struct FileStep {
  enum class Kind {
    make_dir,           // `to`, with its parents
    move,               // `from` to `to`; done once `from` is gone
    copy,               // `from` over `to` (through a sibling and a rename); none when `from` is not a file
    remove,             // the file `to`; a failure is ignored when `best_effort`
    remove_tree,        // the folder `to` with everything in it; failures ignored
    remove_empty_dirs,  // `dirs` that are empty, longest first
    cfg_revert,         // the lines of `cfg` taken out of its file
    cfg_restore,        // the lines of `cfg` that are missing put back
    records,            // `edits` applied to "installed.json"
  };
  Kind kind = Kind::remove;
  std::string from;
  std::string to;
  bool best_effort = false;
  std::vector<std::string> dirs;
  CfgEdit cfg;
  std::vector<RecordEdit> edits;
};

struct FilePlan {
  std::string code;
  std::string op;  // "uninstall", "remove" (before an update), "disable", "enable"
  std::vector<std::vector<FileStep>> phases;
};

// Writes the plan to the journal and runs it. The caller holds the install
// turn and has recovered any earlier journal. A step that fails ends the
// run once the rest of its phase is done; the journal then stays, so that
// the next recovery (at start-up, or before the next command that touches
// project files) finishes it, and the first failure is returned.
std::expected<void, CommandError> run_file_plan(const FilePlan& plan);

// For tests: the next run_file_plan stops, as a kill would, after this many
// steps (phase markers and the journal stay as they are at that moment).
void stop_next_file_plan_after(std::size_t steps);

// What a recovery did, for the log and for tests.
struct RecoveryReport {
  std::string op = "install";  // an install is undone; the other commands are finished
  std::string code;
  std::size_t removed = 0;   // files we had placed, deleted
  std::size_t restored = 0;  // originals put back from their backups
  bool previous_removed = false;
  bool cfg_reverted = false;
};

// Rolls back a journal left behind, if any; the caller holds the install
// turn. Idempotent: a recovery cut short is finished by the next one. On
// failure the journal stays for the next attempt.
std::expected<std::optional<RecoveryReport>, CommandError> recover_install_journal();

// Before a command that touches a project's files without taking the turn
// (enable/disable, verify, deploy) and at start-up: recovers when nobody
// holds the turn. When someone does, they recovered when they took it.
void recover_if_idle(App& app);

}  // namespace orbel
