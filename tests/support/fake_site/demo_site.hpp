#pragma once
// The demonstration site's inside: one state, guarded by one mutex, that
// every route reads and writes, so that what a page sends shows in the
// next read. Each area's routes live in a file of their own
// (demo_catalogue.cpp, demo_members.cpp, demo_packs.cpp, demo_studio.cpp,
// demo_moderation.cpp); demo.cpp holds the accounts and the router.
//
// What it holds at start:
//   - members: "Brume" (owns garage-nord, radio-ls, autodownloader, spots-photo
//     and the public pack "NORDPACK"), the other catalogue creators, and one
//     member per e-mail address that signs in (creator and moderator, with an
//     unread notification about garage-nord, following nobody);
//   - the catalogue projects, a draft waiting for moderation, a coming-soon
//     project, an online island with live figures and an Orbel game;
//   - reports of a project and of a member for the moderation screen.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.hpp"
#include "fake_site.hpp"

namespace orbel::fake::demo {

struct Version {
  std::int64_t id = 0;
  std::string version;
  std::string channel = "stable";            // "stable", "beta" or "programmee"
  std::string publish_at;                    // a scheduled version's date
  int variant = 0;                           // the file it belongs to (0 = the main one)
  std::string format;                        // "zip", "7z", "rar"
  std::filesystem::path archive;             // a catalogue archive on disk, or
  std::shared_ptr<const std::string> bytes;  // one sent to the studio
  std::string file_name;
  std::string sha256;
  std::uint64_t size = 0;
  std::string released_at;
  std::string changelog;
  std::string author;
  bool yanked = false;
  std::string yank_reason;
  std::int64_t downloads = 0;
};

// A file of a project besides the main one (whose name is `main_file`).
struct Variant {
  int id = 0;
  std::string name;
  std::string type;  // type key
  std::string install_method;
};

struct Comment {
  int id = 0;
  std::string user;
  int note = 0;
  std::string date;
  std::string text;
};

struct TeamMember {
  int id = 0;
  std::string username;
  std::string status;  // "accepte" or "invite"
  std::string role;    // "editeur" or "credit"
  std::string credit;
};

struct FeedbackItem {
  int id = 0;
  std::string type;  // "bug" or "idee"
  std::string status = "nouveau";
  std::string version;
  std::string user;
  std::string date;
  std::string message;
  Json context;
};

struct Picture {
  int id = 0;
  std::string url;
};

struct Project {
  std::string code;
  std::string owner;  // a member's username
  // The form fields, under the project record's names: title, tagline,
  // description, type (key), install_method, language, version, tags,
  // requirements (list), install, conditions, video, external_url,
  // official_page, price, category_id, subcategory_id, type_ref, game_exe,
  // coming_soon, release_date, play_url, game_code, official.
  Json info = Json::object();
  std::string status = "approuve";  // "brouillon", "en_attente", "approuve", "rejete"
  std::string status_note;
  bool featured = false;
  std::string logo;
  std::string background;
  std::string logo_mode = "title";  // "title" or "none"
  std::vector<Picture> gallery;
  std::vector<Version> versions;  // oldest first
  std::string main_file = "Fichier principal";
  std::vector<Variant> variants;
  std::map<std::string, int> ratings;  // member -> 1..5
  std::vector<Comment> comments;
  std::vector<TeamMember> team;
  std::vector<std::string> testers;
  std::vector<FeedbackItem> feedback;
  Json live;                           // null, or the live figures of an online project
  Json translations = Json::object();  // language -> {langue, titre, resume, description}
  std::int64_t downloads = 0;
  std::int64_t launches = 0;
  std::int64_t views = 0;
  std::string created_at;
  std::string updated_at;

  std::string text(std::string_view field) const;
  std::string title() const { return text("title"); }
  std::string type_key() const { return text("type"); }
  bool free() const;
  bool coming_soon() const { return info.value("coming_soon", false) == true; }
  bool official() const { return info.value("official", false) == true; }
  // The newest version players get of a file: stable, not withdrawn.
  const Version* latest(int variant = 0, bool beta = false) const;
  Version* version(std::int64_t id);
};

struct Member {
  int id = 0;
  std::string username;
  std::string email;
  std::string role_label = "Membre";
  std::string bio;
  std::string member_since;
  bool creator = false;
  bool moderator = false;
  std::set<std::string> followers;  // usernames
  std::set<std::string> library;    // project codes
  Json socials = Json::array();
  Json badges = Json::array();
};

struct Pack {
  std::string code;
  std::string title;
  std::string description;
  std::string author;
  bool is_public = true;
  std::vector<std::string> projects;
  std::int64_t installs = 0;
};

struct Notification {
  int id = 0;
  std::string user;
  std::string text;
  std::string icon;
  std::string url;
  std::string date;
  bool read = false;
};

struct Report {
  int id = 0;
  std::string kind;  // "project" or "user"
  std::string user;  // the reported member
  std::string project;
  std::string reason;
  std::string reporter;
  std::string date;
  std::string details;
  std::string status = "open";
};

struct JournalEntry {
  std::string date;
  std::string action;
  std::string user;
  std::string project;
  std::string details;
};

struct Invitation {
  int id = 0;
  std::string code;
  std::string user;
  std::string invited_by;
  std::string role;
};

struct State {
  std::mutex mu;
  DemoOptions options;
  std::string origin;
  std::mt19937_64 random{std::random_device{}()};
  int next_id = 1000;

  std::map<std::string, std::string> sessions;  // token -> username
  std::map<std::string, Member> members;        // by username
  std::vector<Project> projects;                // in catalogue order
  std::vector<Pack> packs;
  std::vector<Notification> notifications;
  std::vector<Report> reports;
  std::vector<JournalEntry> journal;
  std::vector<Invitation> invitations;
  std::map<std::string, Json> imports;  // token -> the project the package describes

  int fresh_id() { return ++next_id; }
  std::string fresh_token(std::string_view prefix);
  Project* project(std::string_view code);
  Member* member(std::string_view username);
  Pack* pack(std::string_view code);
  // The member that signed in with this e-mail address, made on first use.
  Member& member_for_email(const std::string& email);
  void notify(const std::string& user, std::string text, std::string icon, std::string url);
  std::string project_url(std::string_view code) const { return origin + "/projet?v=" + std::string(code); }
  std::string member_url(std::string_view name) const { return origin + "/" + std::string(name); }
};

// One request as a route sees it: the path's named segments, the JSON body,
// and the signed-in member (null for a guest).
struct Call {
  const Request& request;
  std::vector<std::string> args;
  Json body;
  Member* me = nullptr;

  const std::string& arg(std::size_t i) const { return args.at(i); }
  // A body field as text: strings as they are, numbers and booleans written
  // out, anything else "".
  std::string field(std::string_view name) const;
  bool flag(std::string_view name) const;  // 1, "1", true
};

using Route = std::function<Reply(State&, Call&)>;

// Routes whose paths hold "*" for one segment ("packs/*/items"); each runs
// with the state's mutex held.
class Router {
 public:
  void add(std::string_view method, std::string_view pattern, Route route);
  std::optional<Reply> dispatch(State& state, const Request& request) const;

 private:
  struct Entry {
    std::string method;
    std::vector<std::string> segments;
    Route route;
  };
  std::vector<Entry> entries_;
};

// ---- answers shared by the areas

Reply need_login();
Reply not_found(std::string_view what);
Reply bad_request(std::string_view message);
Reply forbidden(std::string_view message);
Reply message(std::string_view text, Json more = Json::object());

std::string now_text();       // RFC 3339, UTC
std::string days_ago(int n);  // the same, n days back
// A picture as a data: address: an SVG tile with a caption.
std::string picture(std::string_view caption, std::string_view colour, int width, int height);
std::string avatar_of(std::string_view username);

// ---- the areas (each file adds its routes; catalogue.cpp's projects are
// turned into state by seed_catalogue)

void seed_catalogue(State& state, const std::filesystem::path& dir);
void add_catalogue_routes(Router& router);
void add_member_routes(Router& router);
void add_pack_routes(Router& router);
void add_studio_routes(Router& router);
void add_moderation_routes(Router& router);

// ---- project forms, shared by the catalogue, packs, members and studio

// The type object of the project's type key (or of a file's).
Json type_json(std::string_view key, std::string_view method);
Json type_list();
Json category_list();
bool can_edit(const State& state, const Project& p, const Member* me);
bool visible(const State& state, const Project& p, const Member* me);
Json version_object(const Project& p, const Version& v);
// The project as lists show it (catalogue row, card).
Json card_json(const State& state, const Project& p, const Member* me);
// The whole project as its page reads it.
Json project_json(const State& state, const Project& p, const Member* me);
// The languages a project may be translated into, in the order the studio
// lists its translations.
inline constexpr std::array<std::string_view, 3> kTranslationLangs{"en", "ru", "ja"};
// The project as the studio edits it.
Json studio_json(const State& state, const Project& p, const Member* me);
// A pack card, and the whole pack.
Json pack_card(const State& state, const Pack& pack);
Json pack_json(const State& state, const Pack& pack, const Member* me);

}  // namespace orbel::fake::demo
