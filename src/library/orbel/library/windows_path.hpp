#pragma once
// Windows paths kept as text, as the registry and other programs' files give
// them ("C:\Program Files (x86)\Steam", "D:/SteamLibrary"). std::filesystem
// on Linux does not split at "\", so the library takes them apart here and
// reaches the files only through platform::native_path.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbel {

// "\" and "/" both separate on Windows.
constexpr bool is_windows_separator(char c) { return c == '\\' || c == '/'; }

// The folder above, as a slice of the text: "C:\Games\GTA5\" -> "C:\Games",
// "C:\Games" -> "C:\", "Games" -> ""; none for a root ("C:\", "\\srv\share",
// "\") or "".
std::optional<std::string> windows_parent(std::string_view path);

// The last component: "C:\Games\GTA5\" -> "GTA5"; "" for a root or "".
std::string windows_file_name(std::string_view path);

// `name` below `base` with one "\" between them: "C:\" + "Steam" ->
// "C:\Steam", "C:\Games" + "x\y" -> "C:\Games\x\y".
std::string windows_join(std::string_view base, std::string_view name);

// The two folder comparison keys. Both drop trailing separators and lower-case
// the text (full Unicode); only normalize_dir also turns "/" into "\", so
// "C:/Games" and "C:\Games" are one folder for it and two for same_path.
std::string normalize_dir(std::string_view path);
bool same_path(std::string_view a, std::string_view b);

// "C:\" to "Z:\", for the drives the machine has, in letter order.
std::vector<std::string> drive_roots();

}  // namespace orbel
