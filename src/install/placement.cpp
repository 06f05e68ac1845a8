#include "orbel/install/placement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <set>

#include <fmt/format.h>

#include "orbel/base/text.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/install/downloads_folder.hpp"
#include "orbel/install/journal.hpp"
#include "orbel/install/progress.hpp"
#include "orbel/install/removal.hpp"
#include "orbel/install/server_cfg.hpp"
#include "orbel/install/staged_digest.hpp"

namespace orbel {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxConflicts = 200;

std::string conflict_key(std::string_view path_text_value) {
  std::string slashed(path_text_value);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return unicode_lower(slashed);
}

std::string local_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Where a replaced file's copy goes: its path under the placement base, or
// its bare name when it lies outside.
fs::path backup_path_for(const fs::path& backup_root, const fs::path& base, const fs::path& destination) {
  const fs::path rel = destination.lexically_normal().lexically_relative(base.lexically_normal());
  const bool under = !rel.empty() && *rel.begin() != ".." && rel != ".";
  return backup_root / (under ? rel : destination.filename());
}

// The folders missing above `destination`, upper first.
std::vector<fs::path> missing_parents(const fs::path& destination) {
  std::vector<fs::path> missing;
  for (fs::path p = destination.parent_path(); !p.empty(); p = p.parent_path()) {
    std::error_code ec;
    if (fs::exists(p, ec)) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  std::reverse(missing.begin(), missing.end());
  return missing;
}

// Creates the missing folders above `destination`, upper first, noting each.
std::expected<void, CommandError> create_parents(const fs::path& destination, std::vector<std::string>& dirs) {
  for (const auto& dir : missing_parents(destination)) {
    std::error_code ec;
    fs::create_directory(dir, ec);
    if (ec) {
      std::error_code ec2;
      if (!fs::is_directory(dir, ec2)) return std::unexpected(io_error(ec));
    }
    dirs.push_back(path_text(dir));
  }
  return {};
}

// A backup name that is free on disk and not promised to an earlier file of
// the same batch.
fs::path free_backup_path(const fs::path& wanted, std::set<fs::path>& reserved) {
  fs::path candidate = unique_file_path(wanted);
  for (std::uint64_t n = 2; reserved.contains(candidate); ++n) {
    candidate = unique_file_path(wanted.parent_path() /
                                 fmt::format("{} ({}){}", wanted.stem().string(), n, wanted.extension().string()));
  }
  reserved.insert(candidate);
  return candidate;
}

std::expected<void, CommandError> flush_file(const fs::path& file) {
  auto fd = open_fd(file, O_RDONLY);
  if (!fd) return std::unexpected(io_error(fd.error()));
  if (::fsync(fd->get()) != 0) return std::unexpected(io_error(errno_code()));
  return {};
}

// The copy of a replaced file appears under its name only once it is whole
// and on disk: recovery puts back whatever it finds there.
std::expected<void, CommandError> copy_backup(const fs::path& from, const fs::path& to) {
  static std::atomic<std::uint64_t> counter{0};
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return std::unexpected(io_error(ec));
  const fs::path tmp = to.parent_path() / fmt::format(".{}.{}-{}.orbel-part", to.filename().string().substr(0, 180),
                                                      ::getpid(), counter.fetch_add(1));
  auto done = [&]() -> std::expected<void, CommandError> {
    if (auto r = copy_file_hashed(from, tmp); !r) return std::unexpected(r.error());
    if (auto r = flush_file(tmp); !r) return r;
    fs::rename(tmp, to, ec);
    if (ec) return std::unexpected(io_error(ec));
    return {};
  }();
  if (!done) {
    fs::remove(tmp, ec);
    return done;
  }
  if (auto dir = open_fd(to.parent_path(), O_RDONLY | O_DIRECTORY)) ::fsync(dir->get());
  return {};
}

// Copies a whole file in the kernel (a reflink where the file system makes
// one), else through a buffer. The destination is created or truncated.
std::expected<std::uint64_t, std::error_code> copy_file_plain(const fs::path& from, const fs::path& to) {
  auto in = open_fd(from, O_RDONLY);
  if (!in) return std::unexpected(in.error());
  auto out = open_fd(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!out) return std::unexpected(out.error());
  std::uint64_t copied = 0;
  bool kernel = true;
  std::vector<char> buf;
  for (;;) {
    if (kernel) {
      const ssize_t n = ::copy_file_range(in->get(), nullptr, out->get(), nullptr, std::size_t{1} << 30, 0);
      if (n > 0) {
        copied += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n == 0) break;
      if (errno == EINTR) continue;
      // Not between these two file systems (or not at all): a plain copy
      // from where the kernel stopped.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
        return std::unexpected(errno_code());
      kernel = false;
      buf.resize(std::size_t{1} << 20);
    }
    const ssize_t n = ::read(in->get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_code());
    }
    if (n == 0) break;
    if (auto w = write_all(out->get(), std::string_view(buf.data(), static_cast<std::size_t>(n))); !w)
      return std::unexpected(w.error());
    copied += static_cast<std::uint64_t>(n);
  }
  if (auto closed = out->close(); !closed) return std::unexpected(closed.error());
  return copied;
}

// Puts one staged file at its destination. A file extraction hashed (and
// nothing touched since) is moved: renamed on one file system, else copied
// without being read again; its digest stays valid either way. Any other
// file, or one the plan still needs, is copied and hashed.
std::expected<HashedCopy, CommandError> move_or_copy(const fs::path& from, const fs::path& to, bool may_move) {
  if (may_move) {
    if (auto digest = staged_digest(from)) {
      if (::rename(from.c_str(), to.c_str()) == 0) return HashedCopy{std::move(digest->sha256), digest->size};
      if (errno == EXDEV) {
        auto copied = copy_file_plain(from, to);
        if (!copied) return std::unexpected(io_error(copied.error()));
        if (*copied == digest->size) return HashedCopy{std::move(digest->sha256), digest->size};
      }
    }
  }
  return copy_file_hashed(from, to);
}

// Flushes the file system that holds `dir` (one call for every file placed).
void sync_folder_fs(const fs::path& dir) {
  if (auto fd = open_fd(dir, O_RDONLY | O_DIRECTORY)) ::syncfs(fd->get());
}

}  // namespace

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

std::optional<fs::path> new_backup_path(std::string_view code, const fs::path& base, const fs::path& destination,
                                        std::set<fs::path>& reserved) {
  const auto root = backups_dir(code);
  if (!root) return std::nullopt;
  return free_backup_path(backup_path_for(*root / local_stamp(), base, destination), reserved);
}

std::optional<CommandError> find_conflicts(const CopyPlan& plan, std::string_view code) {
  const auto list = load_installed();
  // key -> index of the first record (file order) that placed it
  std::map<std::string, std::size_t> owners;
  for (std::size_t r = 0; r < list.size(); ++r) {
    const auto& rec = list[r];
    if (rec.code == code || rec.mode == "download" || rec.mode == "oiv") continue;
    for (const auto& f : rec.files) owners.emplace(conflict_key(f.path), r);
  }
  if (owners.empty()) return std::nullopt;
  Json files = Json::array();
  std::map<std::string, std::string> projects;  // code -> title
  std::set<std::string> titles;
  std::size_t count = 0;
  for (const auto& step : plan) {
    if (count == kMaxConflicts) break;
    const std::string dest = path_text(step.destination);
    auto it = owners.find(conflict_key(dest));
    if (it == owners.end()) continue;
    const auto& owner = list[it->second];
    files.push_back(dest);
    projects.emplace(owner.code, owner.title);
    titles.insert(owner.title);
    ++count;
  }
  if (count == 0) return std::nullopt;
  std::string joined;
  for (const auto& t : titles) {
    if (!joined.empty()) joined += ", ";
    joined += t;
  }
  std::vector<std::pair<std::string, std::string>> named(projects.begin(), projects.end());
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  Json project_list = Json::array();
  for (const auto& [c, t] : named) project_list.push_back(Json{{"code", c}, {"title", t}});
  auto error = command_error_owned(
      err::conflicts, fmt::format("Ce projet remplace {} fichier(s) déjà posé(s) par : {}.", count, joined));
  error.details = Json{{"files", files}, {"projects", project_list}};
  return error;
}

std::optional<Installed> previous_install(std::string_view code) {
  auto list = load_installed();
  auto it = std::find_if(list.begin(), list.end(), [&](const Installed& r) { return r.code == code; });
  if (it == list.end()) return std::nullopt;
  return std::move(*it);
}

namespace {

std::expected<void, CommandError> remove_install(App& app, const Installed& previous) {
  emit_install_progress(app, previous.code, "remove_previous", 0, 0);
  return remove_and_forget(previous.code);
}

}  // namespace

std::expected<void, CommandError> remove_previous_install(App& app, std::string_view code) {
  if (auto previous = previous_install(code)) return remove_install(app, *previous);
  return {};
}

namespace {

// Files announced to the journal per flush.
constexpr std::size_t kJournalBatch = 64;

// One planned copy of a batch.
struct Step {
  std::size_t index = 0;
  bool repeat = false;  // a second plan entry for a destination we placed
  fs::path backup;      // empty: nothing to keep
};

// Copies the plan into place, filling the record as it goes so that a
// rollback knows exactly what to undo. Each batch is announced to the
// journal (folders to make, destinations, whether they existed, where their
// backups go) before any of it is done.
std::expected<void, CommandError> copy_plan(Installed& record, const CopyPlan& plan, const fs::path& base,
                                            const fs::path& backup_root, std::string_view code, App& app,
                                            InstallJournal& journal) {
  const std::uint64_t total = plan.size();
  // Destinations this install has written: a second plan entry for one of
  // them must not "back up" our own file over the user's original.
  std::map<fs::path, std::size_t> placed;
  std::set<fs::path> planned;
  std::set<fs::path> reserved_backups;
  // How often each source is still to be placed: only its last use may move it.
  std::map<fs::path, std::size_t> uses;
  for (const auto& step : plan) ++uses[step.source.lexically_normal()];
  for (std::size_t start = 0; start < plan.size(); start += kJournalBatch) {
    const std::size_t end = std::min(plan.size(), start + kJournalBatch);
    std::vector<std::string> dirs;
    std::set<fs::path> dirs_seen;
    std::vector<JournalFile> files;
    std::vector<Step> steps;
    for (std::size_t i = start; i < end; ++i) {
      const fs::path& dest = plan[i].destination;
      for (const auto& d : missing_parents(dest)) {
        if (dirs_seen.insert(d).second) dirs.push_back(path_text(d));
      }
      Step step{i, !planned.insert(dest.lexically_normal()).second, {}};
      if (!step.repeat) {
        const bool existed = entry_exists(dest);
        // A same-named file from outside the base must not overwrite another
        // file's backup.
        if (existed) step.backup = free_backup_path(backup_path_for(backup_root, base, dest), reserved_backups);
        files.push_back(JournalFile{path_text(dest), existed, step.backup.empty() ? "" : path_text(step.backup)});
      }
      steps.push_back(std::move(step));
    }
    if (auto r = journal.add(dirs, files); !r) return r;

    for (const auto& step : steps) {
      const std::size_t i = step.index;
      const fs::path& dest = plan[i].destination;
      if (auto r = create_parents(dest, record.dirs); !r) return r;
      const bool existed = entry_exists(dest);
      if (!step.backup.empty()) {
        if (auto r = copy_backup(dest, step.backup); !r) return r;
        record.backups.push_back(Backup{path_text(dest), path_text(step.backup)});
      }
      const bool last_use = --uses[plan[i].source.lexically_normal()] == 0;
      auto copied = move_or_copy(plan[i].source, dest, last_use);
      if (!copied) {
        // A file that was not there before is ours alone: take the partial
        // copy away. A replaced one comes back from its backup in the rollback.
        if (!existed) {
          std::error_code ec;
          fs::remove(dest, ec);
        }
        return std::unexpected(copied.error());
      }
      const auto seen = placed.find(dest.lexically_normal());
      if (seen != placed.end()) {
        auto& entry = record.files[seen->second];
        record.size -= entry.size;
        entry.sha256 = copied->sha256;
        entry.size = copied->size;
      } else {
        placed.emplace(dest.lexically_normal(), record.files.size());
        record.files.push_back(InstalledFile{path_text(dest), copied->sha256, copied->size});
      }
      record.size += copied->size;
      if (i % 20 == 0 || i + 1 == total) emit_install_progress(app, code, "install", i + 1, total);
    }
  }
  return {};
}

std::expected<void, CommandError> add_server_lines(Installed& record, const fs::path& target,
                                                   const fs::path& backup_root,
                                                   const std::vector<std::string>& resources, InstallJournal& journal) {
  const fs::path cfg = target / "server.cfg";
  auto content = cfg_text::read(cfg);
  if (!content) return std::unexpected(content.error());
  std::error_code ec;
  fs::create_directories(backup_root, ec);
  if (ec) return std::unexpected(io_error(ec));
  if (*content) {
    fs::copy_file(cfg, backup_root / "server.cfg.bak", fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(io_error(ec));
  }
  const std::string text = content->value_or(std::string());
  auto lines = server_cfg_lines(text, resources, record.title);
  if (!lines.empty()) {
    if (auto r = journal.add_cfg(CfgEdit{path_text(cfg), lines}); !r) return r;
    if (auto w = cfg_text::replace(cfg, server_cfg_with_lines(text, lines)); !w) {
      return std::unexpected(io_error(w.error()));
    }
  }
  record.cfg = CfgEdit{path_text(cfg), std::move(lines)};
  return {};
}

}  // namespace

std::expected<Installed, CommandError> place_files(Installed record, const CopyPlan& plan, const fs::path& base,
                                                   const fs::path& target, const std::vector<std::string>& resources,
                                                   std::string_view code, App& app, bool allow_conflicts) {
  if (!allow_conflicts) {
    if (auto conflict = find_conflicts(plan, code)) return std::unexpected(std::move(*conflict));
  }
  // A server.cfg that is not text would stop the install half-way: say so
  // before anything is changed.
  if (!resources.empty()) {
    if (auto content = cfg_text::read(target / "server.cfg"); !content) return std::unexpected(content.error());
  }
  const auto root = backups_dir(code);
  if (!root) return std::unexpected(command_error(err::bad_request, "Code projet invalide."));
  // The previous version goes first, through a journal of its own: a cut
  // there is finished by recovery, and the project is then not installed,
  // as after a failed update.
  if (const auto previous = previous_install(code)) {
    if (auto r = remove_install(app, *previous); !r) return std::unexpected(r.error());
  }
  auto journal = InstallJournal::begin(code);
  if (!journal) return std::unexpected(journal.error());

  record.target_dir = path_text(base);
  record.resources = resources;
  const fs::path backup_root = *root / local_stamp();

  auto placed = copy_plan(record, plan, base, backup_root, code, app, *journal);
  if (placed && !resources.empty()) placed = add_server_lines(record, target, backup_root, resources, *journal);
  // Everything placed is on disk before the record says so.
  if (placed) sync_folder_fs(base);
  if (placed) placed = record_installed(record);
  if (!placed) {
    if (!remove_installed_files(record)) {
      // Something could not be undone: keep the record, and with it the
      // backups, so that an uninstall can finish the job later.
      (void)record_installed(record);
    } else {
      // Everything is back; the previous version, if any, is gone too.
      std::error_code ec;
      fs::remove_all(*root, ec);
    }
    journal->finish();
    return std::unexpected(placed.error());
  }
  journal->finish();
  return record;
}

}  // namespace orbel
