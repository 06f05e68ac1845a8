/*
 * Reads Steam's binary appinfo file into a map from app id to name, lower-cased type and workshop
 * flag. The magic at offset 0 picks a layout; entries follow as a 32-bit app id, a 32-bit size and
 * that many bytes, each parsed as a binary VDF object after a fixed header. The newest layout also
 * needs a key table read first. Damaged or unknown input gives a partial or empty map, never an
 * error.
 */
#include "orbel/library/stores/steam/appinfo.hpp"

#include <algorithm>
#include <optional>

#include "orbel/base/endian.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/library/stores/steam/binary_vdf.hpp"

namespace orbel {
namespace {

constexpr std::uint32_t kMagic27 = 0x07564427;
constexpr std::uint32_t kMagic28 = 0x07564428;
constexpr std::uint32_t kMagic29 = 0x07564429;

struct AppInfoLayout {
  std::size_t first_entry = 0;   // where the entries start
  std::size_t entry_header = 0;  // skipped bytes at the start of each entry's data
  // When set, object keys are indexes into a table whose 64-bit offset is stored at byte 8.
  bool key_table = false;
};

std::optional<AppInfoLayout> layout_of(std::uint32_t magic) {
  switch (magic) {
    case kMagic27: return AppInfoLayout{8, 40, false};
    case kMagic28: return AppInfoLayout{8, 60, false};
    case kMagic29: return AppInfoLayout{16, 60, true};
    default: return std::nullopt;
  }
}

// What the scan keeps of one application's object.
std::optional<SteamAppInfo> app_info_of(const VdfNode& object) {
  const VdfNode* common = vdf_path(object, {"appinfo", "common"});
  if (common == nullptr) return std::nullopt;
  SteamAppInfo info;
  info.name = vdf_text(vdf_get(*common, "name"));
  info.type = unicode_lower(vdf_text(vdf_get(*common, "type")));
  info.workshop_visible = vdf_text(vdf_get(*common, "workshop_visible")) == "1";
  return info;
}

}  // namespace

SteamAppInfoMap parse_appinfo(std::string_view file, const std::vector<std::uint32_t>* wanted) {
  SteamAppInfoMap map;
  const auto magic = read_le32(file, 0);
  const auto layout = magic ? layout_of(*magic) : std::nullopt;
  // An unknown magic, or a file shorter than the first entry offset, gives an empty map.
  if (!layout || file.size() < layout->first_entry) return map;

  std::optional<VdfKeyTable> keys;
  if (layout->key_table) {
    // Offsets come from the file: compared in 64 bits, never added past it.
    const std::uint64_t table = read_le64(file, 8).value_or(0);
    // The table needs room for its 32-bit count; its strings are bounds-checked by
    // VdfKeyTable::read.
    if (table > file.size() || file.size() - table < 4) return map;
    const auto count = read_le32(file, static_cast<std::size_t>(table));
    keys = VdfKeyTable::read(file, static_cast<std::size_t>(table) + 4, *count);
    if (!keys) return map;
  }

  std::uint64_t at = layout->first_entry;
  while (file.size() - at >= 4) {
    const std::uint32_t app_id = *read_le32(file, at);
    // An app id of 0 ends the entry list.
    if (app_id == 0 || file.size() - at < 8) break;
    const std::uint64_t size = *read_le32(file, at + 4);
    const std::uint64_t data = at + 8;
    if (size > file.size() - data) break;
    // Example: an entry at 8 with size 100 has its data at 16, and the next entry starts at 116.
    at = data + size;
    if (size <= layout->entry_header) continue;
    // `wanted` must be sorted ascending for binary_search; a null pointer reads every app.
    if (wanted != nullptr && !std::binary_search(wanted->begin(), wanted->end(), app_id)) continue;
    // The object cannot be read past its entry's end.
    const std::string_view entry = file.substr(static_cast<std::size_t>(data), static_cast<std::size_t>(size));
    std::size_t position = layout->entry_header;
    const auto object = parse_binary_vdf(entry, position, keys ? &*keys : nullptr);
    if (!object) continue;
    // A later entry with the same id replaces the earlier one.
    if (auto info = app_info_of(*object)) map.insert_or_assign(app_id, std::move(*info));
  }
  return map;
}

}  // namespace orbel
