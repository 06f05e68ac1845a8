/*
 * Client side of the site's JSON API: building request addresses, sending requests through a
 * pooled HTTP session, and turning replies or transport failures into command errors. Each request
 * carries the settings language as a query pair, a bearer header when a token is stored, and a
 * key-sorted JSON body. The reply envelope is read either as ok with data and meta, or as an error
 * code and message. The session token lives in the platform credential store under one fixed
 * entry, and a 401 other than bad credentials deletes it. A client with no session of its own is
 * served by a shared one made on first use.
 */
#include "orbel/web/api.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "orbel/base/ascii.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/base/text.hpp"
#include "orbel/web/account_settings.hpp"

namespace orbel {
namespace {

// The one credential entry that holds the session token.
constexpr std::string_view kTokenUser = "api-token";

std::shared_ptr<HttpSession> fallback_session(const std::string& user_agent) {
  // The shared session is made under this lock; if creation fails it stays null and the next call
  // tries again.
  static std::mutex mu;
  static std::shared_ptr<HttpSession> session;
  std::lock_guard g(mu);
  if (!session) {
    auto options = default_http_options();
    if (!user_agent.empty()) options.user_agent = user_agent;
    auto made = HttpSession::create(std::move(options));
    if (made) session = *made;
  }
  return session;
}

}  // namespace

std::string user_agent() { return fmt::format("ZedivErarevov/0.8.3 ({})", kSystemName); }

HttpSessionOptions default_http_options() {
  HttpSessionOptions options;
  options.user_agent = user_agent();
  options.connect_timeout = std::chrono::seconds(15);
  return options;
}

std::expected<ApiClient, std::string> make_api_client(std::string base, HttpSessionOptions options) {
  // A base always ends in a slash so api_url can append a route; an empty base becomes "/".
  if (base.empty() || base.back() != '/') base.push_back('/');
  auto session = HttpSession::create(options);
  if (!session) return std::unexpected(session.error());
  ApiClient client;
  client.base = std::move(base);
  // The user agent is kept so api_http can build a fallback session with it.
  client.user_agent = options.user_agent;
  client.http = std::move(*session);
  return client;
}

std::expected<ApiClient, std::string> make_api_client() {
  return make_api_client(api_base_from_env(), default_http_options());
}

HttpSession& api_http(const ApiClient& client) {
  if (client.http) return *client.http;
  auto session = fallback_session(client.user_agent);
  // Throws only when neither the client nor the fallback has a session.
  if (!session) throw std::runtime_error("client HTTP");
  return *session;
}

std::string api_url(const ApiClient& client, std::string_view route) {
  while (!route.empty() && route.front() == '/') route.remove_prefix(1);
  return client.base + std::string(route);
}

std::expected<std::string, HttpError> request_address(std::string_view address, const QueryPairs& pairs) {
  auto url = parse_http_url(address);
  if (!url) {
    // An address that does not parse fails as a transport error carrying the invalid-address fault
    // text.
    HttpError error{HttpErrorKind::InvalidUrl, std::string(fault_text(Fault::invalid_address))};
    error.fault = Fault::invalid_address;
    return std::unexpected(std::move(error));
  }
  append_query_pairs(*url, pairs);
  return url->text();
}

std::optional<HttpHeader> bearer_header() {
  auto token = load_token();
  if (!token) return std::nullopt;
  return HttpHeader{"Authorization", "Bearer " + *token, true};
}

ApiResult api_request(std::string_view method, const ApiClient& client, std::string_view route, const QueryPairs& query,
                      const std::optional<Json>& body) {
  QueryPairs pairs = query;
  // The language is appended after the caller's own pairs on every request.
  pairs.emplace_back("lang", settings_lang());
  auto address = request_address(api_url(client, route), pairs);
  if (!address) return std::unexpected(network_error(address.error()));

  HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(*address);
  request.timeout = kApiRequestTimeout;
  request.max_body = kMaxAnswerBody;
  request.headers.push_back({"Accept", "application/json"});
  // Without a stored token the request goes out unauthenticated.
  if (auto auth = bearer_header()) request.headers.push_back(std::move(*auth));
  if (body) {
    // Keys go out in ascending order, whatever order they were built in.
    request.body = dump_compact(sorted(*body));
    request.headers.push_back({"Content-Type", "application/json"});
  }
  auto response = api_http(client).fetch(request);
  if (!response) return std::unexpected(network_error(response.error()));
  // Any HTTP status reaches read_api_reply; only transport failures stop before it.
  return read_api_reply(*response);
}

ApiResult api_call(std::string_view method, const ApiClient& client, std::string_view route,
                   const std::optional<Json>& body) {
  return api_request(method, client, route, {}, body);
}

ApiResult api_get_json(const ApiClient& client, std::string_view route) {
  return api_request("GET", client, route, {}, std::nullopt);
}

ApiResult read_api_reply(const HttpResponse& response) {
  const long status = response.head.status;
  // The body is decoded lossily so invalid UTF-8 does not block parsing; an unparsable body
  // becomes bad_response with the status in its message.
  auto parsed = parse_json(utf8_lossy(response.body));
  if (!parsed) {
    return std::unexpected(command_error_owned(
        err::bad_response, fmt::format("Le site a répondu de façon inattendue (HTTP {}).", status)));
  }
  const Json& envelope = *parsed;
  // Only an explicit ok of true counts as success; a missing or false ok takes the error path. A
  // missing data or meta member stays null.
  if (get_bool(envelope, "ok") == true) {
    ApiReply reply{nullptr, nullptr};
    if (const Json* d = find_member(envelope, "data")) reply.data = sorted(*d);
    if (const Json* m = find_member(envelope, "meta")) reply.meta = sorted(*m);
    return reply;
  }
  const auto code = get_text_at(envelope, {"error", "code"});
  const auto message = get_text_at(envelope, {"error", "message"});
  // A 401 carrying the invalid-credentials code keeps the stored token and passes on the site's
  // error. Any other 401, including one with no code, deletes the token and reports an expired
  // session.
  if (status == 401 && code != err::invalid_credentials.text) {
    delete_token();
    return std::unexpected(command_error(err::unauthorized, "Ta session a expiré : reconnecte-toi."));
  }
  // The site's own code and message pass through as they came.
  return std::unexpected(CommandError{code.value_or(std::string(err::api_error.text)),
                                      message.value_or("Erreur de l'API."), std::nullopt});
}

CommandError network_error(const HttpError& error) {
  // A body over the limit is reported as an unexpected reply with its status, not as a network
  // fault.
  if (error.kind == HttpErrorKind::TooLarge) {
    return command_error_owned(err::bad_response,
                               fmt::format("Le site a répondu de façon inattendue (HTTP {}).", error.status));
  }
  // Only timeouts and connection failures count as offline; other transport errors carry their own
  // message.
  if (error.kind == HttpErrorKind::Timeout || error.kind == HttpErrorKind::Connect) {
    return command_error(err::offline, "Impossible de joindre le site Kavrin Interactive. Vérifie ta connexion.");
  }
  return command_error_owned(err::network, fmt::format("Erreur réseau : {}", error.message));
}

std::expected<CredentialEntry, CommandError> token_entry() {
  auto entry = open_credential_entry(kTokenUser);
  // A store that cannot be opened becomes a vault error.
  if (!entry) {
    return std::unexpected(
        command_error_owned(err::vault, fmt::format("Coffre Windows indisponible : {}", entry.error().message)));
  }
  return std::move(*entry);
}

std::expected<void, CommandError> save_token(std::string_view token) {
  auto entry = token_entry();
  if (!entry) return std::unexpected(entry.error());
  if (auto stored = entry->set(token); !stored) {
    return std::unexpected(command_error_owned(
        err::vault, fmt::format("Impossible d'enregistrer la session : {}", stored.error().message)));
  }
  return {};
}

// Any ASCII control character, CR and LF included, makes a token unsendable, as it would break the
// Authorization header line.
bool sendable_token(std::string_view token) { return std::none_of(token.begin(), token.end(), is_ascii_control); }

std::optional<std::string> load_token() {
  auto entry = token_entry();
  if (!entry) return std::nullopt;
  auto secret = entry->get();
  // A missing entry, an unreadable entry and an empty value all count as no token.
  if (!secret || !*secret || (*secret)->empty()) return std::nullopt;
  // Put in the store by hand or by an older build: it cannot be sent.
  if (!sendable_token(**secret)) return std::nullopt;
  return **secret;
}

void delete_token() {
  auto entry = token_entry();
  // Removal is best effort: errors opening the store or removing the entry are dropped.
  if (!entry) return;
  (void)entry->remove();
}

std::string device_name() {
  std::string name = "PC";
  // The first set variable holding valid UTF-8 wins, COMPUTERNAME before HOSTNAME; with neither,
  // the name stays "PC".
  for (const char* var : {"COMPUTERNAME", "HOSTNAME"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && valid_utf8(value)) {
      name = value;
      break;
    }
  }
  return fmt::format("Orbel Launcher — {}", name);
}

}  // namespace orbel
