#pragma once

#include <string_view>

// Most text helpers live in their own headers; included here for the files
// that still name this one.
#include "orbel/base/ascii.hpp"
#include "orbel/base/utf8.hpp"

namespace orbel {

// 4 to 32 bytes, each an ASCII letter, digit, "-" or "_".
bool valid_project_code(std::string_view text);

}  // namespace orbel
