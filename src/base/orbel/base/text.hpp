#pragma once

#include <string>
#include <string_view>

namespace orbel {

// 4 to 32 bytes, each an ASCII letter, digit, "-" or "_".
bool valid_project_code(std::string_view text);

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);
bool equals_ascii_ci(std::string_view a, std::string_view b);
std::string to_lower_ascii(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view text);

// Decodes UTF-16LE into UTF-8, replacing unpaired surrogates with U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes);
std::string utf8_to_utf16le(std::string_view text);

}  // namespace orbel
