/*
 * Reads an editor's settings or list file as valid UTF-8 text of bounded size, and parses such
 * text as JSON. Callers pass read_editor_text's result on to parse_editor_json.
 */
#include "orbel/creator/unreal/editor_files.hpp"

#include <system_error>
#include <utility>

#include "orbel/base/files.hpp"
#include "orbel/base/utf8.hpp"

namespace orbel::unreal {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::optional<std::string> read_editor_text(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // A size that cannot be read, or one above kMaxEditorFileBytes, refuses the file before any of
  // it is loaded.
  if (ec || size > kMaxEditorFileBytes) return std::nullopt;
  auto bytes = read_file(path);
  // Checked again: the file may have grown since it was measured.
  if (!bytes || bytes->size() > kMaxEditorFileBytes || !valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// Strips every leading kByteOrderMark, so text that starts with the mark once or several times
// still parses. Invalid JSON gives none.
std::optional<Json> parse_editor_json(std::string_view text) {
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  auto parsed = parse_json(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace orbel::unreal
