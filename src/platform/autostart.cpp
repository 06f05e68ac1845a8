/*
 * Manages a per-user autostart desktop entry named by an id, kept in an "autostart" folder under
 * the RoamingAppData known folder. Writing checks the program path, makes the folder and replaces
 * the file atomically. Reading parses the file's Desktop Entry group, and removal deletes the file
 * only when that entry's Exec starts the given program, so an entry that runs another program is
 * left in place.
 */
#include "orbel/platform/autostart.hpp"

#include <cerrno>
#include <cstdio>

#include "orbel/base/files.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/platform/desktop_entry.hpp"
#include "orbel/platform/known_folders.hpp"

namespace orbel::platform {

std::expected<std::filesystem::path, std::error_code> autostart_entry_path(std::string_view id) {
  auto config = known_folder(KnownFolder::RoamingAppData);
  if (!config) return std::unexpected(config.error());
  return *config / "autostart" / (std::string(id) + ".desktop");
}

bool autostart_entry_runs(std::string_view id, const std::filesystem::path& program) {
  auto path = autostart_entry_path(id);
  if (!path) return false;
  auto text = read_desktop_file(*path);
  if (!text) return false;
  const auto keys = key_file_group(*text, "Desktop Entry");
  // A hidden entry counts as deleted.
  if (auto hidden = keys.find("Hidden"); hidden != keys.end() && hidden->second == "true") return false;
  auto exec = keys.find("Exec");
  if (exec == keys.end()) return false;
  auto args = exec_arguments(exec->second);
  // exec_arguments gives nullopt rather than an empty list, so front() has an element; only the
  // program is compared, not its arguments.
  return args && args->front() == program.string();
}

std::expected<void, std::error_code> write_autostart_entry(const AutostartEntry& entry) {
  // An empty path, one with a NUL byte, or one that is not UTF-8 is turned away before anything is
  // made on disk.
  if (auto usable = entry_path_usable(entry.program); !usable) return usable;
  auto path = autostart_entry_path(entry.id);
  if (!path) return std::unexpected(path.error());
  if (auto made = create_dir_owned(path->parent_path()); !made) return made;
  const std::string text = desktop_entry_text({
      {"Type", "Application"},
      {"Name", entry.name},
      {"Exec", exec_value(entry.program, entry.args)},
      {"Terminal", "false"},
  });
  return write_atomic(*path, text);
}

std::expected<void, std::error_code> remove_autostart_entry(std::string_view id, const std::filesystem::path& program) {
  // An entry that is missing, unreadable, hidden or runs another program counts as nothing to
  // remove and succeeds.
  if (!autostart_entry_runs(id, program)) return {};
  auto path = autostart_entry_path(id);
  if (!path) return std::unexpected(path.error());
  // A file already gone by the time of the remove call is not an error.
  if (std::remove(path->c_str()) != 0 && errno != ENOENT) return std::unexpected(errno_code());
  return {};
}

}  // namespace orbel::platform
