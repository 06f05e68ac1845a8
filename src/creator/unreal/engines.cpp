/*
 * Finds installed engine editors in two places: the launcher's install lists, and the store game
 * whose type is kFortniteType. list_engine_installs reads each list path from
 * read_launcher_installed through read_editor_text and parse_editor_json. add_installs then turns
 * each matching entry into an EngineInstall. find_uefn_editor takes its folder from
 * scan_store_games instead.
 */
#include "orbel/creator/unreal/engines.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "orbel/base/json_read.hpp"
#include "orbel/creator/unreal/editor_files.hpp"
#include "orbel/creator/unreal/store_sources.hpp"
#include "orbel/platform/drives.hpp"

namespace orbel::unreal {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEnginePrefix = "UE_";
constexpr const char* kEditorNames[] = {"UnrealEditor.exe", "UE4Editor.exe"};
constexpr std::string_view kFortniteType = "fortnite_island";

// The error_code overload reports failures through ec, so a missing or unreadable path counts as
// not a regular file rather than throwing.
bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

void add_installs(const Json& list, std::vector<EngineInstall>& out) {
  for (const Json& item : list) {
    const std::string app = get_text(item, "AppName").value_or("");
    // Only entries whose AppName begins with kEnginePrefix are engines. The version kept is the
    // rest of the name, so "UE_5.3" gives "5.3".
    if (!app.starts_with(kEnginePrefix)) continue;
    // The launcher writes Windows paths.
    const fs::path binaries = platform::native_path(get_text(item, "InstallLocation").value_or("")) / "Engine" /
                              "Binaries" / "Win64";
    // The names are tried in order and the first present file wins, so an install holding both
    // files is listed once, under the first name.
    for (const char* name : kEditorNames) {
      if (regular_file(binaries / name)) {
        out.push_back(EngineInstall{app.substr(kEnginePrefix.size()), binaries / name});
        break;
      }
    }
  }
}

}  // namespace

std::vector<EngineInstall> list_engine_installs() {
  std::vector<EngineInstall> out;
  for (const std::string& candidate : read_launcher_installed()) {
    const auto text = read_editor_text(platform::native_path(candidate));
    // A list that cannot be read, is too large, is not JSON or lacks InstallationList is passed
    // over rather than failing the whole listing.
    if (!text) continue;
    const auto doc = parse_editor_json(*text);
    if (!doc) continue;
    if (const Json* list = get_array(*doc, "InstallationList")) add_installs(*list, out);
  }
  return out;
}

std::optional<fs::path> find_uefn_editor() {
  const auto games = scan_store_games();
  // The first store game of that type is used. Its editor must exist as a regular file under the
  // install folder, or there is none.
  const auto fortnite = std::ranges::find_if(games,
                                             [](const StoreInstall& g) { return g.orbel_type == kFortniteType; });
  if (fortnite == games.end()) return std::nullopt;
  fs::path editor = platform::native_path(fortnite->install_dir) / "FortniteGame" / "Binaries" / "Win64" /
                    "UnrealEditorFortnite-Win64-Shipping.exe";
  if (!regular_file(editor)) return std::nullopt;
  return editor;
}

}  // namespace orbel::unreal
