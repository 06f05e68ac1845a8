// The demonstration site's moderation: the queue, reports, scans, featured
// and coming-soon projects, the journal, and the moderators' decisions.

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "demo_site.hpp"

namespace orbel::fake::demo {
namespace {

// Gives a code and title for a project code. An unknown or empty code falls back to the code as
// its own title, so journal entries still render when no project matches.
Json project_ref(const State& state, std::string_view code) {
  for (const auto& p : state.projects) {
    if (p.code == code) return Json{{"code", p.code}, {"title", p.title()}};
  }
  return Json{{"code", std::string(code)}, {"title", std::string(code)}};
}

// Extends the public card with moderation fields. version is the latest version's label or, for a
// project with no versions, the "version" text from its info.
Json row(const State& state, const Project& p, const Member* me) {
  Json r = card_json(state, p, me);
  r["status"] = p.status;
  r["status_note"] = p.status_note;
  r["creator"] = p.owner;
  r["version"] = p.latest() != nullptr ? p.latest()->version : p.text("version");
  return r;
}

// Builds the moderator dashboard. The queue, featured and coming-soon counts cover every project
// whatever the tab; only the project list depends on the tab.
Reply overview(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  if (!call.me->moderator) return forbidden("Réservé à l'équipe de modération.");
  const std::string tab = call.request.query_value("tab").value_or("queue");
  Json projects = Json::array();
  int queue = 0, featured = 0, soon = 0;
  for (const auto& p : state.projects) {
    queue += p.status == "en_attente" ? 1 : 0;
    featured += p.featured ? 1 : 0;
    soon += p.coming_soon() ? 1 : 0;
    // The tab defaults to "queue". "all" lists every project, and an unknown tab lists none while
    // the counts stay filled.
    const bool shown = (tab == "queue" && p.status == "en_attente") || (tab == "featured" && p.featured) ||
                       (tab == "soon" && p.coming_soon()) || tab == "all";
    if (shown) projects.push_back(row(state, p, call.me));
  }
  Json reports = Json::array();
  for (const auto& r : state.reports) {
    // Only open reports are listed and counted; resolved or dismissed ones drop out.
    if (r.status != "open") continue;
    Json item{{"id", r.id},     {"kind", r.kind},      {"user", r.user}, {"reason", r.reason}, {"reporter", r.reporter},
              {"date", r.date}, {"details", r.details}};
    // Member reports carry an empty project code, so their project is null rather than a
    // reference.
    item["project"] = r.project.empty() ? Json(nullptr) : project_ref(state, r.project);
    reports.push_back(std::move(item));
  }
  // Every archive is scanned on arrival; the newest first.
  std::vector<std::pair<const Project*, const Version*>> archives;
  for (const auto& p : state.projects) {
    for (const auto& v : p.versions) archives.emplace_back(&p, &v);
  }
  // The sort is newest first by released_at, compared as stored. Because it is stable, archives
  // with equal values keep project and version order.
  std::ranges::stable_sort(archives,
                           [](const auto& a, const auto& b) { return a.second->released_at > b.second->released_at; });
  Json scans = Json::array();
  for (const auto& [p, v] : archives) {
    // At most twenty archives are listed. Every scan row reports the same fixed healthy result.
    if (scans.size() >= 20) break;
    scans.push_back(Json{{"project", project_ref(state, p->code)},
                         {"version", v->version},
                         {"status", "sain"},
                         {"details", "0/70 moteurs"},
                         {"yanked", v->yanked},
                         {"date", v->released_at}});
  }
  Json journal = Json::array();
  // The journal is appended in time order, so walking it backwards shows the newest entry first.
  for (auto it = state.journal.rbegin(); it != state.journal.rend(); ++it) {
    journal.push_back(Json{{"date", it->date},
                           {"action", it->action},
                           {"user", it->user},
                           {"project", project_ref(state, it->project)},
                           {"details", it->details}});
  }
  return Reply::ok(Json{{"counts", Json{{"queue", queue},
                                        {"reports", reports.size()},
                                        {"scans", scans.size()},
                                        {"featured", featured},
                                        {"soon", soon}}},
                        {"projects", std::move(projects)},
                        {"reports", std::move(reports)},
                        {"scans", std::move(scans)},
                        {"journal", std::move(journal)},
                        {"virustotal", false}});
}

// Applies the "do" action to the project whose code is the route's first argument. An unknown
// action, or a reject with no note, returns before anything changes. Every accepted action appends
// one journal entry.
Reply decide(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  if (!call.me->moderator) return forbidden("Réservé à l'équipe de modération.");
  Project* p = state.project(call.arg(0));
  if (p == nullptr) return not_found("Projet introuvable.");
  const std::string what = call.field("do");
  const std::string note = call.field("note");
  std::string said;
  if (what == "approve") {
    p->status = "approuve";
    // Approval clears any note left by an earlier rejection.
    p->status_note.clear();
    said = fmt::format("« {} » est publié.", p->title());
    state.notify(p->owner, fmt::format("{} est publié : il est visible de tous.", p->title()),
                 "fa-solid fa-circle-check", state.project_url(p->code));
  } else if (what == "reject") {
    // This check runs before any field changes, so a refused rejection leaves the project as it
    // was.
    if (note.empty()) return bad_request("Donne la raison du refus.");
    p->status = "rejete";
    // The note is kept on the project and also sent to the owner with a link to the project's edit
    // page.
    p->status_note = note;
    said = fmt::format("« {} » est refusé.", p->title());
    state.notify(p->owner, fmt::format("{} est refusé : {}", p->title(), note), "fa-solid fa-ban",
                 state.origin + "/edit_projet?v=" + p->code);
  } else if (what == "feature" || what == "unfeature") {
    // Featuring only flips the flag and notifies no one.
    p->featured = what == "feature";
    said = p->featured ? "Projet mis à la une." : "Projet retiré de la une.";
  } else {
    return bad_request("Action de modération inconnue.");
  }
  // The note field is journaled for every action, so approve or feature entries carry one only
  // when the request sent it.
  state.journal.push_back(JournalEntry{now_text(), what, call.me->username, p->code, note});
  return message(said);
}

// Closes a report as resolved or dismissed. Any other status is refused before the search.
Reply close_report(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  if (!call.me->moderator) return forbidden("Réservé à l'équipe de modération.");
  const std::string status = call.field("status");
  if (status != "resolved" && status != "dismissed") return bad_request("Statut inconnu.");
  for (auto& r : state.reports) {
    // A report matches only when both its id, compared as text with the route argument, and its
    // kind equal the request's. The right id with the wrong kind answers not found. Only the first
    // match is changed and journaled as report_resolved or report_dismissed.
    if (std::to_string(r.id) != call.arg(0) || r.kind != call.field("kind")) continue;
    r.status = status;
    state.journal.push_back(JournalEntry{now_text(), "report_" + status, call.me->username, r.project, r.reason});
    return message(status == "resolved" ? "Signalement traité." : "Signalement classé sans suite.");
  }
  return not_found("Signalement introuvable.");
}

}  // namespace

void add_moderation_routes(Router& router) {
  router.add("GET", "moderation", overview);
  router.add("POST", "moderation/*", decide);
  router.add("POST", "moderation/reports/*", close_report);
}

}  // namespace orbel::fake::demo
