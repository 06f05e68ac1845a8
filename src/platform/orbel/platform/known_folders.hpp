#pragma once
// The user's standard folders, as the program asks for them by kind.

#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

namespace orbel::platform {

enum class KnownFolder { LocalAppData, RoamingAppData, Downloads, Documents };

// LocalAppData: $XDG_DATA_HOME, else ~/.local/share. RoamingAppData:
// $XDG_CONFIG_HOME, else ~/.config. Downloads and Documents: the user-dirs file
// (XDG_DOWNLOAD_DIR, XDG_DOCUMENTS_DIR), else ~/Downloads and ~/Documents.
// Relative XDG values are ignored; without $HOME the account's home is used.

std::expected<std::filesystem::path, std::error_code> known_folder(KnownFolder which);

// A folder private to this user for when no known folder can be had; never the
// shared /tmp itself.
std::filesystem::path user_temp_dir();

// Tests make one lookup fail (true) or behave again (false).
void fail_known_folder_for_tests(KnownFolder which, bool fail);

}  // namespace orbel::platform
