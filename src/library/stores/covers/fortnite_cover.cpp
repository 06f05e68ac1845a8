/*
 * Gives the first Fortnite island entry that has no cover a picture from cached Fortnite art. The
 * art list comes through a function held in g_read_fortnite_art; it starts as no_cache, which
 * yields nothing, until set_read_fortnite_art installs another. set_fortnite_cover keeps only the
 * art from the latest day, drops pictures that are unreadable, too small or too wide, and scores
 * the rest by pixel area plus keywords in their address. The winner's file name is stored after
 * the "local:fortnite/" prefix.
 */
#include "orbel/library/stores/covers/fortnite_cover.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "orbel/base/service_slot.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/image/header.hpp"
#include "orbel/library/stores/covers/fortnite_art.hpp"

namespace orbel {
namespace covers {
namespace {

// The slot's first function: it always returns an empty optional, so until another is set,
// set_fortnite_cover changes no game.
std::shared_ptr<FortniteArtFn> no_cache() {
  return std::make_shared<FortniteArtFn>([] { return std::optional<FortniteArtCache>(); });
}

// Constant-initialised, so the wiring unit may fill it during static
// initialisation whatever the order of the units.
constinit ServiceSlot<FortniteArtFn> g_read_fortnite_art{&no_cache};

}  // namespace

// Calls whatever function the slot holds at the moment of the call.
std::optional<FortniteArtCache> read_fortnite_art() { return g_read_fortnite_art.get()(); }

void set_read_fortnite_art(FortniteArtFn fn) {
  // A non-empty function is moved into a new shared_ptr; an empty one is passed to the slot as a
  // null pointer.
  g_read_fortnite_art.set(fn ? std::make_shared<FortniteArtFn>(std::move(fn)) : nullptr);
}

}  // namespace covers

namespace {

constexpr std::size_t kDayLength = 10;  // "2024-05-01"
constexpr std::uint32_t kMinWidth = 1200;
constexpr std::uint32_t kMinHeight = 600;
// Area divided by this in integer arithmetic; a 1920×1080 picture gives 2,073,600 / 250,000 = 8
// points, so one "keyart" match outweighs most size differences.
constexpr std::uint64_t kPixelsPerPoint = 250'000;
constexpr std::string_view kLocalCover = "local:fortnite/";

// Each word found anywhere in the lowercased address adds its points once;
// ".../season-keyart-tile.png" scores 15 + 40 − 10 = 45.
constexpr std::pair<std::string_view, std::int64_t> kKeywords[] = {
    {"keyart", 40}, {"key-art", 40}, {"lobby", 20},      {"season", 15}, {"chapter", 15},
    {"hero", 10},   {"crew", -20},   {"background", 10}, {"bento", -10}, {"tile", -10},
};

// The date part of a time stamp; "" when it is shorter or cut inside a
// character.
std::string_view day_of(std::string_view last_access) {
  if (last_access.size() < kDayLength) return {};
  // A byte of the form 10xxxxxx at index 10 means that the first ten bytes end in the middle of a
  // UTF-8 character.
  if (last_access.size() > kDayLength && (static_cast<unsigned char>(last_access[kDayLength]) & 0xC0) == 0x80) {
    return {};
  }
  return last_access.substr(0, kDayLength);
}

std::int64_t keyword_weight(std::string_view url) {
  const std::string lower = unicode_lower(url);
  std::int64_t weight = 0;
  for (const auto& [word, points] : kKeywords) {
    if (lower.find(word) != std::string::npos) weight += points;
  }
  return weight;
}

}  // namespace

void set_fortnite_cover(std::vector<StoreGame>& games) {
  // Only the first matching entry is filled; later Fortnite island entries keep their state.
  const auto game = std::ranges::find_if(
      games, [](const StoreGame& g) { return g.orbel_type == "fortnite_island" && !g.cover.has_value(); });
  if (game == games.end()) return;
  const auto cache = covers::read_fortnite_art();
  if (!cache || cache->art.empty()) return;

  std::string_view latest;
  // Fixed-width "YYYY-MM-DD" prefixes order chronologically as strings. "" is the smallest value,
  // so when no stamp has a usable day, latest stays "" and every entry is still compared.
  for (const auto& art : cache->art) latest = std::max(latest, day_of(art.last_access));
  const covers::FortniteArt* best = nullptr;
  std::int64_t best_score = 0;
  for (const auto& art : cache->art) {
    if (day_of(art.last_access) != latest) continue;
    // The header alone gives the size; nothing is decoded.
    const auto size = image::file_header_size(cache->files_dir / art.file);
    // The width is widened before tripling, so 3 × height cannot overflow; 3600×1000 is skipped
    // because 3600 > 3000.
    if (size.unreadable() || size.width < kMinWidth || size.height < kMinHeight ||
        std::uint64_t{size.width} > 3 * std::uint64_t{size.height}) {
      continue;
    }
    // The area product is taken in 64 bits; a 1200×600 picture gives 720,000 / 250,000 = 2 points.
    const std::int64_t score = static_cast<std::int64_t>(std::uint64_t{size.width} * size.height / kPixelsPerPoint) +
                               keyword_weight(art.url);
    // The null check accepts the first candidate even when its score is negative, and the strict
    // comparison keeps the earlier picture on a tie.
    if (best == nullptr || score > best_score) {
      best = &art;
      best_score = score;
    }
  }
  // The file is named relative to cache->files_dir; only the file part is stored after the prefix.
  if (best != nullptr) game->cover = std::string(kLocalCover) + best->file;
}

}  // namespace orbel
