#include "orbel/library/stores/store_playtime.hpp"

#include "orbel/base/files.hpp"
#include "orbel/base/json.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/core/data_dir.hpp"

namespace orbel {

std::filesystem::path store_playtime_path() { return data_dir() / "store_playtime.json"; }

std::unordered_map<std::string, Played> load_store_playtime() {
  const auto text = read_file(store_playtime_path());
  if (!text) return {};
  const auto json = parse_json(*text);
  if (!json || !json->is_object()) return {};
  std::unordered_map<std::string, Played> table;
  for (const auto& [id, entry] : json->get_ref<const Json::object_t&>()) {
    const auto seconds = get_u64(entry, "seconds");
    const auto last = get_i64(entry, "last");
    if (!seconds || !last) return {};  // one entry of another shape spoils the table
    table[id] = Played{*seconds, *last};
  }
  return table;
}

}  // namespace orbel
