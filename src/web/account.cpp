/*
 * Commands for signing in and out of the web account, each registered with the dispatcher by name
 * at the end. Password sign-in and a successful device poll both end the same way: the reply's
 * token is checked and put in the credential store, then the reply's user is written to the
 * settings. The device flow keeps its device code in app state under a mutex. Start stores the
 * code, poll reads a copy and clears it once approved or on any error except a pending one, and
 * cancel clears it. Status asks the site for the current user and falls back to the stored user
 * when the site cannot be reached.
 */
#include "orbel/web/account.hpp"

#include <mutex>

#include "orbel/base/json_read.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/platform/opener.hpp"
#include "orbel/web/account_settings.hpp"
#include "orbel/web/api.hpp"

namespace orbel {
namespace {

// Gives nullopt both when the reply has no user member and when that member is JSON null, so
// callers store no user in either case.
std::optional<Json> user_of(const Json& data) {
  const Json* user = find_member(data, "user");
  if (user == nullptr || user->is_null()) return std::nullopt;
  return *user;
}

// The session token of a sign-in's reply.
std::expected<std::string, CommandError> token_of(const Json& data) {
  auto token = get_text(data, "token");
  if (!token) return std::unexpected(command_error(err::bad_response, "Jeton manquant."));
  // A token holding an ASCII control character is refused before it is saved, since load_token
  // would refuse to read it back.
  if (!sendable_token(*token)) return std::unexpected(command_error(err::bad_response, "Jeton invalide."));
  return std::move(*token);
}

CommandResult auth_login(App& app, const Args& args) {
  Json body = Json::object();
  // Only the email is trimmed; the password is sent exactly as given.
  body["email"] = trim_unicode_space(args.text("email"));
  body["password"] = args.text("password");
  body["device"] = device_name();
  auto reply = api_call("POST", app.state->api, "auth/login", body);
  if (!reply) return std::unexpected(reply.error());
  const auto token = token_of(reply->data);
  if (!token) return std::unexpected(token.error());
  // The token is saved before the user is stored, so a settings failure still leaves the session
  // token in place.
  if (auto saved = save_token(*token); !saved) return std::unexpected(saved.error());
  const std::optional<Json> user = user_of(reply->data);
  if (auto stored = store_signed_in_user(user); !stored) return std::unexpected(stored.error());
  // With no user in the reply the answer is JSON null.
  return Answer(user.value_or(nullptr));
}

CommandResult auth_device_start(App& app, const Args&) {
  Json body = Json::object();
  body["device"] = device_name();
  auto reply = api_call("POST", app.state->api, "auth/device", body);
  if (!reply) return std::unexpected(reply.error());
  auto code = get_text(reply->data, "device_code");
  if (!code) return std::unexpected(command_error(err::bad_response, "Code manquant."));
  {
    // The mutex guards the code against a concurrent poll or cancel; a new start replaces any code
    // already in progress.
    std::lock_guard g(app.state->device_code.mu);
    app.state->device_code.value = std::move(*code);
  }
  const Json& data = reply->data;
  // Only a value that is text and parses as an http URL is opened.
  if (auto url = openable_verify_url(value_or_null(find_member(data, "verify_url")))) {
    // The page shows the user code either way; opening the browser is a help.
    (void)platform::opener().open_url(*url);
  }
  // A free map: members in ascending key order.
  Json answer = Json::object();
  // Each of these four members is copied, as null where the reply lacks it; the device code itself
  // is never returned to the caller.
  for (const char* name : {"expires_in", "interval", "user_code", "verify_url"})
    answer[name] = value_or_null(find_member(data, name));
  return Answer(std::move(answer));
}

void clear_device_code(App& app) {
  std::lock_guard g(app.state->device_code.mu);
  app.state->device_code.value.reset();
}

CommandResult auth_device_poll(App& app, const Args&) {
  std::optional<std::string> code;
  {
    std::lock_guard g(app.state->device_code.mu);
    // Copied under the lock and used after it is released, so the network call does not hold the
    // mutex.
    code = app.state->device_code.value;
  }
  // With no flow started, or one already cleared, the poll reports an expired-token error.
  if (!code) return std::unexpected(command_error(err::expired_token, "Aucune connexion en cours."));
  Json body = Json::object();
  body["device_code"] = *code;
  auto reply = api_call("POST", app.state->api, "auth/device/poll", body);
  if (!reply) {
    // A pending answer keeps the code for the next poll; any other error ends the flow.
    if (reply.error().code == err::authorization_pending) return Answer(Json{{"status", "pending"}});
    clear_device_code(app);
    return std::unexpected(reply.error());
  }
  const auto token = token_of(reply->data);
  if (!token) return std::unexpected(token.error());
  if (auto saved = save_token(*token); !saved) return std::unexpected(saved.error());
  // Cleared only after the token is saved, so a failed save leaves the code in place for another
  // poll.
  clear_device_code(app);
  const std::optional<Json> user = user_of(reply->data);
  if (auto stored = store_signed_in_user(user); !stored) return std::unexpected(stored.error());
  // The user approved in the browser: bring the launcher back to the front.
  if (app.window != nullptr) app.window->restore_show_focus();
  Json answer = Json::object();
  answer["status"] = "approved";
  answer["user"] = user.value_or(nullptr);
  return Answer(std::move(answer));
}

CommandResult auth_device_cancel(App& app, const Args&) {
  clear_device_code(app);
  return Answer(Json(nullptr));
}

CommandResult auth_logout(App& app, const Args&) {
  // The site is told only when a token exists, and its answer is ignored; the local token and user
  // are removed whatever it says.
  if (load_token()) (void)api_call("POST", app.state->api, "auth/logout", Json::object());
  delete_token();
  if (auto stored = store_signed_in_user(std::nullopt); !stored) return std::unexpected(stored.error());
  return Answer(Json(nullptr));
}

// The answers are free maps: members in ascending key order, the user's too.
CommandResult auth_status(App& app, const Args&) {
  // No local token means signed out, without asking the site.
  if (!load_token()) return Answer(Json{{"logged_in", false}});
  auto reply = api_get_json(app.state->api, "me");
  // The fresh user replaces the stored one; a failure to store it does not change the answer.
  if (reply) {
    (void)store_signed_in_user(reply->data.is_null() ? std::nullopt : std::optional<Json>(reply->data));
    return Answer(sorted(Json{{"logged_in", true}, {"online", true}, {"user", reply->data}}));
  }
  // An unauthorized reply has already deleted the token in read_api_reply, so the answer reports
  // an expired session.
  if (reply.error().code == err::unauthorized) return Answer(Json{{"expired", true}, {"logged_in", false}});
  // Any other error means the site could not answer: still signed in but offline, with the user
  // from the settings or null.
  return Answer(sorted(Json{{"logged_in", true}, {"online", false}, {"user", settings_user().value_or(nullptr)}}));
}

}  // namespace

// Returns the parsed URL's text, or nullopt for a value that is not text or not an http URL.
std::optional<std::string> openable_verify_url(const Json& value) {
  const auto text = text_value(value);
  if (!text) return std::nullopt;
  auto url = parse_http_url(*text);
  if (!url) return std::nullopt;
  return url->text(true);
}

// Each command is registered with the dispatcher under the name given here.
ORBEL_COMMAND("auth_login", auth_login);
ORBEL_COMMAND("auth_device_start", auth_device_start);
ORBEL_COMMAND("auth_device_poll", auth_device_poll);
ORBEL_COMMAND("auth_device_cancel", auth_device_cancel);
ORBEL_COMMAND("auth_logout", auth_logout);
ORBEL_COMMAND("auth_status", auth_status);

}  // namespace orbel
