#pragma once
// The install command: one catalogue project, from the web API's description
// to the record in "installed.json", through target, download and one of the
// finishing steps (Downloads, extraction and placement, or an OIV package
// handed to the user).

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "orbel/base/json.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/error.hpp"
#include "orbel/install/installed.hpp"

namespace orbel {

struct InstallOptions {
  std::string code;
  std::optional<std::int64_t> version_id;
  bool allow_code = false;
  std::optional<std::string> target_override;
  bool allow_conflicts = false;
  std::optional<std::int64_t> variant_id;
  bool manual = false;
  bool accept_terms = false;
};

// Reads the command's `options` object; the JSON reader's message when a key
// holds a value of another type. Absent keys take their defaults.
std::expected<InstallOptions, std::string> read_install_options(const Json& value);

// Everything after the lock: checks, web API, target, download, finishing.
std::expected<Installed, CommandError> run_install(App& app, const ApiClient& api, const InstallOptions& options,
                                                   const std::shared_ptr<std::atomic<bool>>& cancel);

// The whole command: registers the cancel flag, waits its turn behind other
// installs and removals, runs the install.
std::expected<Installed, CommandError> install_project(App& app, const InstallOptions& options);

// The project's `latest` when not null, else the first version that belongs
// to no variant; null when there is none.
Json pick_default_version(const Json& latest, const Json& versions);

// Where the maker's own games go: the settings' `games_dir`, else the data
// folder's "Games"; created when missing.
std::filesystem::path games_folder();

// The body `check_updates` sends: one item per record, in list order.
Json update_check_body(const std::vector<Installed>& list, const std::vector<std::string>& beta);

}  // namespace orbel
