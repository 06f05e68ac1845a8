// How the demonstration site writes its projects and packs: the type and
// category tables, the catalogue row, the project page's record, the
// studio's record, pack cards.

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "demo_site.hpp"

namespace orbel::fake::demo {
namespace {

// One row of the project-type table. kind "file" types take an uploaded archive, while "code" and
// "link" types carry a reference described by ref_label. official marks the studio's own game
// type.
struct TypeInfo {
  std::string_view key;
  std::string_view label;
  std::string_view kind;
  std::string_view icon;
  std::string_view target;  // install target ("" for online kinds)
  std::string_view method;  // default install method
  std::string_view hint;
  std::string_view group;
  bool official;
  std::string_view ref_label;
};

// The row order here is the order type_list returns. type_key() values are matched against the key
// column.
constexpr std::array<TypeInfo, 8> kTypes = {{
    {"fivem_resource", "Ressource FiveM", "file", "fa-server", "fivem_resources", "resource",
     "Dossier resources de ton serveur FiveM", "file", false, ""},
    {"gtav_mod", "Mod GTA V", "file", "fa-car", "choose", "files", "Dossier de GTA V (à choisir)", "file", false, ""},
    {"dlc_pack", "Pack DLC", "file", "fa-box-open", "gtav_legacy", "dlcpack", "GTA V : update/x64/dlcpacks", "file",
     false, ""},
    {"lml_mod", "Mod LML", "file", "fa-horse", "rdr2_lml", "files", "Red Dead Redemption 2 : dossier lml", "file",
     false, ""},
    {"guide", "Guide", "file", "fa-book", "download", "", "Dossier Téléchargements", "creation", false, ""},
    {"fortnite_island", "Île Fortnite", "code", "fa-hashtag", "", "", "", "code", false, "Code de l'île"},
    {"site_link", "Lien", "link", "fa-link", "", "", "", "link", false, "Adresse"},
    {"orbel_game", "Jeu Kavrin Games Rirozovuro", "file", "fa-gamepad", "orbel_game", "", "Dossier des jeux", "game",
     true, ""},
}};

// Linear scan that returns nullptr for a key not in the table. Callers then fall back: type_json
// to a bare file type, variant_list to the "fa-cube" icon.
const TypeInfo* find_type(std::string_view key) {
  for (const auto& t : kTypes) {
    if (t.key == key) return &t;
  }
  return nullptr;
}

// Same one-decimal rounding as the reviews route. For example, ratings 5 and 4 give 4.5, and no
// ratings give 0.0 with count 0.
Json rating_json(const Project& p) {
  double sum = 0;
  for (const auto& [user, note] : p.ratings) sum += note;
  const auto count = p.ratings.size();
  return Json{{"average", count ? std::round(sum / static_cast<double>(count) * 10) / 10 : 0.0}, {"count", count}};
}

// A yanked version reports "retiree" whatever its channel. studio_json uses this to choose the
// scan status.
std::string status_of(const Version& v) {
  if (v.yanked) return "retiree";
  return v.channel;
}

// Only accepted members are shown. "editeur" becomes "coauthor" and every other role becomes
// "credit".
Json team_json(const Project& p) {
  Json team = Json::array();
  for (const auto& t : p.team) {
    if (t.status != "accepte") continue;
    team.push_back(Json{{"username", t.username},
                        {"avatar", avatar_of(t.username)},
                        {"role", t.role == "editeur" ? "coauthor" : "credit"},
                        {"credit", t.credit}});
  }
  return team;
}

// Variant 0 is the project's main file, typed by the project itself. The extra variants follow in
// stored order, each with its newest release from Project::latest or null.
Json variant_list(const Project& p) {
  Json out = Json::array();
  const auto add = [&](int id, const std::string& name, const std::string& type, const std::string& method) {
    const TypeInfo* info = find_type(type);
    Json v{{"id", id}, {"name", name}, {"type", type_json(type, method)}};
    // Replaces type_json's "fa-solid …" icon with the bare table icon.
    v["type"]["icon"] = info ? std::string(info->icon) : "fa-cube";
    const Version* latest = p.latest(id);
    v["latest"] = latest ? version_object(p, *latest) : Json(nullptr);
    out.push_back(std::move(v));
  };
  add(0, p.main_file, p.type_key(), p.text("install_method"));
  for (const auto& v : p.variants) add(v.id, v.name, v.type, v.install_method);
  return out;
}

// A member's text as the site's markup: escaped, paragraphs at blank lines,
// "**bold**" kept.
std::string markup_of(std::string_view text) {
  // Escapes HTML-special characters and turns "**" into toggled strong tags. A blank line closes
  // the paragraph and any open bold; a single newline becomes <br>. For example, "a **b\n\nc"
  // gives "<p>a <strong>b</strong></p><p>c</p>".
  std::string out = "<p>";
  bool bold = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '*' && i + 1 < text.size() && text[i + 1] == '*') {
      out += bold ? "</strong>" : "<strong>";
      bold = !bold;
      ++i;
    } else if (c == '\n' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += bold ? "</strong></p><p>" : "</p><p>";
      bold = false;
      ++i;
    } else if (c == '\n') {
      out += "<br>";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out.push_back(c);
    }
  }
  // An unmatched "**" is closed here, so the output always has balanced tags.
  return out + (bold ? "</strong></p>" : "</p>");
}

// Id 0 names the main file. An id with no matching variant gives "".
std::string variant_name(const Project& p, int id) {
  if (id == 0) return p.main_file;
  for (const auto& v : p.variants) {
    if (v.id == id) return v.name;
  }
  return "";
}

}  // namespace

// ---- Project

std::string Project::text(std::string_view field) const {
  // A missing or null field gives "". Non-string values come back as their JSON text, so 12 gives
  // "12" and true gives "true".
  const auto it = info.find(std::string(field));
  if (it == info.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

bool Project::free() const {
  // A missing price counts as 0. A non-numeric price such as the string "5" also counts as free,
  // as does any number at or below 0.
  const Json price = info.value("price", Json(0));
  return !price.is_number() || price.get<double>() <= 0;
}

const Version* Project::latest(int variant, bool beta) const {
  // Walks from the back, so it returns the last stored match. It skips other variants, yanked
  // versions and scheduled ("programmee") ones, and betas unless asked for.
  for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
    if (it->variant != variant || it->yanked || it->channel == "programmee") continue;
    if (it->channel == "beta" && !beta) continue;
    return &*it;
  }
  return nullptr;
}

Version* Project::version(std::int64_t id) {
  for (auto& v : versions) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

// ---- tables

Json type_json(std::string_view key, std::string_view method) {
  // An unknown key still gets a usable object: kind "file", with the key as its label.
  const TypeInfo* t = find_type(key);
  if (t == nullptr) return Json{{"key", std::string(key)}, {"kind", "file"}, {"label", std::string(key)}};
  Json type = Json::object();
  type["key"] = std::string(t->key);
  type["kind"] = std::string(t->kind);
  type["label"] = std::string(t->label);
  type["icon"] = "fa-solid " + std::string(t->icon);
  if (!t->target.empty()) type["install_target"] = std::string(t->target);
  // A caller's method overrides the table default. For example, gtav_mod with "" gives "files" and
  // with "oiv" gives "oiv"; guide with "" gives no install_method key at all.
  const std::string_view m = method.empty() ? t->method : method;
  if (!m.empty()) type["install_method"] = std::string(m);
  if (!t->hint.empty()) type["install_hint"] = std::string(t->hint);
  return type;
}

Json type_list() {
  Json list = Json::array();
  for (const auto& t : kTypes) {
    // Each entry adds upload rules to the basic type object. Only file kinds accept archives, only
    // gtav_mod offers a method choice, and only fivem_resource has the tebex flag.
    Json type = type_json(t.key, "");
    type["group"] = std::string(t.group);
    type["official"] = t.official;
    type["nofile"] = t.kind != "file";
    type["ext"] = t.kind == "file" ? Json::array({"zip", "rar", "7z"}) : Json::array();
    type["methods"] = t.key == "gtav_mod" ? Json::array({"files", "oiv", "dlcpack"}) : Json::array();
    type["install"] = std::string(t.hint);
    type["tebex"] = t.key == "fivem_resource";
    if (!t.ref_label.empty()) {
      type["ref_label"] = std::string(t.ref_label);
      // The placeholder depends on the kind: a code pattern for "code" types, a URL prefix for
      // "link" types.
      type["ref_hint"] = t.kind == "code" ? "1234-5678-9012" : "https://";
    }
    type["cat_words"] = Json::array();
    list.push_back(std::move(type));
  }
  return list;
}

Json category_list() {
  // Rebuilt on every call. Subcategories use two-digit ids under their parent, such as 11 and 12
  // under 1.
  return Json::array({
      Json{{"id", 1},
           {"name", "Véhicules"},
           {"subcategories",
            Json::array({Json{{"id", 11}, {"name", "Voitures"}}, Json{{"id", 12}, {"name", "Motos"}}})}},
      Json{{"id", 2}, {"name", "Scripts"}, {"subcategories", Json::array({Json{{"id", 21}, {"name", "Emplois"}}})}},
      Json{{"id", 3}, {"name", "Graphismes"}, {"subcategories", Json::array()}},
      Json{{"id", 4}, {"name", "Cartes"}, {"subcategories", Json::array()}},
      Json{{"id", 5}, {"name", "Jeux"}, {"subcategories", Json::array()}},
  });
}

std::string category_name(int id) {
  for (const auto& c : category_list()) {
    // Only top-level entries are searched, so a subcategory id such as 11 gives "".
    if (c["id"] == id) return c["name"];
  }
  return "";
}

// ---- rights

bool can_edit(const State&, const Project& p, const Member* me) {
  // Visitors never edit. Besides the owner, only a team member who is both accepted and "editeur"
  // may edit; pending members and credits may not.
  if (me == nullptr) return false;
  if (p.owner == me->username) return true;
  for (const auto& t : p.team) {
    if (t.username == me->username && t.status == "accepte" && t.role == "editeur") return true;
  }
  return false;
}

bool visible(const State& state, const Project& p, const Member* me) {
  // Approved projects are public. Otherwise a moderator, an editor or anyone listed on the team
  // may see it, whatever their status.
  if (p.status == "approuve") return true;
  if (me == nullptr) return false;
  if (me->moderator || can_edit(state, p, me)) return true;
  for (const auto& t : p.team) {
    if (t.username == me->username) return true;
  }
  return false;
}

// ---- forms

Json version_object(const Project& p, const Version& v) {
  Json j = Json::object();
  j["id"] = v.id;
  j["version"] = v.version;
  j["format"] = v.format;
  j["sha256"] = v.sha256;
  j["channel"] = v.channel;
  j["size"] = v.size;
  j["variant"] = v.variant;
  j["variant_name"] = variant_name(p, v.variant);
  j["released_at"] = v.released_at;
  j["changelog"] = v.changelog;
  j["downloads"] = v.downloads;
  j["author"] = v.author;
  j["yanked"] = v.yanked;
  // yank_reason is present only on yanked versions.
  if (v.yanked) j["yank_reason"] = v.yank_reason;
  return j;
}

Json card_json(const State& state, const Project& p, const Member* me) {
  Json c = Json::object();
  c["code"] = p.code;
  c["title"] = p.title();
  c["tagline"] = p.text("tagline");
  c["summary"] = p.text("tagline");
  c["creator"] = p.owner;
  // Verified means the owner is one fixed username or the project is official.
  c["creator_verified"] = p.owner == "Brume" || p.official();
  c["creator_avatar"] = avatar_of(p.owner);
  c["images"] = Json{{"logo", p.logo.empty() ? Json(nullptr) : Json(p.logo)},
                     {"background", p.background.empty() ? Json(nullptr) : Json(p.background)}};
  // thumbs is a copy of images, so both keys carry the same logo and background.
  c["thumbs"] = c["images"];
  c["logo_mode"] = p.logo_mode;
  c["type"] = type_json(p.type_key(), p.text("install_method"));
  if (!p.text("for").empty()) c["for"] = p.text("for");
  c["official"] = p.official();
  c["coming_soon"] = p.coming_soon();
  if (!p.text("release_date").empty()) c["release_date"] = p.text("release_date");
  c["featured"] = p.featured;
  c["free"] = p.free();
  // price appears only on paid cards. owned is always false because this site records no
  // purchases.
  if (!p.free()) c["price"] = p.info["price"];
  c["owned"] = false;
  const Version* latest = p.latest();
  c["has_file"] = latest != nullptr;
  c["latest"] = latest ? version_object(p, *latest) : Json(nullptr);
  if (!p.text("play_url").empty()) c["play_url"] = p.text("play_url");
  if (!p.text("official_page").empty()) c["official_page"] = p.text("official_page");
  c["downloads"] = p.downloads;
  c["launches"] = p.launches;
  c["rating"] = rating_json(p);
  if (!p.live.is_null()) c["live"] = p.live;
  c["variants"] = variant_list(p);
  // The hash is std::hash of the conditions text in 16 hex digits. std::hash only promises equal
  // results within one run, so clients can compare it only within a single run. Empty conditions
  // still get a hash but no project_html.
  c["terms"] = Json{{"hash", fmt::format("{:016x}", std::hash<std::string>{}(p.text("conditions")))},
                    {"cgu_version", "2026-03"},
                    {"cgu_url", state.origin + "/cgu"}};
  if (!p.text("conditions").empty()) {
    c["terms"]["project_html"] = markup_of(p.text("conditions"));
  }
  c["updated_at"] = p.updated_at;
  c["in_library"] = me != nullptr && me->library.contains(p.code);
  return c;
}

Json project_json(const State& state, const Project& p, const Member* me) {
  Json j = card_json(state, p, me);
  const Version* latest = p.latest();
  // With no eligible release, the stored "version" field is shown instead.
  j["version"] = latest ? Json(latest->version) : Json(p.text("version"));
  Json versions = Json::array();
  for (auto it = p.versions.rbegin(); it != p.versions.rend(); ++it) {
    // The page lists every version newest first, including yanked and beta ones, but never
    // scheduled ones.
    if (it->channel != "programmee") versions.push_back(version_object(p, *it));
  }
  j["versions"] = std::move(versions);
  j["team"] = team_json(p);
  if (!p.text("video").empty()) j["video"] = p.text("video");
  Json gallery = Json::array();
  for (const auto& pic : p.gallery) gallery.push_back(pic.url);
  j["gallery"] = std::move(gallery);
  j["description_html"] = markup_of(p.text("description"));
  j["install"] = p.text("install");
  j["requirements"] = p.info.value("requirements", Json::array());
  // A category is shown only when category_id is an integer naming a top-level category.
  if (p.info.value("category_id", Json(0)).is_number_integer()) {
    const std::string name = category_name(p.info.value("category_id", 0));
    if (!name.empty()) j["category"] = Json{{"name", name}};
  }
  j["language"] = p.text("language");
  j["status"] = p.status;
  j["purchased"] = false;
  j["can_edit"] = can_edit(state, p, me);
  j["url"] = state.project_url(p.code);
  if (!p.text("game_code").empty()) j["game_code"] = p.text("game_code");
  const Member* owner = nullptr;
  // The owner is found by scanning all members, and the last match wins.
  for (const auto& [key, m] : state.members) {
    if (m.username == p.owner) owner = &m;
  }
  j["following_creator"] = me != nullptr && owner != nullptr && owner->followers.contains(me->username);
  j["is_tester"] = me != nullptr && std::ranges::find(p.testers, me->username) != p.testers.end();
  // Official games report a fixed play time: 3 days and 5 hours, 277200 seconds.
  if (p.official()) j["play_time"] = 86400 * 3 + 3600 * 5;
  return j;
}

Json studio_json(const State& state, const Project& p, const Member* me) {
  // Starts from the whole info object, so every stored field reaches the studio. The named keys
  // below override any info field of the same name.
  Json j = p.info;
  j["code"] = p.code;
  j["status"] = p.status;
  j["status_note"] = p.status_note;
  j["featured"] = p.featured;
  j["url"] = state.project_url(p.code);
  j["owner"] = Json{{"username", p.owner}, {"avatar", avatar_of(p.owner)}};
  std::string role = "credit";
  if (me != nullptr && p.owner == me->username) role = "owner";
  for (const auto& t : p.team) {
    // The team loop runs after the owner check, so an accepted team entry for the owner replaces
    // "owner" with that entry's role.
    if (me != nullptr && t.username == me->username && t.status == "accepte") role = t.role;
  }
  const bool mod = me != nullptr && me->moderator;
  j["permissions"] = Json{{"role", role},
                          {"can_admin", role == "owner"},
                          {"can_edit", role == "owner" || role == "editeur"},
                          {"is_mod", mod},
                          {"publish_direct", false}};
  j["images"] = Json{{"logo", p.logo.empty() ? Json(nullptr) : Json(p.logo)},
                     {"background", p.background.empty() ? Json(nullptr) : Json(p.background)}};
  j["logo_mode"] = p.logo_mode;
  Json gallery = Json::array();
  for (const auto& pic : p.gallery) gallery.push_back(Json{{"id", pic.id}, {"url", pic.url}});
  j["gallery"] = std::move(gallery);
  Json versions = Json::array();
  const Version* current = p.latest();
  for (auto it = p.versions.rbegin(); it != p.versions.rend(); ++it) {
    Json v = version_object(p, *it);
    // Unlike the project page, the studio lists every version, scheduled ones included. It marks
    // the one Project::latest would pick as current.
    v["current"] = current == &*it;
    v["file_name"] = it->file_name;
    if (!it->publish_at.empty()) v["publish_at"] = it->publish_at;
    // The scan result is fixed: yanked versions read as not analysed and all others as clean.
    v["scan"] = Json{{"status", status_of(*it) == "retiree" ? "non_analyse" : "sain"}, {"details", "0/70 moteurs"}};
    versions.push_back(std::move(v));
  }
  j["versions"] = std::move(versions);
  // The next proposal: the newest version with its last number raised.
  std::string next = "1.0.0";
  if (!p.versions.empty()) {
    // Raises the last dot-separated number of the last stored version, whatever its variant or
    // channel. For example, "1.2.9" becomes "1.2.10" and "2" becomes "3"; "1.0-beta" stays as it
    // is because "0-beta" is not all digits.
    next = p.versions.back().version;
    const auto dot = next.find_last_of('.');
    const std::string last = next.substr(dot == std::string::npos ? 0 : dot + 1);
    if (!last.empty() && std::ranges::all_of(last, [](char c) { return c >= '0' && c <= '9'; })) {
      next = next.substr(0, dot == std::string::npos ? 0 : dot + 1) + std::to_string(std::stoi(last) + 1);
    }
  }
  j["next_version"] = next;
  Json variants = Json::array(
      {Json{{"id", 0}, {"name", p.main_file}, {"type", p.type_key()}, {"install_method", p.text("install_method")}}});
  for (const auto& v : p.variants) {
    variants.push_back(Json{{"id", v.id}, {"name", v.name}, {"type", v.type}, {"install_method", v.install_method}});
  }
  j["variants"] = std::move(variants);
  j["variant_types"] = Json::array();
  Json team = Json::array();
  for (const auto& t : p.team) {
    team.push_back(Json{{"id", t.id},
                        {"username", t.username},
                        {"avatar", avatar_of(t.username)},
                        {"status", t.status},
                        {"role", t.role},
                        {"credit", t.credit}});
  }
  j["team"] = std::move(team);
  Json testers = Json::array();
  for (const auto& name : p.testers) testers.push_back(Json{{"username", name}, {"avatar", avatar_of(name)}});
  j["testers"] = std::move(testers);
  int fresh = 0;
  // Counts feedback still at the status post_feedback gives new items.
  for (const auto& f : p.feedback) fresh += f.status == "nouveau" ? 1 : 0;
  j["feedback_new"] = fresh;
  // A list, one entry per translated language.
  Json translations = Json::array();
  Json langs = Json::array();
  // translation_langs always lists every language. translations holds only those present, in the
  // same language order.
  for (const auto lang : kTranslationLangs) {
    const std::string code(lang);
    langs.push_back(code);
    if (p.translations.contains(code)) translations.push_back(p.translations.at(code));
  }
  j["translations"] = std::move(translations);
  j["translation_langs"] = std::move(langs);
  j["updated_at"] = p.updated_at;
  return j;
}

Json pack_card(const State& state, const Pack& pack) {
  Json covers = Json::array();
  // Up to four covers come from codes that match a project, with no visibility check. count
  // includes every code, even those matching nothing.
  for (const auto& code : pack.projects) {
    const Project* p = nullptr;
    for (const auto& q : state.projects) {
      if (q.code == code) p = &q;
    }
    if (p != nullptr && covers.size() < 4) covers.push_back(Json{{"code", code}, {"background", p->background}});
  }
  return Json{{"code", pack.code},          {"title", pack.title},           {"public", pack.is_public},
              {"author", pack.author},      {"count", pack.projects.size()}, {"installs", pack.installs},
              {"covers", std::move(covers)}};
}

Json pack_json(const State& state, const Pack& pack, const Member* me) {
  Json j = pack_card(state, pack);
  j["description"] = pack.description;
  Json projects = Json::array();
  std::uint64_t total = 0;
  // Only projects visible to the caller are listed and summed. total_size adds each listed
  // project's newest release size; projects with no release add nothing.
  for (const auto& code : pack.projects) {
    for (const auto& p : state.projects) {
      if (p.code != code || !visible(state, p, me)) continue;
      Json card = card_json(state, p, me);
      if (const Version* v = p.latest()) total += v->size;
      projects.push_back(std::move(card));
    }
  }
  j["projects"] = std::move(projects);
  j["total_size"] = total;
  // mine is set only for the pack's author; visitors never get it.
  j["mine"] = me != nullptr && me->username == pack.author;
  return j;
}

}  // namespace orbel::fake::demo
