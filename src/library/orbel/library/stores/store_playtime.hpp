#pragma once
// The play time this launcher counted for store games, "store_playtime.json"
// in the data folder: {"steam:271590": {"seconds": 659, "last": 1767225600}}.
// The store-game watcher writes it; the store scan adds it to each game.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orbel {

struct Played {
  std::uint64_t seconds = 0;  // over every counted session
  std::int64_t last = 0;      // Unix seconds at the end of the last one
};

std::filesystem::path store_playtime_path();

// The table of a file's text; none when it is not JSON, not an object, or
// any entry has another shape.
std::optional<std::unordered_map<std::string, Played>> parse_store_playtime(std::string_view text);

// Store-game id to its play time. A missing, unreadable or invalid file, or
// any entry of another shape, gives an empty table.
std::unordered_map<std::string, Played> load_store_playtime();

// The file's text: the ids in byte order, each {seconds, last}, two-space
// indent.
std::string store_playtime_text(const std::unordered_map<std::string, Played>& table);

}  // namespace orbel
