#pragma once
// Official covers for store games that have none: the Steam store's search
// for ordinary games, the Epic store's product page for Fortnite. Answers
// are kept in "store_covers.json" (30 days a cover, 7 days a miss, 6 hours
// Fortnite's) and failed Fortnite lookups are written to "covers.log".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/base/json.hpp"

namespace orbel::covers {

// Where the requests go: the Steam store, then the Epic store content
// service's hosts in the order tried (IPv4-only first), each as an origin
// ("https://store.steampowered.com"). Build settings by default.
struct CoverOrigins {
  std::string steam_store;
  std::vector<std::string> epic_content;
};
CoverOrigins cover_origins();
// For tests only (loopback origins); none puts the build settings back.
void set_cover_origins_for_tests(std::optional<CoverOrigins> origins);

// data_dir() / "store_covers.json".
std::filesystem::path store_covers_path();

// Appends "<UTC %Y-%m-%d %H:%M:%S> <message>\n" to "covers.log" in the data
// folder; every failure is ignored.
void log_cover(std::string_view message);

// Lower-cased; letters and numbers kept, every run of anything else one
// space (none at the ends); a leading "the " dropped:
// "The Long Road® 2: Night Shift" -> "long road 2 night shift".
std::string normalize_title(std::string_view title);

// The first "https://…" text under a member named `member`, searching
// objects in key order and arrays in order; none at depth 7 and below.
std::optional<std::string> find_https_url(const Json& value, std::string_view member, int depth);

// The registered reason phrase of an HTTP status ("Not Found"); empty for a
// code without one.
std::string_view status_reason(long status);

// The command's work: name -> cover URL for the first 60 names.
Json store_covers(const std::vector<std::string>& names, std::string_view lang);

}  // namespace orbel::covers
