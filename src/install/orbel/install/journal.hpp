#pragma once
// The install journal: "<data>/install-journal", written and flushed before
// an install first changes a game folder, appended as placement goes, and
// deleted once the record is saved. A journal found later belongs to an
// install that never finished (a crash, a kill, a power cut): recovery rolls
// it back to the state of a failed update, "the project is not installed".
//
// One JSON object per line: the header {"code", "previous"} (the record being
// replaced, or null), then {"dirs": [...]} / {"files": [{path, existed,
// backup}]} / {"cfg": {file, lines}} entries, each written and flushed before
// the changes it announces. A file is "ours" when it did not exist before;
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
  static std::expected<InstallJournal, CommandError> begin(std::string_view code,
                                                           const std::optional<Installed>& previous);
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

// What a recovery did, for the log and for tests.
struct RecoveryReport {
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
