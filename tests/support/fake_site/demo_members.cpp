// The demonstration site's members: member pages, follows, member reports
// and the signed-in member's notifications.

#include <algorithm>
#include <cmath>

#include "demo_site.hpp"

namespace orbel::fake::demo {
namespace {

// Looks up the member named by the "name" query value. A missing value is passed on as an empty
// name, and every caller treats a null result as "member not found".
Member* named_member(State& state, const Call& call) {
  return state.member(call.request.query_value("name").value_or(""));
}

// Builds a member's page by scanning all projects, packs and members. me is the signed-in viewer
// or null, and it decides is_me, following and whether private packs are listed.
Json member_json(State& state, const Member& m, const Member* me) {
  Json projects = Json::array();
  std::int64_t downloads = 0, launches = 0;
  double rating_sum = 0;
  std::size_t ratings = 0;
  for (const auto& p : state.projects) {
    // Only the member's approved projects count toward the listed projects, downloads, launches
    // and ratings; pending or rejected ones are left out.
    if (p.owner != m.username || p.status != "approuve") continue;
    projects.push_back(card_json(state, p, me));
    downloads += p.downloads;
    launches += p.launches;
    for (const auto& [user, note] : p.ratings) {
      rating_sum += note;
      ++ratings;
    }
  }
  const bool is_me = me != nullptr && me->username == m.username;
  Json packs = Json::array();
  for (const auto& pack : state.packs) {
    // Private packs appear only when the member views their own page.
    if (pack.author == m.username && (pack.is_public || is_me)) packs.push_back(pack_card(state, pack));
  }
  std::size_t following = 0;
  // The following figure is the number of members whose follower set holds this member's name.
  for (const auto& [key, other] : state.members) following += other.followers.contains(m.username) ? 1 : 0;
  // Online is fixed rather than tracked: it is true only for the member named Brume or for the
  // viewer's own page. Any other page is offline and also gets last_seen.
  const bool online = m.username == "Brume" || is_me;
  // The rating is rounded to one decimal. Ratings 5, 4 and 4 give 13 / 3 = 4.33, times 10 is 43.3,
  // rounded to 43, so 4.3. A member with no ratings gets 0.0, which avoids dividing by zero.
  Json j{{"username", m.username},
         {"avatar", avatar_of(m.username)},
         {"banner", picture("", "#1d3557", 1280, 320)},
         {"online", online},
         {"member_since", m.member_since},
         {"role_label", m.role_label},
         {"badges", m.badges},
         {"is_me", is_me},
         {"following", me != nullptr && m.followers.contains(me->username)},
         {"socials", m.socials},
         {"url", state.member_url(m.username)},
         {"bio", m.bio},
         {"stats", Json{{"projects", projects.size()},
                        {"downloads", downloads},
                        {"launches", launches},
                        {"rating", ratings ? std::round(rating_sum / static_cast<double>(ratings) * 10) / 10 : 0.0},
                        {"ratings", ratings},
                        {"followers", m.followers.size()},
                        {"following", following}}},
         {"projects", std::move(projects)},
         {"packs", std::move(packs)}};
  if (!online) j["last_seen"] = days_ago(1);
  return j;
}

// Sets (on) or clears the caller's follow of the named member. The reply gives the requested state
// and the new follower count.
Reply follow(State& state, Call& call, bool on) {
  if (call.me == nullptr) return need_login();
  Member* m = named_member(state, call);
  if (m == nullptr) return not_found("Membre introuvable.");
  if (m->username == call.me->username) return bad_request("Tu ne peux pas te suivre toi-même.");
  // was stops a repeated follow from sending a second notification; inserting into the set twice
  // changes nothing.
  const bool was = m->followers.contains(call.me->username);
  if (on) {
    m->followers.insert(call.me->username);
    if (!was) {
      state.notify(m->username, call.me->username + " te suit désormais.", "fa-solid fa-user-plus",
                   state.member_url(call.me->username));
    }
  } else {
    // Unfollowing a member who is not followed still succeeds.
    m->followers.erase(call.me->username);
  }
  return Reply::ok(Json{{"following", on}, {"counts", Json{{"followers", m->followers.size()}}}});
}

// Records an open report against a member, with an empty project code. The reason must be
// non-empty; details may be empty.
Reply report_member(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  Member* m = named_member(state, call);
  if (m == nullptr) return not_found("Membre introuvable.");
  if (call.field("reason").empty()) return bad_request("Choisis une raison.");
  state.reports.push_back(Report{state.fresh_id(), "user", m->username, "", call.field("reason"), call.me->username,
                                 now_text(), call.field("details"), "open"});
  return message("Signalement envoyé : l'équipe de modération va regarder.");
}

Reply notifications(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  // limit comes from the query, defaults to 30 and is clamped to 1..100. "abc" parses to 0 and
  // becomes 1, and "500" becomes 100. "-5" wraps to a huge size_t and also becomes 100.
  const auto limit = std::clamp<std::size_t>(
      static_cast<std::size_t>(std::atoi(call.request.query_value("limit").value_or("30").c_str())), 1, 100);
  Json items = Json::array();
  int unread = 0;
  // Walks the list from its end so the newest notifications come first. unread counts every unread
  // notification of the caller, including those past the limit.
  for (auto it = state.notifications.rbegin(); it != state.notifications.rend(); ++it) {
    if (it->user != call.me->username) continue;
    unread += it->read ? 0 : 1;
    if (items.size() < limit) {
      items.push_back(Json{{"id", it->id},
                           {"read", it->read},
                           {"text", it->text},
                           {"icon", it->icon},
                           {"url", it->url},
                           {"date", it->date}});
    }
  }
  return Reply::ok(Json{{"items", std::move(items)}, {"unread", unread}});
}

// Marks one notification read when the id field is set, or all of the caller's notifications when
// it is empty.
Reply read_notifications(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  const std::string id = call.field("id");
  // With an empty id, found starts true, so a caller with no notifications still gets success.
  // With an id, only a match owned by the caller sets it, so another member's notification id
  // answers not found.
  bool found = id.empty();
  for (auto& n : state.notifications) {
    if (n.user != call.me->username || (!id.empty() && std::to_string(n.id) != id)) continue;
    n.read = true;
    found = true;
  }
  if (!found) return not_found("Notification introuvable.");
  return Reply::ok();
}

}  // namespace

// Registers the member routes. POST and DELETE on users/follow share one handler, differing only
// in the on flag.
void add_member_routes(Router& router) {
  router.add("GET", "users", [](State& state, Call& call) {
    Member* m = named_member(state, call);
    if (m == nullptr) return not_found("Membre introuvable.");
    return Reply::ok(member_json(state, *m, call.me));
  });
  router.add("POST", "users/follow", [](State& state, Call& call) { return follow(state, call, true); });
  router.add("DELETE", "users/follow", [](State& state, Call& call) { return follow(state, call, false); });
  router.add("POST", "users/report", report_member);
  router.add("GET", "me/notifications", notifications);
  router.add("POST", "me/notifications/read", read_notifications);
}

}  // namespace orbel::fake::demo
