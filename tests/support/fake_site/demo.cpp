// The demonstration site: accounts, the router and the state's shared
// helpers. The areas' routes are in the demo_*.cpp files.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

#include <fmt/format.h>

#include "catalogue.hpp"
#include "demo_site.hpp"
#include "fake_site.hpp"

namespace orbel::fake {
namespace demo {
namespace {

// Splits on '/' and keeps empty segments: "a/b" gives a and b, "a/" gives a and an empty segment.
// Patterns and request paths go through the same split, so their segment counts compare directly.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = std::min(path.find('/', start), path.size());
    out.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX only when two hex digits follow; otherwise the '%' stays as text, so "%zz" passes
// through unchanged. '+' is not turned into a space.
std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// UTC, to the second, with a trailing Z.
std::string time_text(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

// ASCII only: bytes outside A–Z, such as those of "É", stay as they are.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The user as "auth/login" and "me" describe it.
Json account_json(const Member& m) {
  // Every account reads as role "membre" with no avatar, whatever its flags.
  Json user = Json::object();
  user["id"] = m.id;
  user["username"] = m.username;
  user["avatar"] = nullptr;
  user["role"] = "membre";
  user["email"] = m.email;
  return user;
}

// One pending device sign-in, kept in the map under its device code; only the confirmation page
// sets approved.
struct DeviceLogin {
  std::string user_code;
  bool approved = false;
};

// The sign-in routes, "me" and "status".
void add_account_routes(FakeSite& site, const std::shared_ptr<State>& state) {
  // Shared by the device routes and guarded by state->mu, which every one of them takes before
  // touching it.
  auto devices = std::make_shared<std::map<std::string, DeviceLogin>>();
  const std::string origin = site.origin();

  site.on("GET", "status", Reply::ok(Json{{"status", "ok"}}));

  // Any e-mail is accepted with the password "pw". The first sign-in with an address creates its
  // member, and each sign-in adds a fresh session token mapped to the username.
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
    Member& m = state->member_for_email(email);
    const std::string token = state->fresh_token("demo-");
    state->sessions[token] = m.username;
    return Reply::ok(Json{{"token", token}, {"user", account_json(m)}});
  });

  site.on("POST", "auth/device", [state, devices, origin](const Request&) {
    std::lock_guard g(state->mu);
    const std::string code = state->fresh_token("dc-");
    // Two random 16-bit values, each written as four upper-case hex digits, for example
    // "00AF-1C03".
    const std::string user_code = fmt::format("{:04X}-{:04X}", state->random() & 0xFFFF, state->random() & 0xFFFF);
    (*devices)[code] = DeviceLogin{user_code, false};
    return Reply::ok(Json{{"device_code", code},
                          {"user_code", user_code},
                          {"verify_url", origin + "/device?user_code=" + user_code},
                          {"expires_in", 600},
                          {"interval", 2}});
  });

  // The confirmation page the browser opens: approves the device at once.
  site.on("GET", "/device", [state, devices](const Request& r) {
    // A missing query gives the empty text, which no stored user code matches (each is nine
    // characters long), so it answers 404.
    const auto user_code = r.query_value("user_code").value_or("");
    std::lock_guard g(state->mu);
    for (auto& [code, login] : *devices) {
      if (login.user_code == user_code) {
        login.approved = true;
        return Reply::text(200, "<!doctype html><p>Appareil approuvé : tu peux revenir au launcher.</p>");
      }
    }
    return Reply::text(404, "<!doctype html><p>Code inconnu ou expiré.</p>");
  });

  // An unknown code answers expired_token and an unapproved one authorization_pending. Once
  // approved, the code is erased, so a second poll gets expired_token, and the token is always
  // issued for the same fixed demonstration account.
  site.on("POST", "auth/device/poll", [state, devices](const Request& r) {
    const Json body = r.json();
    const std::string code = body.is_object() && body.value("device_code", Json()).is_string()
                                 ? body["device_code"].get<std::string>()
                                 : "";
    std::lock_guard g(state->mu);
    auto it = devices->find(code);
    if (it == devices->end()) return Reply::error(400, "expired_token", "Ce code a expiré.");
    if (!it->second.approved) return Reply::error(400, "authorization_pending", "En attente de validation.");
    devices->erase(it);
    Member& m = state->member_for_email("demo@kavrin.example");
    const std::string token = state->fresh_token("demo-");
    state->sessions[token] = m.username;
    return Reply::ok(Json{{"token", token}, {"user", account_json(m)}});
  });

  // Answers success whether or not a bearer token was given or known.
  site.on("POST", "auth/logout", [state](const Request& r) {
    std::lock_guard g(state->mu);
    if (auto token = r.bearer()) state->sessions.erase(*token);
    return Reply::ok();
  });

  // Answers 401 when there is no bearer token, the token has no session, or the session's username
  // no longer names a member.
  site.on("GET", "me", [state](const Request& r) {
    std::lock_guard g(state->mu);
    auto token = r.bearer();
    auto it = token ? state->sessions.find(*token) : state->sessions.end();
    Member* m = it == state->sessions.end() ? nullptr : state->member(it->second);
    if (m == nullptr) return Reply::error(401, "unauthorized", "Session invalide ou expirée.");
    return Reply::ok(account_json(*m));
  });
}

}  // namespace

// ---- State

std::string State::fresh_token(std::string_view prefix) { return fmt::format("{}{:016x}", prefix, random()); }

Project* State::project(std::string_view code) {
  for (auto& p : projects) {
    if (p.code == code) return &p;
  }
  return nullptr;
}

// Members are keyed by lower-cased username, so "Anna" and "anna" find the same member.
Member* State::member(std::string_view username) {
  auto it = members.find(lower(std::string(username)));
  return it == members.end() ? nullptr : &it->second;
}

Pack* State::pack(std::string_view code) {
  for (auto& p : packs) {
    if (lower(p.code) == lower(std::string(code))) return &p;
  }
  return nullptr;
}

// Returns the member with this exact e-mail, or creates one. The name is the text before '@' (the
// whole text when there is none, "membre" when empty), with 2, 3, ... appended until its
// lower-cased key is free: "anna" taken gives "anna2". The id is one more than the number of
// members that have an e-mail.
Member& State::member_for_email(const std::string& email) {
  for (auto& [key, m] : members) {
    if (m.email == email) return m;
  }
  std::string name = email.substr(0, email.find('@'));
  if (name.empty()) name = "membre";
  const std::string base = name;
  for (int n = 2; members.contains(lower(name)); ++n) name = base + std::to_string(n);
  int signed_in = 0;
  for (const auto& [key, m] : members) signed_in += m.email.empty() ? 0 : 1;
  Member m;
  m.id = signed_in + 1;
  m.username = name;
  m.email = email;
  m.role_label = "Créateur · Modérateur";
  m.creator = true;
  m.moderator = true;
  m.member_since = days_ago(200);
  m.bio = "Compte de démonstration du launcher.";
  m.badges = Json::array({Json{{"key", "creator"}, {"icon", "fa-solid fa-pen-ruler"}, {"label", "Créateur"}},
                          Json{{"key", "mod"}, {"icon", "fa-solid fa-shield-halved"}, {"label", "Modérateur"}}});
  Member& added = members[lower(name)] = std::move(m);
  // The notification, studio rows and invitation are added only on creation; a later sign-in with
  // the same e-mail returns at the lookup above.
  notify(added.username, "Brume a publié Garage du Nord 1.1.0 : 20 places et une traduction française.",
         "fa-solid fa-rocket", project_url("garage-nord"));
  // A place among radio-ls's beta testers and co-authors, and a draft of
  // their own, so that the studio has rows of each kind.
  if (Project* radio = project("radio-ls")) {
    radio->testers.push_back(added.username);
    radio->team.push_back(TeamMember{fresh_id(), added.username, "accepte", "editeur", "Stations"});
  }
  Project draft;
  draft.code = "atelier-" + lower(added.username);
  draft.owner = added.username;
  draft.info = Json{{"title", "Atelier de " + added.username},
                    {"tagline", "Un atelier de carrosserie, en préparation."},
                    {"description", "Un atelier où les joueurs repeignent et réparent leurs voitures."},
                    {"type", "fivem_resource"},
                    {"for", "FiveM"},
                    {"category_id", 2},
                    {"language", "fr"}};
  draft.status = "brouillon";
  draft.logo = picture("Atelier", "#588157", 256, 256);
  draft.background = picture("", "#588157", 1280, 480);
  draft.created_at = draft.updated_at = days_ago(1);
  // The draft is not added when its code is already taken.
  if (this->project(draft.code) == nullptr) projects.push_back(std::move(draft));
  // An invitation to join a project's team waits on the studio home.
  invitations.push_back(Invitation{fresh_id(), "spots-photo", added.username, "Brume", "credit"});
  return added;
}

void State::notify(const std::string& user, std::string text, std::string icon, std::string url) {
  notifications.push_back(
      Notification{fresh_id(), user, std::move(text), std::move(icon), std::move(url), now_text(), false});
}

// ---- Call

std::string Call::field(std::string_view name) const {
  // Strings come back as they are, booleans as "1" or "0", and numbers in their JSON form (2 gives
  // "2"). A missing field, null, an array, an object, or a body that is not an object gives the
  // empty text.
  if (!body.is_object()) return "";
  const auto it = body.find(std::string(name));
  if (it == body.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_boolean()) return it->get<bool>() ? "1" : "0";
  if (it->is_number()) return it->dump();
  return "";
}

// True for JSON true, the number 1 and the strings "1" or "true"; everything else, including
// "yes", is false.
bool Call::flag(std::string_view name) const {
  const std::string v = field(name);
  return v == "1" || v == "true";
}

// ---- Router

void Router::add(std::string_view method, std::string_view pattern, Route route) {
  // The pattern is split once here. A "*" segment matches any non-empty segment, and routes are
  // tried in the order added.
  entries_.push_back(Entry{std::string(method), split_path(pattern), std::move(route)});
}

// Only paths under the API prefix are routed; HEAD is matched as GET. An entry must agree on
// method and segment count, then segment by segment. The first match runs, and when the bearer
// token has a session, call.me is set to that member. Returns nullopt when nothing matches.
std::optional<Reply> Router::dispatch(State& state, const Request& request) const {
  const std::string_view prefix = FakeSite::kApiPrefix;
  if (!std::string_view(request.path).starts_with(prefix)) return std::nullopt;
  const auto segments = split_path(std::string_view(request.path).substr(prefix.size()));
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  for (const auto& entry : entries_) {
    if (entry.method != method || entry.segments.size() != segments.size()) continue;
    std::vector<std::string> args;
    bool match = true;
    for (std::size_t i = 0; i < segments.size() && match; ++i) {
      if (entry.segments[i] == "*") {
        // Arguments are percent-decoded, so "caf%C3%A9" reaches the route as "café", while literal
        // segments compare undecoded.
        args.push_back(percent_decoded(segments[i]));
        match = !segments[i].empty();
      } else {
        match = entry.segments[i] == segments[i];
      }
    }
    if (!match) continue;
    Call call{request, std::move(args), request.json(), nullptr};
    // The lock is held through the route, so routes read and change state without taking it
    // themselves.
    std::lock_guard g(state.mu);
    if (auto token = request.bearer()) {
      auto it = state.sessions.find(*token);
      if (it != state.sessions.end()) call.me = state.member(it->second);
    }
    return entry.route(state, call);
  }
  return std::nullopt;
}

// ---- answers

Reply need_login() { return Reply::error(401, "unauthorized", "Connecte-toi pour continuer."); }

// Like need_login, these fix the status and error code (404 not_found, 422 validation, 403
// forbidden); only the message varies.
Reply not_found(std::string_view what) { return Reply::error(404, "not_found", what); }

Reply bad_request(std::string_view message) { return Reply::error(422, "validation", message); }

Reply forbidden(std::string_view message) { return Reply::error(403, "forbidden", message); }

// A "message" already in more is replaced by text.
Reply message(std::string_view text, Json more) {
  Json data = std::move(more);
  data["message"] = std::string(text);
  return Reply::ok(data);
}

std::string now_text() { return time_text(std::chrono::system_clock::now()); }

// n whole 24-hour days before now: days_ago(200) is 4800 hours back.
std::string days_ago(int n) { return time_text(std::chrono::system_clock::now() - std::chrono::hours(24 * n)); }

// Returns an SVG tile as a data: address. The font size is height·11/20, capped by width·1.4 over
// the character count and never under 10: "Atelier" on 256×256 has 7 letters, so min(140, 51)
// gives 51.
std::string picture(std::string_view caption, std::string_view colour, int width, int height) {
  // The caption fits the tile: about 0.6 of the font size per character.
  std::size_t letters = 0;
  // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so "Über" counts 4, not 5.
  for (unsigned char c : caption) letters += (c & 0xC0) != 0x80 ? 1 : 0;
  const int size = std::max<int>(
      10, std::min<int>(height * 11 / 20, static_cast<int>(width * 1.4 / std::max<std::size_t>(letters, 1))));
  // Without a caption (a background), two soft rings instead.
  const std::string body =
      letters == 0 ? fmt::format(
                         "<circle cx='{0}' cy='{1}' r='{2}' fill='none' stroke='#ffffff' stroke-opacity='.12' "
                         "stroke-width='{3}'/><circle cx='{4}' cy='{5}' r='{6}' fill='#ffffff' fill-opacity='.06'/>",
                         width * 3 / 4, height / 3, height / 2, height / 12, width / 5, height, height * 2 / 3)
                   : fmt::format(
                         "<text x='50%' y='50%' dominant-baseline='middle' fill='#f1faee' font-family='sans-serif' "
                         "font-weight='bold' font-size='{}' text-anchor='middle'>{}</text>",
                         size, caption);
  const std::string svg = fmt::format(
      "<svg xmlns='http://www.w3.org/2000/svg' width='{0}' height='{1}' viewBox='0 0 {0} {1}'>"
      "<defs><linearGradient id='g' x1='0' y1='0' x2='1' y2='1'><stop offset='0' stop-color='{2}'/>"
      "<stop offset='1' stop-color='#10141f'/></linearGradient></defs>"
      "<rect width='{0}' height='{1}' fill='url(#g)'/>{3}</svg>",
      width, height, colour, body);
  // Percent-encoded, so that the address needs no further escaping.
  std::string out = "data:image/svg+xml;charset=utf-8,";
  // Letters, digits and a few punctuation marks pass through. Every other byte, including '<',
  // quotes, '#' and each byte of a non-ASCII character, becomes %XX in upper-case hex.
  for (unsigned char c : svg) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                       c == '-' || c == '.' || c == '_' || c == '=' || c == ':' || c == '/' || c == ';' || c == ',';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The first character, ASCII upper-cased ('?' for an empty name), is drawn on one of five colours
// chosen by the name's length: a seven-letter name uses index 2.
std::string avatar_of(std::string_view username) {
  static constexpr std::string_view kColours[] = {"#e76f51", "#2a9d8f", "#8a5cf6", "#e9c46a", "#3a86ff"};
  char first = username.empty() ? '?' : username.front();
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
  const std::string initial(1, first);
  return picture(initial, kColours[username.size() % std::size(kColours)], 96, 96);
}

}  // namespace demo

// Builds one shared State and seeds the catalogue into it before any route can run. The account
// routes go straight onto the site; every other area goes through a Router that serves as the
// site's fallback. Routes are all added before the router is handed over, since dispatch reads its
// entries without locking. A request the router does not match answers 404 naming the method and
// path.
void install_demo_site(FakeSite& site, const std::filesystem::path& catalogue, const DemoOptions& options) {
  auto state = std::make_shared<demo::State>();
  state->options = options;
  state->origin = site.origin();
  demo::seed_catalogue(*state, catalogue);

  demo::add_account_routes(site, state);
  auto router = std::make_shared<demo::Router>();
  demo::add_catalogue_routes(*router);
  demo::add_member_routes(*router);
  demo::add_pack_routes(*router);
  demo::add_studio_routes(*router);
  demo::add_moderation_routes(*router);
  site.otherwise([state, router](const Request& r) {
    if (auto reply = router->dispatch(*state, r)) return std::move(*reply);
    return Reply::error(404, "not_found", "Route inconnue : " + r.method + " " + r.path);
  });
}

}  // namespace orbel::fake
