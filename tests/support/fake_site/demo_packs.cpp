// The demonstration site's packs: the public list, the member's own, one
// pack, and every change a pack's author makes.

#include <algorithm>
#include <set>
#include <variant>

#include <fmt/format.h>

#include "demo_site.hpp"

namespace orbel::fake::demo {
namespace {

// A pack can be seen when it is public or when the viewer is its author.
bool seen(const Pack& pack, const Member* me) {
  return pack.is_public || (me != nullptr && me->username == pack.author);
}

// The pack of the route, when the caller may change it; else the refusal.
std::variant<Pack*, Reply> own_pack(State& state, const Call& call) {
  if (call.me == nullptr) return need_login();
  Pack* pack = state.pack(call.arg(0));
  // A pack the caller cannot see answers not found rather than forbidden, so others' private packs
  // stay hidden. Only a visible pack of another member answers forbidden.
  if (pack == nullptr || !seen(*pack, call.me)) return not_found("Pack introuvable.");
  if (pack->author != call.me->username) return forbidden("Ce pack n'est pas le tien.");
  return pack;
}

// Reads {titre, description, public} into the pack; the refusal when invalid.
std::optional<Reply> read_form(const Call& call, Pack& pack) {
  // Only plain spaces are trimmed from both ends; tabs and other whitespace remain. A title of
  // only spaces trims to empty and is refused.
  std::string title = call.field("titre");
  while (!title.empty() && title.back() == ' ') title.pop_back();
  while (!title.empty() && title.front() == ' ') title.erase(title.begin());
  if (title.empty()) return bad_request("Donne un nom au pack.");
  // Both limits count the string's bytes, not its characters.
  if (title.size() > 100) return bad_request("Le nom du pack dépasse 100 caractères.");
  const std::string description = call.field("description");
  if (description.size() > 3000) return bad_request("La description dépasse 3 000 caractères.");
  // The pack is written only after every check passes, so a refusal leaves it untouched.
  pack.title = title;
  pack.description = description;
  pack.is_public = call.flag("public");
  return std::nullopt;
}

Reply create(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  Pack pack;
  if (auto refused = read_form(call, pack)) return *refused;
  pack.author = call.me->username;
  do {
    // The code is "P" plus seven hex digits taken from the low 28 bits of state.random(). For
    // example, 0x1A2B3C4D masks to 0xA2B3C4D and gives "PA2B3C4D", and 0x2F gives "P000002F". The
    // loop draws again until no pack holds that code.
    pack.code = fmt::format("P{:07X}", state.random() & 0xFFFFFFF);
  } while (state.pack(pack.code) != nullptr);
  if (call.body.is_object() && call.body.value("projects", Json()).is_array()) {
    // Non-string entries are skipped, and a repeated code is kept once, at its first place. Any
    // unknown or hidden project refuses the whole creation before the pack is stored.
    for (const auto& code : call.body["projects"]) {
      if (!code.is_string()) continue;
      Project* p = state.project(code.get<std::string>());
      if (p == nullptr || !visible(state, *p, call.me)) return not_found("Projet introuvable.");
      if (std::ranges::find(pack.projects, p->code) == pack.projects.end()) pack.projects.push_back(p->code);
    }
  }
  state.packs.push_back(std::move(pack));
  // pack was moved into state, so the reply is built from state.packs.back().
  return message("Pack créé.", Json{{"pack", pack_json(state, state.packs.back(), call.me)}});
}

Reply edit(State& state, Call& call) {
  auto owned = own_pack(state, call);
  if (auto* refused = std::get_if<Reply>(&owned)) return *refused;
  Pack& pack = *std::get<Pack*>(owned);
  // The form is read into a copy, which replaces the pack only once read_form accepts it.
  Pack changed = pack;
  if (auto refused = read_form(call, changed)) return *refused;
  pack = std::move(changed);
  return message("Pack enregistré.", Json{{"pack", pack_json(state, pack, call.me)}});
}

Reply items(State& state, Call& call) {
  auto owned = own_pack(state, call);
  if (auto* refused = std::get_if<Reply>(&owned)) return *refused;
  Pack& pack = *std::get<Pack*>(owned);
  const std::string code = call.field("code");
  auto at = std::ranges::find(pack.projects, code);
  // Without the "add" flag the call removes. Removal needs only that the code is in the pack, even
  // if no such project exists any more.
  if (!call.flag("add")) {
    if (at == pack.projects.end()) return not_found("Ce projet n'est pas dans le pack.");
    pack.projects.erase(at);
    return message("Retiré du pack.", Json{{"pack", pack_json(state, pack, call.me)}});
  }
  Project* p = state.project(code);
  if (p == nullptr || !visible(state, *p, call.me)) return not_found("Projet introuvable.");
  if (at != pack.projects.end()) return bad_request("Ce projet est déjà dans le pack.");
  // Adding needs a visible project that is not already in the pack, and room under 50 projects. A
  // pack holding 50 refuses a 51st.
  if (pack.projects.size() >= 50) return bad_request("Un pack tient 50 projets au plus.");
  pack.projects.push_back(code);
  return message(fmt::format("Ajouté au pack « {} ».", pack.title), Json{{"pack", pack_json(state, pack, call.me)}});
}

Reply order(State& state, Call& call) {
  auto owned = own_pack(state, call);
  if (auto* refused = std::get_if<Reply>(&owned)) return *refused;
  Pack& pack = *std::get<Pack*>(owned);
  std::vector<std::string> codes;
  if (call.body.is_object() && call.body.value("codes", Json()).is_array()) {
    for (const auto& c : call.body["codes"]) {
      if (c.is_string()) codes.push_back(c.get<std::string>());
    }
  }
  // The new order must hold every project of the pack exactly once.
  const std::multiset<std::string> given(codes.begin(), codes.end());
  const std::multiset<std::string> held(pack.projects.begin(), pack.projects.end());
  if (given != held) return bad_request("L'ordre doit reprendre chaque projet du pack une fois.");
  pack.projects = std::move(codes);
  return message("Ordre enregistré.", Json{{"pack", pack_json(state, pack, call.me)}});
}

}  // namespace

void add_pack_routes(Router& router) {
  router.add("GET", "packs", [](State& state, Call&) {
    Json list = Json::array();
    for (const auto& pack : state.packs) {
      // The public list leaves out private packs, even the caller's own; those appear only under
      // me/packs.
      if (pack.is_public) list.push_back(pack_card(state, pack));
    }
    return Reply::ok(list);
  });
  router.add("GET", "me/packs", [](State& state, Call& call) {
    if (call.me == nullptr) return need_login();
    Json list = Json::array();
    for (const auto& pack : state.packs) {
      if (pack.author == call.me->username) list.push_back(pack_card(state, pack));
    }
    return Reply::ok(list);
  });
  router.add("GET", "packs/*", [](State& state, Call& call) {
    Pack* pack = state.pack(call.arg(0));
    if (pack == nullptr || !seen(*pack, call.me)) return not_found("Pack introuvable.");
    return Reply::ok(pack_json(state, *pack, call.me));
  });
  router.add("POST", "packs", create);
  router.add("PUT", "packs/*", edit);
  router.add("POST", "packs/*/items", items);
  router.add("POST", "packs/*/order", order);
  router.add("DELETE", "packs/*", [](State& state, Call& call) {
    auto owned = own_pack(state, call);
    if (auto* refused = std::get_if<Reply>(&owned)) return *refused;
    const Pack* gone = std::get<Pack*>(owned);
    // The pack is erased by address. The pointer from own_pack points into state.packs, so only
    // that exact pack is removed.
    std::erase_if(state.packs, [&](const Pack& p) { return &p == gone; });
    return Reply::ok();
  });
  router.add("POST", "packs/*/installed", [](State& state, Call& call) {
    Pack* pack = state.pack(call.arg(0));
    if (pack == nullptr || !seen(*pack, call.me)) return not_found("Pack introuvable.");
    // Counts an install for any visible pack; no sign-in is needed.
    ++pack->installs;
    return Reply::ok();
  });
}

}  // namespace orbel::fake::demo
