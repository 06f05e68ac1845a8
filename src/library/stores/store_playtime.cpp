/*
 * Keeps per-game play time in a JSON file in the data directory, mapping each id to its seconds
 * and its "last" value. Loading gives an empty table when the file is missing, is not a JSON
 * object, or holds any entry without both numbers. Saving inserts the entries in id order and
 * dumps them with a two-space indent.
 */
#include "orbel/library/stores/store_playtime.hpp"

#include <algorithm>
#include <vector>

#include "orbel/base/files.hpp"
#include "orbel/base/json.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/core/data_dir.hpp"

namespace orbel {

std::filesystem::path store_playtime_path() { return data_dir() / "store_playtime.json"; }

std::optional<std::unordered_map<std::string, Played>> parse_store_playtime(std::string_view text) {
  const auto json = parse_json(text);
  if (!json || !json->is_object()) return std::nullopt;
  std::unordered_map<std::string, Played> table;
  for (const auto& [id, entry] : json->get_ref<const Json::object_t&>()) {
    const auto seconds = get_u64(entry, "seconds");
    const auto last = get_i64(entry, "last");
    if (!seconds || !last) return std::nullopt;  // one entry of another shape spoils the table
    table[id] = Played{*seconds, *last};
  }
  return table;
}

std::unordered_map<std::string, Played> load_store_playtime() {
  const auto text = read_file(store_playtime_path());
  if (!text) return {};
  // A file that does not parse is treated like a missing one: an empty table, not an error.
  return parse_store_playtime(*text).value_or(std::unordered_map<std::string, Played>{});
}

std::string store_playtime_text(const std::unordered_map<std::string, Played>& table) {
  // Pointers to the map's entries are sorted instead of the entries being copied, because the
  // map's iteration order is unspecified.
  std::vector<const std::pair<const std::string, Played>*> entries;
  for (const auto& entry : table) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  Json out = Json::object();
  for (const auto* entry : entries) {
    out[entry->first] = Json{{"seconds", entry->second.seconds}, {"last", entry->second.last}};
  }
  return out.dump(2);
}

}  // namespace orbel
