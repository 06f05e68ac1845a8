/*
 * Maps a store game to a mod type name. A Steam app id found in kSteamApps decides first;
 * otherwise substrings and prefixes of the lowercased name are tested in a fixed order, and
 * nullopt means no known type. The returned views point at string literals, so they stay valid
 * after the call.
 */
#include "orbel/library/stores/mod_type.hpp"

#include <string>

#include "orbel/base/ascii.hpp"
#include "orbel/base/utf8.hpp"

namespace orbel {
namespace {

struct SteamApp {
  std::string_view app_id;
  std::string_view type;
};

constexpr SteamApp kSteamApps[] = {
    {"271590", "gtav_legacy"}, {"3240220", "gtav_enhanced"}, {"1174180", "rdr2_sp"}, {"12210", "gtaiv"},
    {"377160", "fallout"},     {"611670", "fallout"},        {"22380", "fallout"},   {"22300", "fallout"},
};

}  // namespace

std::optional<std::string_view> mod_type_for(std::string_view store, std::string_view id, std::string_view name) {
  if (store == "steam") {
    for (const auto& app : kSteamApps) {
      if (app.app_id == id) return app.type;
    }
  }
  const std::string lower = unicode_lower(name);
  const auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  if (has("grand theft auto v") || lower == "gta v" || lower.starts_with("gta v ") || has("gtav")) {
    // For example, "GTA V Enhanced" lowers to "gta v enhanced", which starts with "gta v " and
    // contains "enhanced".
    return has("enhanced") ? "gtav_enhanced" : "gtav_legacy";
  }
  if (has("red dead redemption 2")) return "rdr2_sp";
  if (has("grand theft auto iv")) return "gtaiv";
  if (lower.starts_with("fallout")) return "fallout";
  if (has("minecraft")) return "minecraft_mod";
  if ((store == "epic" && equals_ascii_ci(id, "fortnite")) || lower == "fortnite") return "fortnite_island";
  return std::nullopt;
}

}  // namespace orbel
