/*
 * Turns an install target name into the folder where a project is installed. Names listed in the
 * table map to a game slot whose folder comes from the saved settings, plus an optional subfolder.
 * Any other target uses the caller's override folder, or else the folder recorded for the
 * project's code in the installed list. When no folder can be found, a need_path error is
 * returned, carrying details that name either the slot or "choose".
 */
#include "orbel/install/target.hpp"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "orbel/core/settings.hpp"
#include "orbel/core/slots.hpp"
#include "orbel/install/installed.hpp"

namespace orbel {
namespace {

namespace fs = std::filesystem;

struct SlotTarget {
  std::string_view target;
  std::string_view slot;
  std::string_view subfolder;  // empty: the slot folder itself
};

// Several targets can share one slot; for example, both "gtav_mods" and "gtav_legacy" resolve to
// the gta5_legacy folder itself.
constexpr std::array<SlotTarget, 11> kSlotTargets = {{
    {"rdr2_lml", "rdr2", "lml"},
    {"gtav_mods", "gta5_legacy", ""},
    {"gtav_legacy", "gta5_legacy", ""},
    {"gtav_enhanced", "gta5_enhanced", ""},
    {"gtaiv_update", "gtaiv", "update"},
    {"fallout_data", "fallout", "Data"},
    {"redm_resources", "redm_server", ""},
    {"minecraft_mods", "minecraft", "mods"},
    {"blender_addons", "blender_addons", ""},
    {"fivem_resources", "fivem_server", ""},
    {"fivem_client_mods", "fivem_app", "mods"},
}};

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

std::expected<fs::path, CommandError> resolve_install_target(std::string_view install_target,
                                                             const std::optional<std::string>& target_override,
                                                             std::string_view code) {
  // Settings are loaded only when a table entry matches. For a table target, an unset or invalid
  // slot folder ends in an error: neither the override nor the installed records are consulted.
  for (const auto& entry : kSlotTargets) {
    if (entry.target != install_target) continue;
    const Settings settings = load_settings();
    if (auto it = settings.paths.find(std::string(entry.slot));
        it != settings.paths.end() && slot_folder_valid(entry.slot, it->second)) {
      fs::path folder = it->second;
      if (!entry.subfolder.empty()) folder /= entry.subfolder;
      return folder;
    }
    const GameSlot* slot = find_slot(entry.slot);
    // The French slot label is used when the slot is known, otherwise the raw slot name. It
    // appears in both the message and the details.
    const std::string label(slot != nullptr ? slot->label_fr : entry.slot);
    CommandError error = command_error_owned(err::need_path,
                                             fmt::format("Indique le dossier « {} » pour installer ce projet.", label));
    error.details = sorted(Json{{"slot", std::string(entry.slot)}, {"label", label}});
    return std::unexpected(std::move(error));
  }

  // The override is used only when it names an existing folder. An empty string or a missing
  // folder falls through to the installed records.
  if (target_override && !target_override->empty() && is_folder(*target_override)) return fs::path(*target_override);
  // Only the first record with a matching code counts. If its folder is gone, the search stops
  // rather than trying later records.
  for (const Installed& record : load_installed()) {
    if (record.code != code) continue;
    if (is_folder(record.target_dir)) return fs::path(record.target_dir);
    break;
  }
  CommandError error = command_error(err::need_path, "Choisis le dossier où installer ce projet.");
  error.details = Json::object();
  (*error.details)["slot"] = "choose";
  return std::unexpected(std::move(error));
}

}  // namespace orbel
