#pragma once
// The setup step's link schemes on the desktop.

#include <filesystem>
#include <string>
#include <vector>

namespace orbel::shell {

// Makes `program` the user's handler of each scheme (its desktop entry and,
// unless the user chose another program, the default). Failures are reported
// on stderr and ignored.
void register_desktop_schemes(const std::vector<std::string>& schemes, const std::filesystem::path& program);

}  // namespace orbel::shell
