#include "orbel/library/stores/store_playtime.hpp"

#include "orbel/base/files.hpp"
#include "orbel/base/json.hpp"
#include "orbel/core/services.hpp"

namespace orbel {

std::filesystem::path store_playtime_path() { return data_dir() / "store_playtime.json"; }

std::unordered_map<std::string, Played> load_store_playtime() {
  const auto text = read_file(store_playtime_path());
  if (!text) return {};
  const auto json = parse_json(*text);
  if (!json || !json->is_object()) return {};
  std::unordered_map<std::string, Played> table;
  for (const auto& [id, entry] : json->get_ref<const Json::object_t&>()) {
    if (!entry.is_object()) return {};
    const auto seconds = entry.find("seconds");
    const auto last = entry.find("last");
    if (seconds == entry.end() || !seconds->is_number_unsigned()) return {};
    if (last == entry.end() || !last->is_number_integer()) return {};
    if (last->is_number_unsigned() && last->get<std::uint64_t>() > INT64_MAX) return {};
    table[id] = Played{seconds->get<std::uint64_t>(), last->get<std::int64_t>()};
  }
  return table;
}

}  // namespace orbel
