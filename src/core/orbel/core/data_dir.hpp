#pragma once
// The data folder the commands keep their files in.

#include <filesystem>
#include <string_view>

namespace orbel {

// The local application-data folder joined with "Orbel Launcher" (a private
// per-user folder when that cannot be had), created on every call.
std::filesystem::path data_dir();
std::filesystem::path data_subdir(std::string_view name);

}  // namespace orbel
