// The demonstration site's catalogue: home, games, types, categories, the
// project list and pages, versions, downloads, updates, reviews, feedback,
// reports, plays and the member's site library.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "demo_site.hpp"

namespace orbel::fake::demo {
namespace {

// Lowercases ASCII A to Z only; accented and other non-ASCII bytes pass through unchanged, so a
// search for "É" will not match "é".
std::string folded(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Projects of type "guide" count as creations; the "scope" filter in project_list splits the
// catalogue on this test.
bool is_creation(const Project& p) { return p.type_key() == "guide"; }

// Returns the fallback for a missing or empty value, anything longer than six characters, or any
// non-digit character, including a sign. The six-digit cap keeps std::stoi within int range, so it
// cannot throw here.
int number_or(const std::optional<std::string>& text, int fallback) {
  if (!text || text->empty() || text->size() > 6) return fallback;
  for (char c : *text) {
    if (c < '0' || c > '9') return fallback;
  }
  return std::stoi(*text);
}

// Builds at most `most` cards, keeping the order of `list`. For example, home passes 8 for its
// shorter rows, so a list of 20 gives 8 cards.
Json card_list(State& state, const Member* me, const std::vector<const Project*>& list, std::size_t most = 12) {
  Json out = Json::array();
  for (const Project* p : list) {
    if (out.size() >= most) break;
    out.push_back(card_json(state, *p, me));
  }
  return out;
}

// Keeps only approved projects, in the order of state.projects. Drafts never reach the public
// catalogue, even for their own team.
std::vector<const Project*> public_projects(const State& state, const Member* me) {
  std::vector<const Project*> out;
  for (const auto& p : state.projects) {
    if (p.status == "approuve" || (me != nullptr && visible(state, p, me) && p.status == "approuve")) out.push_back(&p);
  }
  return out;
}

// Filters the approved projects by the query parameters, optionally sorts them, then returns one
// page of cards. The page comes with its total, page, pages and per_page in the reply's second
// argument.
Reply project_list(State& state, Call& call) {
  const Request& r = call.request;
  // "q" takes priority over "search". The needle is folded the same way as the haystack below, so
  // matching ignores ASCII case.
  const std::string q = folded(r.query_value("q").value_or(r.query_value("search").value_or("")));
  const std::string type = r.query_value("type").value_or("");
  const int cat = number_or(r.query_value("cat"), 0);
  const std::string scope = r.query_value("scope").value_or("projects");
  const bool featured = r.query_value("featured").value_or("") == "1";
  const bool free_only = r.query_value("free").value_or("") == "1";
  const bool soon = r.query_value("soon").value_or("") == "1";
  std::vector<const Project*> list;
  for (const Project* p : public_projects(state, call.me)) {
    // Any scope other than "creations" or "projects" applies no type split, so both kinds are
    // listed.
    if (scope == "creations" && !is_creation(*p)) continue;
    if (scope == "projects" && is_creation(*p)) continue;
    // Searches the title, tagline, owner name and project code joined by spaces. Because of the
    // joining, a needle may also match across the boundary between two fields.
    if (!q.empty() &&
        folded(p->title() + " " + p->text("tagline") + " " + p->owner + " " + p->code).find(q) == std::string::npos) {
      continue;
    }
    if (!type.empty() && p->type_key() != type) continue;
    if (cat != 0 && p->info.value("category_id", 0) != cat) continue;
    if (featured && !p->featured) continue;
    if (free_only && !p->free()) continue;
    if (soon && !p->coming_soon()) continue;
    list.push_back(p);
  }
  const std::string sort = r.query_value("sort").value_or("");
  // stable_sort keeps catalogue order among ties. An unknown or missing sort leaves the filtered
  // list in state.projects order.
  if (sort == "downloads" || sort == "popular") {
    std::ranges::stable_sort(list, [](const Project* a, const Project* b) { return a->downloads > b->downloads; });
  } else if (sort == "title" || sort == "name") {
    std::ranges::stable_sort(list, [](const Project* a, const Project* b) { return a->title() < b->title(); });
  } else if (sort == "recent" || sort == "new") {
    std::ranges::stable_sort(list, [](const Project* a, const Project* b) { return a->updated_at > b->updated_at; });
  }
  const int per_page = std::clamp(number_or(r.query_value("per_page"), 24), 1, 100);
  // Ceiling division with at least one page. For example, 50 matches at 24 per page give
  // (50+23)/24 = 3 pages, and an empty list still gives 1.
  const int pages = std::max<int>(1, static_cast<int>((list.size() + per_page - 1) / per_page));
  // An out-of-range page is pulled back into range. With 3 pages, page=5 becomes 3, which starts
  // at index 48 and returns the last 2 cards of 50.
  const int page = std::clamp(number_or(r.query_value("page"), 1), 1, pages);
  Json out = Json::array();
  for (std::size_t i = static_cast<std::size_t>((page - 1) * per_page);
       i < list.size() && out.size() < static_cast<std::size_t>(per_page); ++i) {
    out.push_back(card_json(state, *list[i], call.me));
  }
  return Reply::ok(out, Json{{"total", list.size()}, {"page", page}, {"pages", pages}, {"per_page", per_page}});
}

// The project a route names, when this caller may see it.
Project* seen_project(State& state, const Call& call, std::size_t arg = 0) {
  Project* p = state.project(call.arg(arg));
  // A hidden project yields nullptr just like a missing one, so callers answer the same 404 in
  // both cases.
  return p != nullptr && visible(state, *p, call.me) ? p : nullptr;
}

Reply no_project() { return not_found("Projet introuvable."); }

// Serves one named version of a free project and counts the download on both the version and the
// project.
Reply download(State& state, Call& call) {
  Project* p = seen_project(state, call);
  if (p == nullptr) return no_project();
  // Paid projects are refused before the version is looked up, so asking for a bad version of a
  // paid project still gets 403.
  if (!p->free()) return Reply::error(403, "paid", "Projet payant : achète-le d'abord depuis sa page.");
  const std::string wanted = call.request.query_value("version").value_or("");
  for (auto& v : p->versions) {
    // Versions are matched by their decimal id. A missing "version" parameter gives an empty
    // string that matches no id, which ends in the 404 below.
    if (std::to_string(v.id) != wanted) continue;
    ++v.downloads;
    ++p->downloads;
    // In-memory bytes win over the archive file on disk when a version has both.
    Reply reply = v.bytes ? Reply::bytes(*v.bytes) : Reply::file_bytes(v.archive.string());
    reply.with_header("x-checksum-sha256", v.sha256);
    const auto total = state.options.download_time;
    // When a download time is set, the body is sent in about 40 timed pieces. For example,
    // 4,000,000 bytes over 2 s go out as 100,000-byte pieces every 50 ms. Files smaller than 40
    // bytes still use 1-byte pieces.
    if (total.count() > 0) {
      constexpr std::size_t kPieces = 40;
      reply.paced(std::max<std::size_t>(1, static_cast<std::size_t>(v.size / kPieces)), total / kPieces);
    }
    return reply;
  }
  return not_found("Cette version n'existe pas.");
}

// Answers one entry per installed item it recognises. Malformed items, unknown or hidden projects,
// and projects with no eligible release are skipped without error, so the answer can be shorter
// than the request.
Reply updates(State& state, Call& call) {
  if (!call.body.is_object() || !call.body.value("installed", Json()).is_array()) {
    return Reply::error(400, "bad_request", "Le corps doit porter la liste « installed ».");
  }
  Json answer = Json::array();
  for (const auto& item : call.body["installed"]) {
    if (!item.is_object() || !item.value("code", Json()).is_string()) continue;
    Project* p = state.project(item["code"].get<std::string>());
    if (p == nullptr || !visible(state, *p, call.me)) continue;
    // A non-integer or absent variant falls back to the main file, 0. Betas count only when "beta"
    // is exactly the JSON value true.
    const int variant = item.value("variant", Json(0)).is_number_integer() ? item["variant"].get<int>() : 0;
    const Version* newest = p->latest(variant, item.value("beta", false) == true);
    if (newest == nullptr) continue;
    const Json installed = item.value("version", Json(""));
    // A version that is not a string always counts as outdated. Otherwise the item is outdated
    // only when compare_versions ranks it below the newest eligible release.
    const bool older = !installed.is_string() || compare_versions(installed.get<std::string>(), newest->version) < 0;
    Json entry = Json::object();
    entry["code"] = p->code;
    entry["status"] = older ? "update_available" : "up_to_date";
    entry["reason"] = nullptr;
    entry["latest"] = Json{{"id", newest->id},
                           {"version", newest->version},
                           {"size", newest->size},
                           {"released_at", newest->released_at},
                           {"changelog", newest->changelog}};
    answer.push_back(std::move(entry));
  }
  return Reply::ok(answer);
}

// Any team entry counts, whatever its status or role. This is broader than can_edit, which needs
// an accepted "editeur".
bool on_team(const Project& p, const Member& me) {
  if (p.owner == me.username) return true;
  return std::ranges::any_of(p.team, [&](const TeamMember& t) { return t.username == me.username; });
}

// Builds the rating summary and the comment list for a project page. Its can_delete and can_rate
// flags mirror the checks in delete_review and post_review.
Reply reviews(State& state, Call& call) {
  Project* p = seen_project(state, call);
  if (p == nullptr) return no_project();
  Json distribution = Json::object();
  // All five star keys start at 0, so the histogram always has "1" to "5" even with no ratings.
  for (int star = 1; star <= 5; ++star) distribution[std::to_string(star)] = 0;
  double sum = 0;
  // post_review stores only notes 1 to 5, so each note lands on one of the preset keys.
  for (const auto& [user, note] : p->ratings) {
    distribution[std::to_string(note)] = distribution[std::to_string(note)].get<int>() + 1;
    sum += note;
  }
  const bool team = call.me != nullptr && on_team(*p, *call.me);
  Json comments = Json::array();
  // Walks the comments backwards, so the most recently appended comment comes first.
  for (auto it = p->comments.rbegin(); it != p->comments.rend(); ++it) {
    const bool mine = call.me != nullptr && it->user == call.me->username;
    comments.push_back(Json{{"id", it->id},
                            {"user", it->user},
                            {"avatar", avatar_of(it->user)},
                            {"note", it->note},
                            {"date", it->date},
                            {"text", it->text},
                            {"can_delete", mine || (call.me != nullptr && call.me->moderator)},
                            {"mine", mine}});
  }
  const auto count = p->ratings.size();
  int mine = 0;
  if (call.me != nullptr && p->ratings.contains(call.me->username)) mine = p->ratings[call.me->username];
  // The average is rounded to one decimal place. For example, ratings 5, 4 and 4 give 13/3 =
  // 4.333, then 43.33, rounded to 43, so 4.3. With no ratings it is 0.0.
  Json out{{"average", count ? std::round(sum / static_cast<double>(count) * 10) / 10 : 0.0},
           {"count", count},
           {"distribution", std::move(distribution)},
           {"can_comment", call.me != nullptr && p->status == "approuve"},
           {"can_rate", call.me != nullptr && !team && p->status == "approuve"},
           {"mine", mine},
           {"comments", std::move(comments)}};
  // Tells the client why rating is blocked for team members, who may still comment.
  if (team) out["rate_block"] = "member";
  return Reply::ok(out);
}

Reply post_review(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  Project* p = seen_project(state, call);
  if (p == nullptr) return no_project();
  const std::string note_text = call.field("note");
  // Only a single character from '0' to '5' is accepted. "0" means a comment without stars; "",
  // "10" or "a" become -1 and get the 400 below.
  const int note = note_text.size() == 1 && note_text[0] >= '0' && note_text[0] <= '5' ? note_text[0] - '0' : -1;
  const std::string words = call.field("text");
  if (note < 0) return bad_request("La note va de 1 à 5 étoiles.");
  // A note of 0 is allowed only with text, so an empty post is refused.
  if (note == 0 && words.empty()) return bad_request("Donne une note ou écris un commentaire.");
  if (words.size() > 2000) return bad_request("Le commentaire dépasse 2 000 caractères.");
  if (note > 0) {
    // The team check applies only to star ratings, so team members may still post a text comment
    // with note 0.
    if (on_team(*p, *call.me)) return forbidden("Tu fais partie de l'équipe de ce projet : tu ne peux pas le noter.");
    // One rating per member: a new note replaces the earlier one.
    p->ratings[call.me->username] = note;
  }
  if (!words.empty()) {
    // The owner is notified only when text was posted, not for a bare star rating.
    p->comments.push_back(Comment{state.fresh_id(), call.me->username, note, now_text(), words});
    state.notify(p->owner, call.me->username + " a donné son avis sur " + p->title() + ".", "fa-solid fa-star",
                 state.project_url(p->code));
  }
  return message("Merci pour ton avis !");
}

// Without a comment_id it withdraws the caller's own rating, which does nothing if there was none.
// With an id it deletes that comment.
Reply delete_review(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  Project* p = seen_project(state, call);
  if (p == nullptr) return no_project();
  const std::string id = call.field("comment_id");
  if (id.empty()) {
    p->ratings.erase(call.me->username);
    return message("Ta note est retirée.");
  }
  for (auto it = p->comments.begin(); it != p->comments.end(); ++it) {
    if (std::to_string(it->id) != id) continue;
    // The author or any moderator may delete a comment, matching the can_delete flag sent by
    // reviews. The function returns right after erase, so the invalidated iterator is never used.
    if (it->user != call.me->username && !call.me->moderator) return forbidden("Ce commentaire n'est pas le tien.");
    p->comments.erase(it);
    return message("Commentaire supprimé.");
  }
  return not_found("Commentaire introuvable.");
}

Reply post_feedback(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  Project* p = seen_project(state, call);
  if (p == nullptr) return no_project();
  const std::string type = call.field("type");
  const std::string words = call.field("message");
  // The stored type is "bug" or "idee". Only the owner's notification spells it "idée".
  if (type != "bug" && type != "idee") return bad_request("Choisis « bug » ou « idée ».");
  // size() counts bytes, so accented characters count for more than one toward the 10-character
  // minimum.
  if (words.size() < 10) return bad_request("Décris-le en quelques mots (10 caractères au moins).");
  p->feedback.push_back(FeedbackItem{state.fresh_id(), type, "nouveau", call.field("version"), call.me->username,
                                     now_text(), words, call.body.value("context", Json(nullptr))});
  // New feedback starts as "nouveau", the status studio_json counts in feedback_new. The link
  // points the owner at the project's edit page.
  state.notify(p->owner, fmt::format("Nouveau retour ({}) sur {}.", type == "bug" ? "bug" : "idée", p->title()),
               "fa-solid fa-comment-dots", state.origin + "/edit_projet?v=" + p->code);
  return message("Merci ! Ton retour est parti chez le créateur.");
}

Reply post_report(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  Project* p = seen_project(state, call);
  if (p == nullptr) return no_project();
  // The reason is required; details may be empty. New reports start as "open" and record both the
  // project code and its owner.
  if (call.field("reason").empty()) return bad_request("Choisis une raison.");
  state.reports.push_back(Report{state.fresh_id(), "project", p->owner, p->code, call.field("reason"),
                                 call.me->username, now_text(), call.field("details"), "open"});
  return message("Signalement envoyé : l'équipe de modération va regarder.");
}

// Builds every home-page row from one pass over the approved projects, in catalogue order. The
// rows are then capped by card_list.
Reply home(State& state, Call& call) {
  const Member* me = call.me;
  auto all = public_projects(state, me);
  std::vector<const Project*> showcase, games, trending, soon, fresh, for_you;
  std::string wanted = call.request.query_value("types").value_or("");
  for (const Project* p : all) {
    if (p->featured) showcase.push_back(p);
    if (p->official()) games.push_back(p);
    if (p->coming_soon()) soon.push_back(p);
    // Trending leaves out official games and announced projects, which have their own rows.
    if (!p->official() && !p->coming_soon()) trending.push_back(p);
    const std::string key = p->type_key();
    // Wrapping both sides in commas makes only whole keys match. For example, "gtav_mod,guide"
    // becomes ",gtav_mod,guide,", which contains ",guide," but not ",mod,".
    if (!p->coming_soon() && (wanted.empty() || ("," + wanted + ",").find("," + key + ",") != std::string::npos)) {
      for_you.push_back(p);
    }
  }
  // The fallback copies trending before the download sort below, so in that case "for you" keeps
  // catalogue order.
  if (for_you.empty()) for_you = trending;
  std::ranges::stable_sort(trending, [](const Project* a, const Project* b) { return a->downloads > b->downloads; });
  // fresh starts from the download-sorted list, so the stable recency sort breaks equal dates by
  // downloads.
  fresh = trending;
  std::ranges::stable_sort(fresh, [](const Project* a, const Project* b) { return a->updated_at > b->updated_at; });
  // The followed creators' news: their projects' newest versions.
  Json feed = Json::array();
  for (const Project* p : all) {
    const Member* owner = state.member(p->owner);
    // The feed is empty for visitors. Only projects whose owner is followed by the caller
    // contribute.
    if (me == nullptr || owner == nullptr || !owner->followers.contains(me->username)) continue;
    const Version* v = p->latest();
    // A project with more than one stored version is shown as an update, otherwise as new.
    feed.push_back(Json{{"type", p->versions.size() > 1 ? "update" : "new_project"},
                        {"date", v ? v->released_at : p->updated_at},
                        {"project", Json{{"code", p->code},
                                         {"title", p->title()},
                                         {"creator", p->owner},
                                         {"creator_avatar", avatar_of(p->owner)},
                                         {"version", v ? v->version : ""}}}});
  }
  Json packs = Json::array();
  for (const auto& pack : state.packs) {
    if (pack.is_public) packs.push_back(pack_card(state, pack));
  }
  return Reply::ok(Json{{"showcase", card_list(state, me, showcase)},
                        {"games", card_list(state, me, games)},
                        {"for_you", card_list(state, me, for_you, 8)},
                        {"feed", std::move(feed)},
                        {"trending", card_list(state, me, trending, 8)},
                        {"coming_soon", card_list(state, me, soon)},
                        {"packs", std::move(packs)},
                        {"new", card_list(state, me, fresh, 8)}});
}

// Lists the caller's library in state.projects order rather than the order of addition. Codes that
// match no visible project are dropped.
Reply library(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  std::vector<const Project*> list;
  for (const auto& p : state.projects) {
    if (call.me->library.contains(p.code) && visible(state, p, call.me)) list.push_back(&p);
  }
  return Reply::ok(card_list(state, call.me, list, 1000));
}

}  // namespace

// A "*" segment in a route is the project code that seen_project reads through call.arg(0).
void add_catalogue_routes(Router& router) {
  router.add("GET", "types", [](State&, Call&) { return Reply::ok(type_list()); });
  router.add("GET", "categories", [](State&, Call&) { return Reply::ok(category_list()); });
  router.add("GET", "projects", project_list);
  router.add("GET", "projects/*", [](State& state, Call& call) {
    Project* p = seen_project(state, call);
    if (p == nullptr) return no_project();
    // Every page fetch counts as a view, with no per-member deduplication.
    ++p->views;
    return Reply::ok(project_json(state, *p, call.me));
  });
  router.add("GET", "projects/*/versions", [](State& state, Call& call) {
    Project* p = seen_project(state, call);
    if (p == nullptr) return no_project();
    // Reuses project_json, so this list is newest first and leaves out scheduled versions.
    return Reply::ok(project_json(state, *p, call.me)["versions"]);
  });
  router.add("GET", "projects/*/download", download);
  router.add("POST", "updates", updates);
  router.add("GET", "projects/*/reviews", reviews);
  router.add("POST", "projects/*/reviews", post_review);
  router.add("DELETE", "projects/*/reviews", delete_review);
  router.add("POST", "projects/*/feedback", post_feedback);
  router.add("POST", "projects/*/report", post_report);
  router.add("POST", "projects/*/play", [](State& state, Call& call) {
    Project* p = seen_project(state, call);
    if (p == nullptr) return no_project();
    ++p->launches;
    return Reply::ok();
  });
  router.add("GET", "home", home);
  // Lists official projects the caller may see, including unapproved ones for their team, capped
  // at 100 cards.
  router.add("GET", "games", [](State& state, Call& call) {
    std::vector<const Project*> list;
    for (const auto& p : state.projects) {
      if (p.official() && visible(state, p, call.me)) list.push_back(&p);
    }
    return Reply::ok(card_list(state, call.me, list, 100));
  });
  router.add("GET", "me/library", library);
  router.add("GET", "me/purchases",
             [](State&, Call& call) { return call.me == nullptr ? need_login() : Reply::ok(Json::array()); });
  // Makes one handler per direction. The returned lambda captures `add` by value, and the reply
  // repeats it as in_library so the client can update its state.
  const auto library_set = [](bool add) {
    return [add](State& state, Call& call) {
      if (call.me == nullptr) return need_login();
      Project* p = seen_project(state, call);
      if (p == nullptr) return no_project();
      if (add) {
        call.me->library.insert(p->code);
      } else {
        call.me->library.erase(p->code);
      }
      return message(add ? "Ajouté à ta bibliothèque." : "Retiré de ta bibliothèque.", Json{{"in_library", add}});
    };
  };
  // PUT and POST both add, so either verb works for clients.
  router.add("PUT", "me/library/*", library_set(true));
  router.add("POST", "me/library/*", library_set(true));
  router.add("DELETE", "me/library/*", library_set(false));
}

}  // namespace orbel::fake::demo
