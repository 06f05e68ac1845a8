#pragma once
// Making a program the user's handler of a URL scheme on the desktop: its
// desktop entry "$XDG_DATA_HOME/applications/<id>.desktop" (MimeType
// "x-scheme-handler/<scheme>;", Exec passing the link as %u), and the
// scheme's default in the user's "$XDG_CONFIG_HOME/mimeapps.list", written
// the way `xdg-mime default` writes it.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orbel::platform {

struct SchemeHandler {
  std::string id;      // the application's identifier; the entry is "<id>.desktop"
  std::string name;    // what the desktop shows for it
  std::string scheme;  // "zediverarevov"
  std::filesystem::path program;
};

struct SchemeRegistration {
  bool entry_written = false;    // the entry was missing or named another program
  bool default_written = false;  // the default line was added or replaced
  // The user's chosen handler when it is another program's (left as it is).
  std::optional<std::string> other_handler;
};

// Writes the entry when it differs from what it should be, then makes it the
// default unless the user's lists already choose an installed handler: ours
// (nothing to do) or another program's (left alone). A default naming an entry
// that no longer exists is replaced.
std::expected<SchemeRegistration, std::error_code> register_scheme_handler(const SchemeHandler& handler);

// The desktop id that the user's own mime-apps lists choose for `mime_type`
// ("x-scheme-handler/zediverarevov"): in the lists' order ($XDG_CONFIG_HOME,
// then $XDG_DATA_HOME/applications; in each, those of $XDG_CURRENT_DESKTOP
// first), the first entry of a "[Default Applications]" line whose desktop file
// is installed ($XDG_DATA_HOME and $XDG_DATA_DIRS). None when they choose none.
std::optional<std::string> user_default_handler(std::string_view mime_type);

}  // namespace orbel::platform
