#pragma once
// The Windows machine the program expects, played by a folder: its
// "registry.reg" is the registry and each one-letter folder ("C", "D", ...)
// is a drive. Windows paths from the registry, from other programs' files and
// from Windows environment variables reach the file system through here.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbel::platform {

// $ORBLN_WINDOWS_ROOT when set and not empty (made absolute); otherwise the
// folder "windows" in the data folder (local application data joined with
// "Orbel Launcher"), which holds an empty registry and no drives until
// something is put there. Read anew on every call; never created here.
std::filesystem::path windows_root();

struct Drive {
  char letter;                 // 'C' to 'Z' (and 'A', 'B'), upper case
  std::filesystem::path root;  // the folder that plays "X:\"
};

// The drives present in the root, in letter order ("c" counts as C).
std::vector<Drive> drives();

// Turns a Windows path into a native one:
// - "C:\Games\GTA5", "c:/Games/GTA5", "C:Games" and "\\?\C:\Games" name the
//   folder "Games/GTA5" of drive C (a drive that is not there still maps, to a
//   path that does not exist);
// - "\Games" (no drive) is on drive C;
// - "\\server\share\x" maps below the root's folder "UNC";
// - an absolute native path ("/home/x") passes unchanged;
// - a relative path only has its backslashes turned into "/".
// As on Windows, "." and ".." are resolved and never climb above the drive,
// and names match their folder entries without regard to ASCII letter case
// when the exact name is not there (the folder is listed for that; within a
// ListingScope, once: folder_listings.hpp).
std::filesystem::path native_path(std::string_view path);

// The Windows form ("C:\Games\GTA5\GTA5.exe") of a native path inside a
// drive; any other path comes back as its native text.
std::string windows_path(const std::filesystem::path& native);

// A Windows environment variable read as it is (LOCALAPPDATA, APPDATA,
// ProgramData, USERPROFILE, ...) and mapped with native_path; none when unset.
std::optional<std::filesystem::path> windows_env_path(const char* name);

}  // namespace orbel::platform
