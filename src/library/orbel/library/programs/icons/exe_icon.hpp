#pragma once
// The icon of a program's file as a PNG, kept in the data folder's
// "cache/icons" so that a file's resources are decoded once per version:
// the cache name holds the path, the icon index and the file's write time.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbel::icons {

// Larger files are never read.
inline constexpr std::uint64_t kMaxIconSourceBytes = 629'145'600;

// The first 24 hex digits of SHA-256("v2|" + lower-cased path + "|" + index
// + "|" + write time in whole seconds since 1970), then ".png".
std::string icon_cache_name(std::string_view path, std::int32_t index, std::int64_t mtime_secs);

// data_subdir("cache") / "icons" (not created here).
std::filesystem::path icon_cache_dir();

// The PNG of the file at the Windows path `path`: a .png, .jpg, .jpeg or
// .bmp picture, an .ico file, or an executable's or DLL's icon group that
// `index` selects (see pe_icon_png). A cached answer is used as it is; an
// empty cache file says the file gave no icon. Files that cannot be read,
// and pictures that do not decode, leave no cache file.
std::optional<std::string> extract_exe_icon(std::string_view path, std::int32_t index);

}  // namespace orbel::icons
