// settings_get, settings_set and set_path, and the part of settings_set that
// needs nothing but the record: which patch keys apply and how.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "orbel/base/files.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/base/text.hpp"
#include "orbel/base/threads.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/core/settings_view.hpp"
#include "orbel/core/slots.hpp"

namespace orbel {
namespace {

using namespace std::string_view_literals;

// Only these codes are accepted for "lang"; any other text leaves the language unchanged.
constexpr std::array kLanguages = {"en"sv, "fr"sv, "de"sv, "es"sv, "mx"sv, "it"sv, "br"sv,
                                   "pl"sv, "tr"sv, "ru"sv, "ja"sv, "kr"sv, "zh"sv};
// The three accepted values of "install_mode"; anything else is ignored.
constexpr std::array kInstallModes = {"manual"sv, "auto"sv, "ask"sv};

template <class Test>
std::vector<std::string> collect(const Json& list, std::size_t max, Test test) {
  std::vector<std::string> out;
  for (const auto& item : list) {
    if (out.size() >= max) break;
    auto text = text_value(item);
    if (text && test(*text)) out.push_back(std::move(*text));
  }
  return out;
}

// The field is changed only when get_bool gives a value; an absent or unusable key leaves it as it
// was.
void set_bool(const Json& patch, std::string_view key, bool& field) {
  if (auto value = get_bool(patch, key)) field = *value;
}

}  // namespace

std::vector<std::string> collect_store_keys(const Json& list) {
  return collect(list, 20, [](const std::string& t) { return t.size() < 20; });
}

std::vector<std::string> collect_hidden_games(const Json& list) {
  return collect(list, 500, [](const std::string& t) { return t.size() < 120; });
}

std::vector<std::string> collect_interests(const Json& list) {
  return collect(list, 30, [](const std::string& t) { return t.size() < 40; });
}

std::vector<std::string> collect_beta_codes(const Json& list) {
  // Using the list's own size as the limit means beta codes are filtered only by validity, never
  // by count.
  return collect(list, list.size(), [](const std::string& t) { return valid_project_code(t); });
}

std::expected<void, CommandError> apply_settings_patch(Settings& s, const Json& patch) {
  // A patch that is not an object changes nothing and still succeeds, so the caller saves the
  // record unchanged.
  if (!patch.is_object()) return {};

  if (auto lang = get_text(patch, "lang"); lang && std::ranges::find(kLanguages, *lang) != kLanguages.end()) {
    s.lang = *lang;
  }
  set_bool(patch, "check_updates_on_start", s.check_updates_on_start);
  set_bool(patch, "clean_cache", s.clean_cache);
  set_bool(patch, "onboarded", s.onboarded);
  set_bool(patch, "compact", s.compact);
  set_bool(patch, "desktop_notifications", s.desktop_notifications);
  set_bool(patch, "music_enabled", s.music_enabled);
  if (auto volume = get_u64(patch, "music_volume")) {
    // Values above 100 are clamped, so 250 becomes 100. The file reader itself accepts up to 255.
    s.music_volume = static_cast<std::uint8_t>(std::min<std::uint64_t>(*volume, 100));
  }
  if (auto mode = get_text(patch, "install_mode");
      mode && std::ranges::find(kInstallModes, *mode) != kInstallModes.end()) {
    s.install_mode = *mode;
  }
  if (auto version = get_text(patch, "cgu_accepted"); version && version->size() <= 20) s.cgu_accepted = *version;
  // When an array is present it replaces the whole list, even if every item is rejected and the
  // list ends up empty.
  if (const Json* list = get_array(patch, "stores")) s.stores = collect_store_keys(*list);
  if (const Json* list = get_array(patch, "hidden_games")) s.hidden_games = collect_hidden_games(*list);
  if (const Json* list = get_array(patch, "interests")) s.interests = collect_interests(*list);
  if (const Json* list = get_array(patch, "beta")) s.beta = collect_beta_codes(*list);

  // An absent or null "games_dir" leaves the folder alone. A blank or non-text value clears it,
  // which falls back to the default games folder. Anything else must be creatable before it is
  // kept.
  if (const Json* dir = find_member(patch, "games_dir"); dir && !dir->is_null()) {
    const std::string folder = trim_unicode_space(text_value(*dir).value_or(""));
    if (folder.empty()) {
      s.games_dir.reset();
    } else {
      // Returning here leaves the earlier fields of this patch already applied. update_settings
      // then saves nothing, so the file is not touched.
      if (holds_nul(folder) || !create_dir_owned(folder))
        return std::unexpected(command_error(err::invalid_path, "Impossible de créer ce dossier."));
      s.games_dir = folder;
    }
  }
  return {};
}

namespace {

CommandResult settings_get(App&, const Args&) {
  ScopedAllowBlocking allow("settings_get runs on the UI thread: it reads settings.json");
  // A fresh load on each call, because settings are never cached; what the page gets is the view,
  // not the raw record.
  return settings_view(load_settings());
}

CommandResult settings_set(App&, const Args& args) {
  ScopedAllowBlocking allow("settings_set runs on the UI thread: it rewrites settings.json");
  const Json& patch = args.at("patch");
  // The patch is applied inside update_settings, so it always acts on the file's current contents,
  // not on an older copy.
  auto saved = update_settings([&](Settings& s) { return apply_settings_patch(s, patch); });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return settings_view(*saved);
}

std::string invalid_folder_message(const GameSlot& slot) {
  std::string hint;
  // Slots with markers get a hint naming each accepted file or folder, joined by " ou "; slots
  // without markers get no hint.
  if (!slot.markers.empty()) hint = fmt::format(" (on y attend : {})", fmt::join(slot.markers, " ou "));
  return fmt::format("Ce dossier ne ressemble pas à « {} »{}.", slot.label_fr, hint);
}

CommandResult set_path(App&, const Args& args) {
  ScopedAllowBlocking allow("set_path runs on the UI thread: a folder check and settings.json");
  const std::string& key = args.text("key");
  const std::optional<std::string> path = args.opt_text("path");
  const GameSlot* slot = find_slot(key);
  // An unknown key is refused before the settings lock is taken and before anything is loaded.
  if (slot == nullptr) return std::unexpected(command_error(err::bad_request, "Dossier inconnu."));
  auto saved = update_settings([&](Settings& s) -> std::expected<void, CommandError> {
    // A missing path, or one made only of Unicode spaces, removes the slot's folder instead of
    // being checked.
    if (!path || trim_unicode_space(*path).empty()) {
      s.paths.erase(key);
      return {};
    }
    // The folder is stored as received; only the emptiness test trims.
    if (holds_nul(*path) || !slot_folder_valid(key, *path)) {
      return std::unexpected(command_error_owned(err::invalid_path, invalid_folder_message(*slot)));
    }
    // The path is set only after the folder check passes, so a failed check leaves the earlier
    // folder in place.
    s.paths[key] = *path;
    return {};
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return settings_view(*saved);
}

ORBEL_COMMAND("settings_get", settings_get);
ORBEL_COMMAND("settings_set", settings_set);
ORBEL_COMMAND("set_path", set_path);

}  // namespace

}  // namespace orbel
