#pragma once
// Requests to the maker's web API: the address, the interface language, the
// session token and the JSON body go out; the envelope {ok, data, meta, error}
// comes back as the reply's data or a CommandError.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "orbel/base/json.hpp"
#include "orbel/base/utf8.hpp"  // utf8_lossy, for answers
#include "orbel/core/app_state.hpp"
#include "orbel/core/error.hpp"
#include "orbel/core/secrets.hpp"
#include "orbel/web/http.hpp"
#include "orbel/web/url.hpp"

namespace orbel {

struct ApiReply {
  Json data;  // null when the envelope has none
  Json meta;  // null when the envelope has none
};
using ApiResult = std::expected<ApiReply, CommandError>;

inline constexpr std::chrono::seconds kApiRequestTimeout{40};
// "ZedivErarevov/0.8.3 (" + the running system's name + ")"; the version in
// it is fixed text.
std::string user_agent();

// The client `run` builds: base from the environment, the shared session.
std::expected<ApiClient, std::string> make_api_client();
// The same with a base address of the caller's and optional session options
// (tests point it at the test site and shorten time-outs).
std::expected<ApiClient, std::string> make_api_client(std::string base, HttpSessionOptions options);
HttpSessionOptions default_http_options();

// The client's session (a default one for a client built without).
HttpSession& api_http(const ApiClient& client);

// `base` followed by the route without its leading "/"s.
std::string api_url(const ApiClient& client, std::string_view route);

// The address as sent: `address` read as a browser would, then the pairs
// appended form-encoded; InvalidUrl when it is not an http(s) address.
std::expected<std::string, HttpError> request_address(std::string_view address, const QueryPairs& pairs);

// "Authorization: Bearer …" (sensitive) when a token is stored.
std::optional<HttpHeader> bearer_header();

ApiResult api_request(std::string_view method, const ApiClient& client, std::string_view route, const QueryPairs& query,
                      const std::optional<Json>& body);
ApiResult api_call(std::string_view method, const ApiClient& client, std::string_view route,
                   const std::optional<Json>& body);
ApiResult api_get_json(const ApiClient& client, std::string_view route);

// Judges one whole answer: envelope, HTTP 401, non-JSON bodies.
ApiResult read_api_reply(const HttpResponse& response);

// `offline` when the site could not be reached or did not answer in time,
// `bad_response` for an answer above kMaxAnswerBody (or a head above
// kMaxAnswerHead), `network` "Erreur réseau : " for every other transport
// failure, in French words for the common ones.
CommandError network_error(const HttpError& error);

// The session token in the credential store ("api-token").
std::expected<CredentialEntry, CommandError> token_entry();
std::expected<void, CommandError> save_token(std::string_view token);
// The token goes out as one header value: a CR, LF or any other control
// character in it would let the site write header lines of its own into every
// later request. Such a token is refused on receipt and never sent.
bool sendable_token(std::string_view token);
// None when nothing usable is stored (empty, or not sendable).
std::optional<std::string> load_token();
void delete_token();

// "Orbel Launcher — " and the computer's name.
std::string device_name();

}  // namespace orbel
