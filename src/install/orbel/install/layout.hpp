#pragma once
// The finishing step of an install: decides which unpacked files are
// installed and where (wrapper folders, documentation, refused programs, game
// code, server resources, DLC packs, client mods, a game, OIV packages, plain
// files), then hands the copy plan to placement.
//
// Walks never follow links: a link found in the work folder is neither a file
// nor a folder here, so nothing outside the work folder is ever read.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbel/core/app_state.hpp"
#include "orbel/core/error.hpp"
#include "orbel/install/installed.hpp"
#include "orbel/install/placement.hpp"

namespace orbel {

// What the layout decided for one install.
struct Layout {
  CopyPlan plan;                       // one entry per file to place
  std::filesystem::path base;          // becomes the record's `target_dir`
  std::vector<std::string> resources;  // server resources, duplicates included
  // Entries left out because an earlier one lands on the same destination.
  CopyPlan duplicates;
  // Mode "oiv": the packages to save, full paths in walk order.
  std::vector<std::filesystem::path> oiv_packages;
};

// Everything short of writing: the filters, the refusals and the layout. Fills
// the record's `has_code`, `dlc_items` (DLC packs) and `game_exe` (mode
// "game"). `target` may be none only for mode "oiv".
std::expected<Layout, CommandError> plan_layout(Installed& record, const std::filesystem::path& work,
                                                std::string_view mode, bool allow_code,
                                                const std::optional<std::filesystem::path>& target);

// The refusal for a plan whose files would overwrite each other or another
// project's files; none when there is nothing to confirm.
std::optional<CommandError> layout_conflicts(const Layout& layout, const Installed& record, std::string_view code);

// Plans, then places the files (or saves the OIV packages to Downloads).
// `fallback_download` carries the Downloads reason in its message: "no_oiv",
// "no_dlcpack" or "no_rpf".
std::expected<Installed, CommandError> install_extracted(Installed record, const std::filesystem::path& work,
                                                         std::string_view mode, bool allow_code, std::string_view code,
                                                         App& app, const std::optional<std::filesystem::path>& target,
                                                         bool allow_conflicts);

// The helpers, exposed for their tests.
namespace layout {

// Strips up to three wrapper folders (a lone folder that is not one of the
// game's own folder names).
std::filesystem::path find_content_root(const std::filesystem::path& work);
// Every file below `folder`, depth first in name order, relative to it;
// junk names are skipped (a junk folder is not entered).
std::vector<std::filesystem::path> list_files(const std::filesystem::path& folder);
bool is_junk_name(std::string_view name);
// The text after the last "." of the file name, none for ".name" or no dot.
std::optional<std::string> extension_of(const std::filesystem::path& path);
// Compared lower-cased; `list` holds lower-case extensions without the dot.
bool has_extension_in(const std::filesystem::path& path, const std::vector<std::string_view>& list);
std::string sanitize_resource_name(std::string_view text);
// Folders holding "fxmanifest.lua" or "__resource.lua", one to four levels
// down, in name order; names sanitised (empty when nothing is left).
std::vector<std::pair<std::string, std::filesystem::path>> find_resource_folders(const std::filesystem::path& folder);
// Folders holding "dlc.rpf", up to five levels down; named by their folder.
std::vector<std::pair<std::string, std::filesystem::path>> find_dlc_packs(const std::filesystem::path& folder);
// The game's executable among the relative paths, or none.
std::optional<std::filesystem::path> find_game_exe(std::string_view game_exe,
                                                   const std::vector<std::filesystem::path>& files);

}  // namespace layout

}  // namespace orbel
