/*
 * Decides which web API routes the page may reach and runs the three page commands registered at
 * the end. A route is trimmed of its outer "/"s and must then be covered by an allow-list entry,
 * meaning the entry itself or the entry followed by "/". It is refused if it holds "..", a
 * "download" path segment, a backslash, a "%" before the query, or a control byte. Write routes
 * get further checks on their path up to the "?". The checked route goes to `api_request` with the
 * client kept in the app state, and `answer` shapes the result.
 */
#include "orbel/web/routes.hpp"

#include <array>

#include "orbel/base/ascii.hpp"
#include "orbel/base/text.hpp"
#include "orbel/web/api.hpp"

namespace orbel {
namespace {

constexpr std::array<std::string_view, 12> kReadRoutes = {"status",   "app/latest", "categories", "types",
                                                          "projects", "me",         "studio",     "moderation",
                                                          "home",     "games",      "users",      "packs"};
constexpr std::array<std::string_view, 6> kWriteRoutes = {"studio", "moderation", "packs", "users", "me", "projects"};
constexpr std::array<std::string_view, 5> kProjectActions = {"/play", "/reviews", "/feedback", "/report", "/buy"};

CommandError route_refused() { return command_error(err::bad_request, "Route non autorisée."); }

// For entry "me", "me" and "me/library/x" are covered but "meta" is not, because route[2] is 't'
// rather than '/'.
bool covers(std::string_view entry, std::string_view route) {
  return route == entry || (route.starts_with(entry) && route.size() > entry.size() && route[entry.size()] == '/');
}

template <std::size_t N>
bool covered(const std::array<std::string_view, N>& list, std::string_view route) {
  for (auto entry : list) {
    if (covers(entry, route)) return true;
  }
  return false;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The archive routes ("projects/{code}/download", "…/versions/{id}/download")
// stay with the installer. Only a whole path segment closes a route, so that
// a code such as "autodownloader" can still be read.
bool names_download(std::string_view route) {
  // Only the part before "?" is split into segments, so "projects/abc/Download" is caught (the
  // comparison ignores case) while "projects/abc?download" is not.
  std::string_view path = route.substr(0, route.find('?'));
  while (true) {
    const auto slash = path.find('/');
    if (equals_ascii_ci(path.substr(0, slash), "download")) return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

// Forms the address parser would turn into something the allow-lists never
// saw: "\" is read as "/", "%2e" as ".", tabs and line breaks are dropped.
bool hides_path_text(std::string_view route) {
  if (contains(route, "\\")) return true;
  const std::string_view path = route.substr(0, route.find('?'));
  // A "%" is refused only before the "?", so escaped query values still pass; backslashes and
  // control bytes are refused anywhere.
  if (contains(path, "%")) return true;
  for (char c : route) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

// Errors pass through unchanged. Reads answer {data, meta}; writes answer the reply's data alone.
CommandResult answer(ApiResult result, bool with_meta) {
  if (!result) return std::unexpected(std::move(result.error()));
  if (!with_meta) return Answer(std::move(result->data));
  Json out = Json::object();
  out["data"] = std::move(result->data);
  out["meta"] = std::move(result->meta);
  return Answer(std::move(out));
}

CommandResult api_get_command(App& app, const Args& args) {
  auto route = check_read_route(args.text("path"));
  if (!route) return std::unexpected(route.error());
  QueryPairs pairs;
  if (auto query = string_map_arg(args, "query")) {
    for (auto& [name, value] : *query) {
      // Pairs with an empty value are dropped rather than sent as "name=".
      if (!value.empty()) pairs.emplace_back(std::move(name), std::move(value));
    }
  }
  return answer(api_request("GET", app.state->api, *route, pairs, std::nullopt), true);
}

CommandResult api_send_command(App& app, const Args& args) {
  const std::string method = to_upper_ascii(args.text("method"));
  if (method != "POST" && method != "PUT" && method != "PATCH" && method != "DELETE") {
    return std::unexpected(command_error(err::bad_request, "Méthode non autorisée."));
  }
  auto route = check_send_route(args.text("path"));
  if (!route) return std::unexpected(route.error());
  const Json& given = args.at("body");
  // A null body goes out as an empty JSON object, so every write carries a body.
  const Json body = given.is_null() ? Json::object() : given;
  return answer(api_request(method, app.state->api, *route, {}, body), false);
}

CommandResult library_set_command(App& app, const Args& args) {
  const std::string& code = args.text("code");
  if (!valid_project_code(code)) return std::unexpected(command_error(err::bad_request, "Code projet invalide."));
  // This route is built from a code that has passed `valid_project_code`, so it does not go
  // through `check_send_route`.
  const char* method = args.boolean("add") ? "PUT" : "DELETE";
  return answer(api_request(method, app.state->api, "me/library/" + code, {}, Json::object()), false);
}

}  // namespace

std::string trim_route(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

std::expected<std::string, CommandError> check_read_route(std::string_view path) {
  std::string route = trim_route(path);
  if (!covered(kReadRoutes, route)) return std::unexpected(route_refused());
  if (contains(route, "..") || names_download(route)) return std::unexpected(route_refused());
  if (hides_path_text(route)) return std::unexpected(route_refused());
  return route;
}

std::expected<std::string, CommandError> check_send_route(std::string_view path) {
  std::string route = trim_route(path);
  const std::string_view r = route;
  // The endings and prefixes name what the site will do, so they are tested on
  // the path the site routes by, never on query text: "projects/abc?/buy" is
  // a request to "projects/abc". The query stays part of the route.
  const std::string_view p = r.substr(0, r.find('?'));
  if (!covered(kWriteRoutes, r)) return std::unexpected(route_refused());
  // Under "projects/", the path must end in one of the five actions: "projects/abc/play" passes,
  // "projects/abc" is refused.
  if (p.starts_with("projects/")) {
    bool action = false;
    for (auto ending : kProjectActions) action = action || p.ends_with(ending);
    if (!action) return std::unexpected(route_refused());
  }
  // "me/library/" is 11 characters, so at least one more character must follow it. Apart from
  // that, the only "me" route allowed is "me/notifications/read".
  if (covers("me", p) && !(p.starts_with("me/library/") && p.size() > 11) && p != "me/notifications/read") {
    return std::unexpected(route_refused());
  }
  // "users/report" is tested on the whole route and passes only when a query follows, as in
  // "users/report?x=1"; the bare "users/report" is refused.
  if (covers("users", p) && !p.starts_with("users/follow") && !r.starts_with("users/report?")) {
    return std::unexpected(route_refused());
  }
  // These tests run on the whole route, query included, and "#" is refused too.
  if (contains(r, "..") || contains(r, "#") || hides_path_text(r)) return std::unexpected(route_refused());
  return route;
}

std::optional<StringMap> string_map_arg(const Args& args, std::string_view key) {
  const Json& value = args.at(key);
  // Anything but an object gives none, and members whose value is not a string are skipped.
  if (!value.is_object()) return std::nullopt;
  StringMap map;
  for (const auto& [name, item] : value.items()) {
    if (item.is_string()) map.emplace_back(name, item.get<std::string>());
  }
  return map;
}

// Names under which the dispatcher finds these commands.
ORBEL_COMMAND("api_get", api_get_command);
ORBEL_COMMAND("api_send", api_send_command);
ORBEL_COMMAND("library_set", library_set_command);

}  // namespace orbel
