#include <atomic>
#include <map>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "catalogue.hpp"
#include "fake_site.hpp"

namespace orbel::fake {
namespace {

struct DeviceLogin {
  std::string user_code;
  bool approved = false;
};

struct DemoState {
  std::mutex mu;
  std::map<std::string, Json> sessions;        // token -> user
  std::map<std::string, DeviceLogin> devices;  // device_code -> state
  std::mt19937_64 random{std::random_device{}()};

  std::string fresh(std::string_view prefix) { return fmt::format("{}{:016x}", prefix, random()); }
};

// The signed-in user as the site describes it (the page reads id, username,
// avatar and role).
Json demo_user(const std::string& email) {
  Json user = Json::object();
  user["id"] = 1;
  user["username"] = email.substr(0, email.find('@'));
  user["avatar"] = nullptr;
  user["role"] = "membre";
  user["email"] = email;
  return user;
}

}  // namespace

void install_demo_site(FakeSite& site, const std::filesystem::path& catalogue) {
  install_demo_catalogue(site, catalogue);
  auto state = std::make_shared<DemoState>();
  const std::string origin = site.origin();

  site.on("GET", "status", Reply::ok(Json{{"status", "ok"}}));

  site.on("POST", "auth/login", [state](const Request& r) {
    const Json body = r.json();
    const std::string email = body.is_object() && body.value("email", Json()).is_string()
                                  ? body["email"].get<std::string>()
                                  : "";
    const bool password_ok = body.is_object() && body.value("password", Json()) == Json("pw");
    if (email.empty() || !password_ok) {
      return Reply::error(401, "invalid_credentials", "Adresse e-mail ou mot de passe incorrect.");
    }
    std::lock_guard g(state->mu);
    const std::string token = state->fresh("demo-");
    state->sessions[token] = demo_user(email);
    return Reply::ok(Json{{"token", token}, {"user", state->sessions[token]}});
  });

  site.on("POST", "auth/device", [state, origin](const Request&) {
    std::lock_guard g(state->mu);
    const std::string code = state->fresh("dc-");
    const std::string user_code = fmt::format("{:04X}-{:04X}", state->random() & 0xFFFF, state->random() & 0xFFFF);
    state->devices[code] = DeviceLogin{user_code, false};
    return Reply::ok(Json{{"device_code", code},
                          {"user_code", user_code},
                          {"verify_url", origin + "/device?user_code=" + user_code},
                          {"expires_in", 600},
                          {"interval", 2}});
  });

  // The confirmation page the browser opens: approves the device at once.
  site.on("GET", "/device", [state](const Request& r) {
    const auto user_code = r.query_value("user_code").value_or("");
    std::lock_guard g(state->mu);
    for (auto& [code, login] : state->devices) {
      if (login.user_code == user_code) {
        login.approved = true;
        return Reply::text(200, "<!doctype html><p>Appareil approuvé : tu peux revenir au launcher.</p>");
      }
    }
    return Reply::text(404, "<!doctype html><p>Code inconnu ou expiré.</p>");
  });

  site.on("POST", "auth/device/poll", [state](const Request& r) {
    const Json body = r.json();
    const std::string code = body.is_object() && body.value("device_code", Json()).is_string()
                                 ? body["device_code"].get<std::string>()
                                 : "";
    std::lock_guard g(state->mu);
    auto it = state->devices.find(code);
    if (it == state->devices.end()) return Reply::error(400, "expired_token", "Ce code a expiré.");
    if (!it->second.approved) return Reply::error(400, "authorization_pending", "En attente de validation.");
    state->devices.erase(it);
    const std::string token = state->fresh("demo-");
    state->sessions[token] = demo_user("demo@kavrin.example");
    return Reply::ok(Json{{"token", token}, {"user", state->sessions[token]}});
  });

  site.on("POST", "auth/logout", [state](const Request& r) {
    std::lock_guard g(state->mu);
    if (auto token = r.bearer()) state->sessions.erase(*token);
    return Reply::ok();
  });

  // A package import: answers with what it read of the multipart body.
  site.on("POST", "studio/import", [state](const Request& r) {
    auto parts = r.form();
    if (!parts) return Reply::error(400, "bad_request", "Corps multipart illisible : " + parts.error());
    Json received = Json::array();
    for (const auto& part : *parts) {
      Json item = Json::object();
      item["name"] = part.name;
      if (part.filename) item["filename"] = *part.filename;
      item["size"] = part.content.size();
      received.push_back(std::move(item));
    }
    std::lock_guard g(state->mu);
    return Reply::ok(Json{{"token", state->fresh("import-")}, {"parts", std::move(received)}});
  });

  site.on("GET", "me", [state](const Request& r) {
    std::lock_guard g(state->mu);
    auto token = r.bearer();
    auto it = token ? state->sessions.find(*token) : state->sessions.end();
    if (it == state->sessions.end()) return Reply::error(401, "unauthorized", "Session invalide ou expirée.");
    return Reply::ok(it->second);
  });
}

}  // namespace orbel::fake
