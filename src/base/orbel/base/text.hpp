#pragma once

#include <string_view>

// Most text helpers live in their own headers; included here for the files
// that still name this one.
#include "orbel/base/ascii.hpp"
#include "orbel/base/utf8.hpp"

namespace orbel {

// 4 to 32 bytes, each an ASCII letter, digit, "-" or "_".
bool valid_project_code(std::string_view text);

// A path text with a NUL in it: the system calls would see only the part
// before it, so a check and the use that follows could name two places.
constexpr bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace orbel
