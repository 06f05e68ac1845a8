#pragma once
// Starting a program with the user's desktop session: the desktop entry
// "<id>.desktop" in the autostart folder ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart), which the session runs at log-in.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orbel::platform {

struct AutostartEntry {
  std::string id;    // the application's identifier; the file is "<id>.desktop"
  std::string name;  // what the session's settings show
  std::filesystem::path program;
  std::vector<std::string> args;
};

std::expected<std::filesystem::path, std::error_code> autostart_entry_path(std::string_view id);

// True when the entry of `id` is there, readable, not hidden, and its Exec
// runs `program` (an entry of that name that runs anything else is not ours).
bool autostart_entry_runs(std::string_view id, const std::filesystem::path& program);

// Writes the entry (replacing whatever had its name), creating the folder.
std::expected<void, std::error_code> write_autostart_entry(const AutostartEntry& entry);

// Removes the entry of `id` when it runs `program`; an entry that runs
// something else is left alone, and a missing one is no error.
std::expected<void, std::error_code> remove_autostart_entry(std::string_view id, const std::filesystem::path& program);

}  // namespace orbel::platform
