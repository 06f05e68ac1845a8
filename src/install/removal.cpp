#include "orbel/install/removal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "orbel/base/files.hpp"
#include "orbel/base/text.hpp"
#include "orbel/base/threads.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/core/data_dir.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/install/journal.hpp"
#include "orbel/install/placement.hpp"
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

// Files of a disabled record that are back at their place: an enable cut
// short had moved them before the record could say so. Only a file whose
// digest is the recorded one counts (the user's own file stays).
std::vector<std::string> files_moved_back(const Installed& record) {
  std::vector<std::string> out;
  const auto dir = disabled_dir(record.code);
  if (!dir) return out;
  for (std::size_t n = 0; n < record.files.size(); ++n) {
    const auto& f = record.files[n];
    if (is_file(*dir / std::to_string(n)) || !is_file(f.path)) continue;
    auto digest = sha256_file(f.path);
    if (digest && *digest == f.sha256) out.push_back(f.path);
  }
  return out;
}

std::expected<void, CommandError> remove_installed_files(const Installed& record) {
  if (record.disabled) {
    FirstError first;
    if (const auto back = files_moved_back(record); !back.empty()) {
      for (const auto& path : back) {
        std::error_code ec;
        fs::remove(path, ec);
        if (ec) first.keep(io_error(ec));
      }
      for (const auto& b : record.backups) {
        if (std::find(back.begin(), back.end(), b.original) == back.end() || !is_file(b.backup)) continue;
        if (auto r = copy_over(b.backup, b.original); !r) first.keep(r.error());
      }
      if (record.cfg) {
        if (auto r = revert_cfg_lines(*record.cfg); !r) first.keep(r.error());
      }
    }
    // Kept while something failed above: the next removal tries again.
    if (first.error) return std::unexpected(*first.error);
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

// ---- plans ----------------------------------------------------------------------
//
// Two projects may place the same file (the second with the user's leave).
// Each in-game record that lists a path is one layer over the game's own
// file: its backup holds what lay below it when it came (none when nothing
// did), and the file on disk is the top layer's. A layer that leaves from
// the middle hands its backup to the layer directly above it, whose backup
// held the leaving layer's file: so every order of removal gives the
// original back. A layer that is enabled again goes on top.

namespace {

using Kind = FileStep::Kind;
using Phase = std::vector<FileStep>;

std::string path_key(std::string_view text) { return fs::path(std::string(text)).lexically_normal().string(); }

bool in_game(const Installed& r) { return !kept_aside_mode(r); }

FileStep step(Kind kind, std::string to, std::string from = {}) {
  FileStep s;
  s.kind = kind;
  s.to = std::move(to);
  s.from = std::move(from);
  return s;
}
FileStep move_step(std::string from, std::string to) { return step(Kind::move, std::move(to), std::move(from)); }
FileStep copy_step(std::string from, std::string to) { return step(Kind::copy, std::move(to), std::move(from)); }
FileStep remove_step(std::string path, bool best_effort = false) {
  FileStep s = step(Kind::remove, std::move(path));
  s.best_effort = best_effort;
  return s;
}
FileStep cfg_step(Kind kind, const CfgEdit& cfg) {
  FileStep s = step(kind, {});
  s.cfg = cfg;
  return s;
}
FileStep dirs_step(const std::vector<std::string>& dirs) {
  FileStep s = step(Kind::remove_empty_dirs, {});
  s.dirs = dirs;
  return s;
}

class Planner {
 public:
  Planner(std::vector<Installed> list, std::size_t self) : list_(std::move(list)), self_(self) {
    for (std::size_t i = 0; i < list_.size(); ++i) {
      const auto& r = list_[i];
      if (i == self_ || !in_game(r) || r.disabled) continue;
      for (const auto& f : r.files) {
        auto& ids = claims_[path_key(f.path)];
        if (ids.empty() || ids.back() != i) ids.push_back(i);
      }
    }
  }

  // Uninstall (`uninstall`: its backup and disabled folders go too), or the
  // removal of the version an update replaces.
  FilePlan remove(bool uninstall) {
    Phase first, second, cleanup;
    const Installed& x = list_[self_];
    if (!in_game(x)) {
      for (const auto& f : x.files) first.push_back(remove_step(f.path, true));
      if (!x.target_dir.empty() && is_file(x.target_dir)) first.push_back(remove_step(x.target_dir, true));
    } else if (x.disabled) {
      remove_disabled(first, second);
    } else {
      std::set<std::string> handed;
      for (std::size_t n = 0; n < x.files.size(); ++n) {
        const std::string key = path_key(x.files[n].path);
        if (handed.contains(key)) continue;
        if (hand_over(n, nullptr, first, first, cleanup)) {
          handed.insert(key);
        } else if (is_file(x.files[n].path)) {
          first.push_back(remove_step(x.files[n].path));
        }
      }
      restore_backups(handed, second);
      second.push_back(dirs_step(x.dirs));
      if (x.cfg) second.push_back(cfg_step(Kind::cfg_revert, *x.cfg));
    }
    if (in_game(x)) hand_over_dirs();
    std::vector<RecordEdit> edits = other_edits();
    edits.push_back(RecordEdit{x.code, true, {}, {}, {}});
    if (uninstall) {
      if (auto d = backups_dir(x.code)) cleanup.push_back(step(Kind::remove_tree, d->string()));
      if (auto d = disabled_dir(x.code)) cleanup.push_back(step(Kind::remove_tree, d->string()));
    }
    return plan(uninstall ? "uninstall" : "remove", {std::move(first), std::move(second)}, std::move(edits),
                std::move(cleanup));
  }

  FilePlan disable(const fs::path& dir) {
    Phase first, second, cleanup;
    Installed x = list_[self_];
    first.push_back(step(Kind::make_dir, dir.string()));
    std::set<std::string> handed;
    for (std::size_t n = 0; n < x.files.size(); ++n) {
      const std::string key = path_key(x.files[n].path);
      if (handed.contains(key)) continue;
      const std::string aside = (dir / std::to_string(n)).string();
      if (hand_over(n, &aside, first, second, cleanup)) {
        handed.insert(key);
      } else if (is_file(x.files[n].path)) {
        first.push_back(move_step(x.files[n].path, aside));
      }
    }
    restore_backups(handed, second);
    if (x.cfg) second.push_back(cfg_step(Kind::cfg_revert, *x.cfg));
    // A backup handed over is no longer this project's.
    std::erase_if(x.backups, [&](const Backup& b) { return handed.contains(path_key(b.original)); });
    std::vector<RecordEdit> edits = other_edits();
    edits.push_back(RecordEdit{x.code, false, true, x.backups, {}});
    return plan("disable", {std::move(first), std::move(second)}, std::move(edits), std::move(cleanup));
  }

  // On top, as an install would be: what is in the way now is backed up
  // first, so that disabling or removing the project gives it back; where
  // nothing is, the project keeps no backup (what it kept when it was
  // installed may be another project's file since taken away).
  FilePlan enable(const fs::path& dir) {
    Phase first, second, third;
    Installed& x = list_[self_];
    for (std::size_t n = 0; n < x.files.size(); ++n) {
      const fs::path aside = dir / std::to_string(n);
      if (!is_file(aside)) continue;
      const std::string path = x.files[n].path;
      const std::string key = path_key(path);
      if (is_file(path)) {
        std::optional<std::string> slot;
        if (const Backup* b = backup_of(x, key)) slot = b->backup;
        else if ((slot = fresh_slot(x, path))) x.backups.push_back(Backup{path, *slot});
        if (slot) first.push_back(copy_step(path, *slot));
      } else {
        std::erase_if(x.backups, [&](const Backup& b) { return path_key(b.original) == key; });
      }
      second.push_back(move_step(aside.string(), path));
    }
    if (x.cfg) third.push_back(cfg_step(Kind::cfg_restore, *x.cfg));
    third.push_back(step(Kind::remove_tree, dir.string()));
    std::vector<RecordEdit> edits{RecordEdit{x.code, false, false, x.backups, {}}};
    return plan("enable", {std::move(first), std::move(second), std::move(third)}, std::move(edits), {});
  }

 private:
  struct Heir {
    std::size_t record;
    bool above;  // its backup holds the leaving project's file
  };

  FilePlan plan(std::string op, std::vector<Phase> phases, std::vector<RecordEdit> edits, Phase cleanup) {
    FilePlan out;
    out.code = list_[self_].code;
    out.op = std::move(op);
    for (auto& p : phases) {
      if (!p.empty()) out.phases.push_back(std::move(p));
    }
    FileStep records = step(Kind::records, {});
    records.edits = std::move(edits);
    out.phases.push_back({std::move(records)});
    if (!cleanup.empty()) out.phases.push_back(std::move(cleanup));
    return out;
  }

  static Backup* backup_of(Installed& r, const std::string& key) {
    for (auto& b : r.backups) {
      if (path_key(b.original) == key) return &b;
    }
    return nullptr;
  }
  // Records list thousands of files: each gets an index by path once.
  const InstalledFile* file_of(std::size_t r, const std::string& key) {
    auto [it, made] = files_by_path_.try_emplace(r);
    if (made) {
      const auto& files = list_[r].files;
      for (std::size_t n = files.size(); n-- > 0;) it->second[path_key(files[n].path)] = n;
    }
    const auto found = it->second.find(key);
    return found == it->second.end() ? nullptr : &list_[r].files[found->second];
  }

  std::optional<std::string> digest(const std::string& path) {
    auto it = digests_.find(path);
    if (it != digests_.end()) return it->second;
    std::optional<std::string> d;
    if (is_file(path)) {
      if (auto r = sha256_file(path)) d = std::move(*r);
    }
    return digests_.emplace(path, std::move(d)).first->second;
  }

  // The digest of what `r` kept below its file at `key`; none without one.
  std::optional<std::string> below(std::size_t r, const std::string& key) {
    const Backup* b = backup_of(list_[r], key);
    return b != nullptr ? digest(b->backup) : std::nullopt;
  }

  std::optional<std::string> fresh_slot(const Installed& r, const std::string& path) {
    auto slot = new_backup_path(r.code, fs::path(r.target_dir), fs::path(path), reserved_);
    if (!slot) return std::nullopt;
    return slot->string();
  }

  // The layers at a path, top first: the one whose file is on disk, then
  // the one whose file its backup holds, and so on. Where that trail ends
  // (a file changed by the user), the next is one no other layer's backup
  // holds. Among equal candidates (the same bytes shipped twice), the one
  // whose backup holds another's file goes first, so the trail goes on.
  std::vector<std::size_t> stack_at(const std::string& key, const std::string& path, std::vector<std::size_t> rest) {
    auto sha = [&](std::size_t id) -> std::optional<std::string> {
      const InstalledFile* f = file_of(id, key);
      if (f == nullptr || f->sha256.empty()) return std::nullopt;
      return f->sha256;
    };
    auto holds_another = [&](std::size_t id) {
      const auto b = below(id, key);
      return b && std::any_of(rest.begin(), rest.end(), [&](std::size_t o) { return o != id && sha(o) == b; });
    };
    std::vector<std::size_t> out;
    std::optional<std::string> cur = digest(path);
    while (!rest.empty()) {
      std::vector<std::size_t> candidates;
      for (std::size_t id : rest) {
        if (cur && sha(id) == cur) candidates.push_back(id);
      }
      if (candidates.empty()) {
        for (std::size_t id : rest) {
          const bool covered = std::any_of(
              rest.begin(), rest.end(), [&](std::size_t o) { return o != id && sha(id) && below(o, key) == sha(id); });
          if (!covered) candidates.push_back(id);
        }
      }
      if (candidates.empty()) candidates = rest;
      auto pick = std::find_if(candidates.begin(), candidates.end(), holds_another);
      const std::size_t chosen = pick != candidates.end() ? *pick : candidates.front();
      out.push_back(chosen);
      std::erase(rest, chosen);
      cur = below(chosen, key);
    }
    return out;
  }

  // Who takes over this project's place at its n-th file: the layer just
  // above it, if any.
  std::optional<Heir> heir(std::size_t n) {
    const InstalledFile& f = list_[self_].files[n];
    const std::string key = path_key(f.path);
    auto it = claims_.find(key);
    if (it == claims_.end()) return std::nullopt;
    std::vector<std::size_t> layers = it->second;
    layers.push_back(self_);
    const auto stack = stack_at(key, f.path, std::move(layers));
    const auto at = std::find(stack.begin(), stack.end(), self_);
    if (at == stack.begin()) return std::nullopt;  // on top
    const std::size_t above = *(at - 1);
    return Heir{above, !f.sha256.empty() && below(above, key) == f.sha256};
  }

  // Hands the n-th file's place to its heir, if it has one: this project's
  // backup (the original) becomes the heir's, or, when there was nothing
  // below this project, the heir keeps nothing either. `aside`: where this
  // project's own file goes when it is being disabled. Moves of the heir's
  // backup go in `first`, of ours in `second`.
  bool hand_over(std::size_t n, const std::string* aside, Phase& first, Phase& second, Phase& cleanup) {
    const auto h = heir(n);
    if (!h) return false;
    Installed& x = list_[self_];
    Installed& y = list_[h->record];
    const std::string& path = x.files[n].path;
    const std::string key = path_key(path);
    const Backup* ours = backup_of(x, key);
    const bool has_ours = ours != nullptr && is_file(ours->backup);
    Backup* theirs = backup_of(y, key);
    std::optional<std::string> theirs_path;
    if (theirs != nullptr) theirs_path = theirs->backup;
    if (h->above && aside != nullptr) first.push_back(move_step(*theirs_path, *aside));
    if (has_ours) {
      if (!theirs_path) {
        theirs_path = fresh_slot(y, path);
        if (!theirs_path) return false;
        y.backups.push_back(Backup{path, *theirs_path});
        changed_.insert(h->record);
      }
      second.push_back(move_step(ours->backup, *theirs_path));
    } else if (h->above) {
      std::erase_if(y.backups, [&](const Backup& b) { return path_key(b.original) == key; });
      changed_.insert(h->record);
      if (aside == nullptr) cleanup.push_back(remove_step(*theirs_path, true));
    }
    return true;
  }

  // The backups of every path this project still holds go back.
  void restore_backups(const std::set<std::string>& handed, Phase& phase) const {
    for (const auto& b : list_[self_].backups) {
      if (!handed.contains(path_key(b.original))) phase.push_back(copy_step(b.backup, b.original));
    }
  }

  // A disabled project's removal: its set-aside files go. Files of it back
  // at their place (an enable cut short before this build journalled it)
  // go too, with their originals put back, unless another project now has
  // that place.
  void remove_disabled(Phase& first, Phase& second) {
    const Installed& x = list_[self_];
    std::set<std::string> back;
    for (const auto& path : files_moved_back(x)) {
      if (!claims_.contains(path_key(path))) back.insert(path_key(path));
    }
    for (const auto& f : x.files) {
      if (back.contains(path_key(f.path))) first.push_back(remove_step(f.path));
    }
    if (auto d = disabled_dir(x.code)) first.push_back(step(Kind::remove_tree, d->string()));
    for (const auto& b : x.backups) {
      if (back.contains(path_key(b.original))) second.push_back(copy_step(b.backup, b.original));
    }
    second.push_back(dirs_step(x.dirs));
    if (!back.empty() && x.cfg) second.push_back(cfg_step(Kind::cfg_revert, *x.cfg));
  }

  // Folders this project made that hold other projects' files now become
  // theirs too, so that the last one out takes them away.
  void hand_over_dirs() {
    const Installed& x = list_[self_];
    std::map<std::string, std::string> made;
    for (const auto& d : x.dirs) made.emplace(path_key(d), d);
    if (made.empty()) return;
    for (std::size_t i = 0; i < list_.size(); ++i) {
      Installed& r = list_[i];
      if (i == self_ || !in_game(r)) continue;
      std::set<std::string> has;
      for (const auto& d : r.dirs) has.insert(path_key(d));
      for (const auto& f : r.files) {
        for (fs::path p = fs::path(path_key(f.path)).parent_path(); p.has_relative_path(); p = p.parent_path()) {
          auto it = made.find(p.string());
          if (it != made.end() && has.insert(it->first).second) {
            r.dirs.push_back(it->second);
            changed_.insert(i);
          }
        }
      }
    }
  }

  std::vector<RecordEdit> other_edits() const {
    std::vector<RecordEdit> out;
    for (std::size_t i : changed_) {
      out.push_back(RecordEdit{list_[i].code, false, {}, list_[i].backups, list_[i].dirs});
    }
    return out;
  }

  std::vector<Installed> list_;
  std::size_t self_;
  std::map<std::string, std::vector<std::size_t>> claims_;  // path -> other enabled in-game records
  std::map<std::string, std::optional<std::string>> digests_;
  std::map<std::size_t, std::map<std::string, std::size_t>> files_by_path_;
  std::set<std::size_t> changed_;
  std::set<fs::path> reserved_;
};

std::optional<std::size_t> find_index(const std::vector<Installed>& list, std::string_view code) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].code == code) return i;
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, CommandError> remove_and_forget(std::string_view code) {
  auto list = load_installed();
  const auto index = find_index(list, code);
  if (!index) return {};
  return run_file_plan(Planner(std::move(list), *index).remove(false));
}

// ---- commands -----------------------------------------------------------------

std::expected<void, CommandError> uninstall_project(App& app, std::string_view code) {
  InstallTurn turn(*app.state);
  auto recovered = recover_install_journal();
  if (!recovered) return std::unexpected(recovered.error());
  // The same command, cut short before: it is done now.
  if (*recovered && (*recovered)->op == "uninstall" && (*recovered)->code == code) return {};
  auto list = load_installed();
  const auto index = find_index(list, code);
  if (!index) return std::unexpected(command_error(err::not_installed, kNotInstalled));
  return run_file_plan(Planner(std::move(list), *index).remove(true));
}

std::expected<Installed, CommandError> set_enabled(App& app, std::string_view code, bool enabled) {
  // Never waits on the UI thread for a whole install.
  auto turn = InstallTurn::try_take(*app.state);
  if (!turn) {
    return std::unexpected(command_error(
        err::busy, "Une installation ou une suppression est en cours : réessaie quand elle sera terminée."));
  }
  if (auto recovered = recover_install_journal(); !recovered) return std::unexpected(recovered.error());
  auto list = load_installed();
  const auto index = find_index(list, code);
  if (!index) return std::unexpected(command_error(err::not_installed, kNotInstalled));
  const Installed& record = list[*index];
  if (kept_aside_mode(record)) return std::unexpected(command_error(err::bad_request, kNothingToDisable));
  if (enabled == !record.disabled) return record;
  const auto dir = disabled_dir(code);
  if (!dir) return std::unexpected(command_error(err::bad_request, "Code projet invalide."));
  // A configuration file that is not text is refused before anything moves.
  if (enabled && record.cfg) {
    if (auto text = cfg_text::read(record.cfg->file); !text) return std::unexpected(text.error());
  }
  Planner planner(std::move(list), *index);
  if (auto r = run_file_plan(enabled ? planner.enable(*dir) : planner.disable(*dir)); !r) {
    return std::unexpected(r.error());
  }
  auto after = load_installed();
  const auto changed = find_index(after, code);
  if (!changed) return std::unexpected(command_error(err::not_installed, kNotInstalled));
  return after[*changed];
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
  auto r = set_enabled(app, args.text("code"), args.boolean("enabled"));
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
