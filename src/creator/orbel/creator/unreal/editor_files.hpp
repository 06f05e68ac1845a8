#pragma once
// The Unreal tools read other programs' files: project files, the Epic
// launcher's install list and the editors' settings. Bounded in size and
// refused unless UTF-8, like a missing file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orbel/base/json.hpp"

namespace orbel::unreal {

// These files run to kilobytes; anything this large is not one of them.
inline constexpr std::uintmax_t kMaxEditorFileBytes = std::uintmax_t{16} << 20;

// The whole file (links followed); none when it is missing, unreadable,
// larger than kMaxEditorFileBytes or not valid UTF-8.
std::optional<std::string> read_editor_text(const std::filesystem::path& path);

// The text parsed as JSON after every U+FEFF at its start is dropped (the
// editors and the launcher write one, sometimes more); none when it is not
// JSON. A key given twice keeps its last value.
std::optional<Json> parse_editor_json(std::string_view text);

}  // namespace orbel::unreal
