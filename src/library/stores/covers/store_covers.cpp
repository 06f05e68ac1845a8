// store_covers: official covers from the Steam store's search and, for
// Fortnite, the Epic store's product page; requests one after the other.

#include "orbel/library/stores/covers/store_covers.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "orbel/base/ascii.hpp"
#include "orbel/base/files.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/library/stores/steam/cdn.hpp"
#include "orbel/web/http.hpp"

namespace orbel::covers {
namespace {

// Names after the 60th are never looked at and get no cover.
constexpr std::size_t kMaxNames = 60;
// A cap on network lookups per call. Steam searches count before they are sent, and a Fortnite
// lookup counts only when it finds a cover.
constexpr int kMaxSearches = 15;
// A cached Steam id stays fresh for 30 days and a cached miss for 7. A Fortnite address stays
// fresh for 6 hours.
constexpr std::int64_t kFoundFreshSecs = 30 * 86'400;
constexpr std::int64_t kMissFreshSecs = 7 * 86'400;
constexpr std::int64_t kFortniteFreshSecs = 6 * 3'600;
constexpr std::chrono::seconds kSteamTimeout{8};
constexpr std::chrono::seconds kEpicTimeout{15};
// Store answers are a few kilobytes; a longer one is not read.
constexpr std::size_t kMaxAnswerBytes = 16u << 20;
// The session's agent; Epic requests replace it with kBrowserAgent in their own headers.
constexpr std::string_view kUserAgent = "Orbel-Launcher";
constexpr std::string_view kBrowserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 Safari/537.36";
constexpr std::string_view kFortnite = "fortnite";
constexpr std::string_view kDefaultLocale = "en-US";

// Page language -> Epic store locale; any other gives en-US.
constexpr std::pair<std::string_view, std::string_view> kEpicLocales[] = {
    {"fr", "fr"}, {"de", "de"}, {"es", "es-ES"}, {"mx", "es-MX"}, {"it", "it"}, {"br", "pt-BR"},
    {"pl", "pl"}, {"tr", "tr"}, {"ru", "ru"},    {"ja", "ja"},    {"kr", "ko"}, {"zh", "zh-CN"},
};

std::vector<std::string> split_hosts(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const auto cut = list.find(',');
    if (cut != 0) out.emplace_back("https://" + std::string(list.substr(0, cut)));
    if (cut == std::string_view::npos) break;
    list.remove_prefix(cut + 1);
  }
  return out;
}

// Guards g_test_origins; while it holds a value, cover_origins returns that value in place of the
// built-in hosts.
std::mutex g_origins_mu;
std::optional<CoverOrigins> g_test_origins;

// ---- the cache file ----

Json load_cache() {
  const auto text = read_file(store_covers_path());
  if (!text) return Json::object();
  auto json = parse_json(*text);
  // A missing, unreadable or non-object file gives an empty cache, which the next write replaces.
  return json && json->is_object() ? std::move(*json) : Json::object();
}

const Json* cache_entry(const Json& cache, const std::string& key) {
  const auto found = cache.find(key);
  return found == cache.end() ? nullptr : &*found;
}

// An entry without "t" counts as written at time 0, which makes it stale.
std::int64_t entry_time(const Json& entry) { return get_i64(entry, "t").value_or(0); }

bool fresh(const Json& entry, std::int64_t now) {
  const std::int64_t age = now - entry_time(entry);
  // With t ten days back, an entry holding a numeric id is fresh, while a miss (null id) is stale
  // and gets searched again.
  return get_u64(entry, "id") ? age < kFoundFreshSecs : age < kMissFreshSecs;
}

// ---- requests ----

struct Answer {
  // Stays 0 when no head arrived before the stream failed.
  long status = 0;
  std::string body;
  bool too_long = false;
};

// The whole answer, at most kMaxAnswerBytes of it.
std::expected<Answer, HttpError> fetch(HttpSession& http, const HttpRequest& request) {
  Answer out;
  HttpHandlers handlers;
  handlers.on_head = [&](const HttpHead& head) {
    out.status = head.status;
    return true;
  };
  handlers.on_data = [&](std::string_view piece) {
    if (out.body.size() + piece.size() > kMaxAnswerBytes) {
      out.too_long = true;
      return false;
    }
    out.body.append(piece);
    return true;
  };
  auto head = http.stream(request, handlers);
  if (!head && !out.too_long) return std::unexpected(std::move(head.error()));
  return out;
}

// Percent-encodes every byte except unreserved ASCII, one byte at a time, so "é" (bytes C3 A9)
// becomes "%C3%A9" and a space becomes "%20".
std::string encode_term(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_ascii_alnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(c);
    } else {
      out += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return out;
}

// In store_covers, Unreachable stops the whole loop, NotJson skips the name without touching the
// cache, and Done caches the id or a miss.
enum class SearchEnd { Unreachable, NotJson, Done };
struct Search {
  SearchEnd end = SearchEnd::Done;
  std::optional<std::uint64_t> id;
};

Search steam_search(HttpSession& http, std::string_view name, std::string_view key) {
  HttpRequest request;
  // The query is always in French for the FR store, whatever the page language.
  request.url = cover_origins().steam_store + "/api/storesearch/?term=" + encode_term(name) + "&l=french&cc=FR";
  request.timeout = kSteamTimeout;
  // The status is not looked at: an error answer with a JSON body is read.
  const auto answer = fetch(http, request);
  if (!answer) return {SearchEnd::Unreachable, std::nullopt};
  if (answer->too_long) return {SearchEnd::NotJson, std::nullopt};
  const auto json = parse_json(answer->body);
  if (!json) return {SearchEnd::NotJson, std::nullopt};
  if (const Json* items = get_array(*json, "items")) {
    for (const Json& item : *items) {
      const auto item_name = get_text(item, "name");
      // The first item whose normalised name equals the key decides; when it carries no numeric
      // id, the result is cached as a miss.
      if (item_name && normalize_title(*item_name) == key) return {SearchEnd::Done, get_u64(item, "id")};
    }
  }
  return {SearchEnd::Done, std::nullopt};
}

// For example, "kr" gives "ko", "mx" gives "es-MX", and "en" or "" give "en-US".
std::string_view epic_locale(std::string_view lang) {
  for (const auto& [code, locale] : kEpicLocales) {
    if (code == lang) return locale;
  }
  return kDefaultLocale;
}

bool is_home_page(const Json& page) {
  // A page counts as the home page through its slug, its own type, or the type inside its "data"
  // object.
  if (get_text(page, "_slug") == "home" || get_text(page, "type") == "productHome") return true;
  const Json* data = get_object(page, "data");
  return data != nullptr && get_text(*data, "type") == "productHome";
}

// The cover from one answer's home page; why not, for the log.
std::expected<std::string, std::string> home_picture(const Answer& answer, const std::string& url) {
  // A non-2xx answer is logged with its phrase, such as "HTTP 404 Not Found".
  if (answer.status < 200 || answer.status > 299) {
    const std::string_view reason = status_reason(answer.status);
    return std::unexpected(fmt::format("Jaquette Fortnite : {} → HTTP {} {}", url, answer.status,
                                       reason.empty() ? "<unknown status code>" : reason));
  }
  if (answer.too_long) return std::unexpected(fmt::format("Jaquette Fortnite : {} → réponse trop longue", url));
  const auto json = parse_json(answer.body);
  if (!json) return std::unexpected(fmt::format("Jaquette Fortnite : {} → {}", url, json.error().message));
  if (const Json* pages = get_array(*json, "pages")) {
    const auto home = std::ranges::find_if(*pages, [](const Json& p) { return p.is_object() && is_home_page(p); });
    if (home != pages->end()) {
      // The portrait picture wins over any "src"; both searches follow find_https_url's depth
      // limit and key order.
      if (auto picture = find_https_url(*home, "portraitBackgroundImageUrl", 0)) return std::move(*picture);
      if (auto picture = find_https_url(*home, "src", 0)) return std::move(*picture);
    }
  }
  return std::unexpected(fmt::format("Jaquette Fortnite : {} → pas d'image « home »", url));
}

// The Epic store's Fortnite page: the language's locale then en-US, each on
// the IPv4-only host first; every failed attempt is logged.
std::optional<std::string> fortnite_store_cover(HttpSession& http, std::string_view lang) {
  // "de" gives the attempts "de" then "en-US", while "en" gives "en-US" alone, so no locale is
  // tried twice.
  std::vector<std::string_view> locales{epic_locale(lang)};
  if (locales.front() != kDefaultLocale) locales.push_back(kDefaultLocale);
  const CoverOrigins origins = cover_origins();
  for (const std::string_view locale : locales) {
    for (const std::string& origin : origins.epic_content) {
      HttpRequest request;
      request.url = fmt::format("{}/api/{}/content/products/fortnite", origin, locale);
      request.headers = {{"User-Agent", std::string(kBrowserAgent)}, {"Accept", "application/json"}};
      request.timeout = kEpicTimeout;
      const auto answer = fetch(http, request);
      if (!answer) {
        log_cover(fmt::format("Jaquette Fortnite : {} → {}", request.url, answer.error().message));
        continue;
      }
      auto picture = home_picture(*answer, request.url);
      // The first address found ends every remaining attempt.
      if (picture) return std::move(*picture);
      log_cover(picture.error());
    }
  }
  return std::nullopt;
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

CommandResult store_covers_command(App&, const Args& args) {
  // The page language defaults to "fr" when the argument is absent.
  return store_covers(args.text_list("names"), args.opt_text("lang").value_or("fr"));
}

ORBEL_COMMAND("store_covers", store_covers_command);

}  // namespace

CoverOrigins cover_origins() {
  std::lock_guard lock(g_origins_mu);
  if (g_test_origins) return *g_test_origins;
  // The host macros are fixed at build time; the Epic list is a comma-separated list of hosts.
  return {"https://" ORBEL_STEAM_STORE_HOST, split_hosts(ORBEL_EPIC_CONTENT_HOSTS)};
}

void set_cover_origins_for_tests(std::optional<CoverOrigins> origins) {
  std::lock_guard lock(g_origins_mu);
  g_test_origins = std::move(origins);
}

// Answers a JSON object that maps each given name to a cover address. Names are taken in order,
// Fortnite goes to the Epic store, and every other name goes to the Steam search, with the cache
// used while it is fresh.
Json store_covers(const std::vector<std::string>& names, std::string_view lang) {
  Json cache = load_cache();
  const std::int64_t now = now_seconds();
  HttpSessionOptions options;
  options.user_agent = std::string(kUserAgent);
  options.connect_timeout = kSteamTimeout;
  auto created = HttpSession::create(std::move(options));
  // Without a session, Fortnite is served only from the cache, and the loop stops at the first
  // other name that needs a search.
  const std::shared_ptr<HttpSession> http = created ? std::move(*created) : nullptr;

  Json result = Json::object();
  int lookups = 0;
  // Only an entry holding a numeric id yields an address; a cached miss gives nothing.
  const auto give = [&](const std::string& name, const Json* entry) {
    if (entry == nullptr) return;
    if (const auto id = get_u64(*entry, "id")) result[name] = steam_cover_url(std::to_string(*id));
  };
  for (std::size_t i = 0; i < std::min(names.size(), kMaxNames); ++i) {
    const std::string& name = names[i];
    const std::string key = normalize_title(name);
    // A name of only punctuation or spaces normalises to "" and is skipped.
    if (key.empty()) continue;

    if (key == kFortnite) {
      // Cached per language, as in "fortnite:fr", because the store page differs by locale.
      const std::string fortnite_key = fmt::format("fortnite:{}", lang);
      const Json* entry = cache_entry(cache, fortnite_key);
      // The entry counts as recent only if it holds a url and is less than 6 hours old.
      const bool recent = entry != nullptr && get_text(*entry, "url") && now - entry_time(*entry) < kFortniteFreshSecs;
      if (!recent && http) {
        if (auto url = fortnite_store_cover(*http, lang)) {
          cache[fortnite_key] = Json{{"t", now}, {"url", std::move(*url)}};
          ++lookups;
        }
      }
      // A cover found before is still given when every attempt failed.
      if (const Json* kept = cache_entry(cache, fortnite_key)) {
        if (auto url = get_text(*kept, "url")) result[name] = std::move(*url);
      }
      continue;
    }

    const Json* entry = cache_entry(cache, key);
    if (entry == nullptr || !fresh(*entry, now)) {
      // Past the cap, a stale entry is still used, so an old Steam id still gives its cover; a
      // name never searched gives none.
      if (lookups >= kMaxSearches) {
        give(name, entry);
        continue;
      }
      ++lookups;
      // The lookup has already been counted, so the cache is rewritten on the way out even though
      // nothing new was fetched.
      if (!http) break;
      const Search search = steam_search(*http, name, key);
      // No answer at all: the network is taken to be out of reach.
      if (search.end == SearchEnd::Unreachable) break;
      // This name gets no cover in this call, even from an older cached entry.
      if (search.end == SearchEnd::NotJson) continue;
      // A miss is stored with a null id, so fresh() gives it the shorter 7-day window.
      cache[key] = Json{{"id", search.id ? Json(*search.id) : Json(nullptr)}, {"t", now}};
    }
    give(name, cache_entry(cache, key));
  }
  // Written only after a lookup, with keys sorted; a failed write leaves the old file, and the
  // result is still returned.
  if (lookups > 0) (void)write_atomic(store_covers_path(), dump_compact(sorted(cache)));
  return sorted(result);
}

}  // namespace orbel::covers
