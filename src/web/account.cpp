#include "orbel/web/account.hpp"

#include <mutex>

#include "orbel/core/dispatcher.hpp"
#include "orbel/platform/opener.hpp"
#include "orbel/web/account_settings.hpp"
#include "orbel/web/api.hpp"

namespace orbel {
namespace {


Json member_or_null(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(name));
  return it == object.end() ? Json(nullptr) : *it;
}

std::optional<Json> user_of(const Json& data) {
  Json user = member_or_null(data, "user");
  if (user.is_null()) return std::nullopt;
  return user;
}

const Json* string_member(const Json& data, std::string_view name) {
  if (!data.is_object()) return nullptr;
  auto it = data.find(std::string(name));
  if (it == data.end() || !it->is_string()) return nullptr;
  return &*it;
}

// One code point starting at `i`; -1 when the bytes are not UTF-8 there.
long decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) {
    len = 1;
    return c;
  }
  std::size_t n = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 0;
  if (n == 0 || i + n > s.size()) return -1;
  long cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  len = n;
  return cp;
}

bool is_unicode_space(long cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

CommandResult auth_login(App& app, const Args& args) {
  Json body = Json::object();
  body["email"] = trim_unicode_space(args.text("email"));
  body["password"] = args.text("password");
  body["device"] = device_name();
  auto reply = api_call("POST", app.state->api, "auth/login", body);
  if (!reply) return std::unexpected(reply.error());
  const Json* token = string_member(reply->data, "token");
  if (token == nullptr) return std::unexpected(command_error("bad_response", "Jeton manquant."));
  if (auto saved = save_token(token->get_ref<const std::string&>()); !saved) return std::unexpected(saved.error());
  const std::optional<Json> user = user_of(reply->data);
  if (auto stored = store_signed_in_user(user); !stored) return std::unexpected(stored.error());
  return Answer(user.value_or(nullptr));
}

CommandResult auth_device_start(App& app, const Args&) {
  Json body = Json::object();
  body["device"] = device_name();
  auto reply = api_call("POST", app.state->api, "auth/device", body);
  if (!reply) return std::unexpected(reply.error());
  const Json* code = string_member(reply->data, "device_code");
  if (code == nullptr) return std::unexpected(command_error("bad_response", "Code manquant."));
  {
    std::lock_guard g(app.state->device_code.mu);
    app.state->device_code.value = code->get<std::string>();
  }
  const Json& data = reply->data;
  if (auto url = openable_verify_url(member_or_null(data, "verify_url"))) {
    // The page shows the user code either way; opening the browser is a help.
    (void)platform::opener().open_url(*url);
  }
  Json answer = Json::object();
  for (const char* name : {"user_code", "verify_url", "expires_in", "interval"}) answer[name] = member_or_null(data, name);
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
    code = app.state->device_code.value;
  }
  if (!code) return std::unexpected(command_error("expired_token", "Aucune connexion en cours."));
  Json body = Json::object();
  body["device_code"] = *code;
  auto reply = api_call("POST", app.state->api, "auth/device/poll", body);
  if (!reply) {
    if (reply.error().code == "authorization_pending") return Answer(Json{{"status", "pending"}});
    clear_device_code(app);
    return std::unexpected(reply.error());
  }
  const Json* token = string_member(reply->data, "token");
  if (token == nullptr) return std::unexpected(command_error("bad_response", "Jeton manquant."));
  if (auto saved = save_token(token->get_ref<const std::string&>()); !saved) return std::unexpected(saved.error());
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
  if (load_token()) (void)api_call("POST", app.state->api, "auth/logout", Json::object());
  delete_token();
  if (auto stored = store_signed_in_user(std::nullopt); !stored) return std::unexpected(stored.error());
  return Answer(Json(nullptr));
}

CommandResult auth_status(App& app, const Args&) {
  if (!load_token()) return Answer(Json{{"logged_in", false}});
  auto reply = api_get_json(app.state->api, "me");
  if (reply) {
    (void)store_signed_in_user(reply->data.is_null() ? std::nullopt : std::optional<Json>(reply->data));
    Json answer = Json::object();
    answer["logged_in"] = true;
    answer["user"] = reply->data;
    answer["online"] = true;
    return Answer(std::move(answer));
  }
  if (reply.error().code == "unauthorized") {
    Json answer = Json::object();
    answer["logged_in"] = false;
    answer["expired"] = true;
    return Answer(std::move(answer));
  }
  Json answer = Json::object();
  answer["logged_in"] = true;
  answer["user"] = settings_user().value_or(nullptr);
  answer["online"] = false;
  return Answer(std::move(answer));
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t len = 0;
    const long cp = decode_at(text, start, len);
    if (cp < 0 || !is_unicode_space(cp)) break;
    start += len;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the first byte of the last code point.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t len = 0;
    const long cp = decode_at(text, begin, len);
    if (cp < 0 || begin + len != end || !is_unicode_space(cp)) break;
    end = begin;
  }
  return std::string(text.substr(start, end - start));
}

std::optional<std::string> openable_verify_url(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  auto url = parse_http_url(value.get_ref<const std::string&>());
  if (!url) return std::nullopt;
  return url->text(true);
}

ORBEL_COMMAND("auth_login", auth_login);
ORBEL_COMMAND("auth_device_start", auth_device_start);
ORBEL_COMMAND("auth_device_poll", auth_device_poll);
ORBEL_COMMAND("auth_device_cancel", auth_device_cancel);
ORBEL_COMMAND("auth_logout", auth_logout);
ORBEL_COMMAND("auth_status", auth_status);

}  // namespace orbel
