// What the demonstration site holds when it starts: the catalogue's
// projects and their archives, a few more projects for the screens' other
// roads, the members who made them, packs, reviews and reports.

#include <stdexcept>

#include "catalogue.hpp"
#include "demo_site.hpp"
#include "orbel/base/files.hpp"
#include "orbel/base/hash.hpp"

namespace orbel::fake::demo {
namespace {

// Holds per-project data that the catalogue entries lack: the owner's name, the colour for
// generated pictures, the info "for" text, the category id and the page description.
struct Extra {
  std::string owner;
  std::string colour;
  std::string game;  // the "for" text
  int category;
  std::string description;
};

// The catalogue projects' owners and page texts.
Extra extra_of(const std::string& code) {
  // Any code not matched below falls back to the last entry, so a catalogue code without its own
  // case still gets an owner and texts.
  if (code == "garage-nord") {
    return {"Brume", "#2a9d8f", "FiveM", 2,
            "Un garage de quartier complet : **20 places**, une fourrière, un menu en jeu et la traduction française. "
            "Pose-le dans les ressources de ton serveur, le launcher ajoute la ligne ensure."};
  }
  if (code == "graphismes-naturels") {
    return {"Lumen", "#e9c46a", "GTA V", 3,
            "Éclairage et météo retravaillés pour une ambiance naturelle. Les fichiers remplacés sont sauvegardés et "
            "remis en place à la désinstallation."};
  }
  if (code == "pack-voitures-fr") {
    return {"AtelierTricolore", "#3a86ff", "GTA V", 1,
            "Douze voitures françaises prêtes à rouler, en pack DLC ajouté à dlclist.xml."};
  }
  if (code == "serveur-rp-premium") {
    return {"KavrinRP", "#8a5cf6", "FiveM", 2,
            "Le socle complet d'un serveur RP : métiers, banque, téléphone. Vendu depuis la boutique du créateur."};
  }
  if (code == "chevaux-sauvages") {
    return {"Ambarino", "#bc6c25", "Red Dead Redemption 2", 4,
            "Des hardes de chevaux sauvages dans tout l'État, pour Lenny's Mod Loader."};
  }
  return {"Vinewood", "#e76f51", "GTA V", 4,
          "Un guide des plus beaux points de vue de San Andreas, à lire à côté du jeu."};
}

// Builds a version from a file under dir/archives and reads it to fill the hash and size. A
// missing file throws, which stops the seeding.
Version archive_version(const std::filesystem::path& dir, std::int64_t id, std::string label, std::string file,
                        std::string released, std::string changelog, const std::string& author) {
  const auto path = dir / "archives" / file;
  auto bytes = read_file(path);
  if (!bytes) throw std::runtime_error("missing archive " + path.string());
  Version v;
  v.id = id;
  v.version = std::move(label);
  // The format is the text after the last dot: "radio-ls-2.0.zip" gives "zip". For a name without
  // a dot, rfind returns npos, npos + 1 wraps to 0, and the whole name becomes the format.
  v.format = file.substr(file.rfind('.') + 1);
  v.archive = path;
  v.file_name = file;
  v.sha256 = sha256_hex(*bytes);
  v.size = bytes->size();
  v.released_at = std::move(released);
  v.changelog = std::move(changelog);
  v.author = author;
  // The download count is derived from the id: 801 % 97 = 25, so version 801 shows 65.
  v.downloads = 40 + id % 97;
  return v;
}

Project make_project(State& state, std::string code, std::string owner, std::string colour, Json info) {
  Project p;
  p.code = std::move(code);
  p.owner = std::move(owner);
  p.info = std::move(info);
  // Language defaults to "fr" unless info already sets one.
  if (!p.info.contains("language")) p.info["language"] = "fr";
  // The logo uses p.title(), so it has to come after info is set.
  p.logo = picture(p.title(), colour, 256, 256);
  p.background = picture("", colour, 1280, 480);
  p.created_at = days_ago(60);
  p.updated_at = days_ago(3);
  // Downloads depend on the code's length: "radio-ls" has 8 characters, giving 1200 + 8 × 37 =
  // 1496.
  p.downloads = 1200 + static_cast<std::int64_t>(p.code.size()) * 37;
  p.launches = 300;
  // Each gallery picture takes a fresh id from state, so picture ids depend on the order in which
  // projects are made.
  p.gallery.push_back(Picture{state.fresh_id(), picture(p.title() + " · 1", colour, 960, 540)});
  p.gallery.push_back(Picture{state.fresh_id(), picture(p.title() + " · 2", "#264653", 960, 540)});
  return p;
}

// Each seeded member is a creator with the same two social links and the same creator badge.
// member_since depends on the id: 101 gives days_ago(501).
void add_member(State& state, int id, std::string name, std::string role, std::string bio) {
  Member m;
  m.id = id;
  m.username = name;
  m.role_label = std::move(role);
  m.creator = true;
  m.bio = std::move(bio);
  m.member_since = days_ago(400 + id);
  m.socials = Json::array({Json{{"network", "discord"}, {"url", "https://discord.gg/kavrin"}, {"label", "Discord"}},
                           Json{{"network", "youtube"}, {"url", "https://www.youtube.com/@kavrin"}, {"label", ""}}});
  m.badges = Json::array({Json{{"key", "creator"}, {"icon", "fa-solid fa-pen-ruler"}, {"label", "Créateur"}}});
  // The map key is the name with ASCII capitals lowered, so "AtelierTricolore" is stored under
  // "ateliertricolore". The username itself keeps its capitals.
  std::string key = name;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Assigning by key replaces any member already stored under that key.
  state.members[key] = std::move(m);
}

void seed_members(State& state) {
  add_member(state, 101, "Brume", "Créateur vérifié",
             "Studio Brume : des ressources FiveM soignées pour les serveurs RP, traduites en français.");
  add_member(state, 102, "Lumen", "Créateur", "Lumière, météo et couleurs pour GTA V.");
  add_member(state, 103, "AtelierTricolore", "Créateur", "Des voitures françaises pour Los Santos.");
  add_member(state, 104, "KavrinRP", "Créateur", "Le socle RP des serveurs de la communauté.");
  add_member(state, 105, "Ambarino", "Créateur", "Des mods pour Red Dead Redemption 2.");
  add_member(state, 106, "Vinewood", "Créateur", "Objectif Vinewood : photo et balades.");
  add_member(state, 107, "KavrinGames", "Compte officiel", "Les jeux de Kavrin Games Rirozovuro.");
  // Follower sets hold usernames and are assigned only after all members exist, so the lookups by
  // name find them.
  state.member("Brume")->followers = {"Lumen", "Vinewood", "Ambarino"};
  state.member("Lumen")->followers = {"Brume"};
}

}  // namespace

// Seeding order matters: members first, then the catalogue's projects with their versions, then
// extra projects, packs, reports and the journal. Each step reads state left by the earlier ones.
void seed_catalogue(State& state, const std::filesystem::path& dir) {
  seed_members(state);
  for (const auto& c : demo_catalogue(dir)) {
    const Extra extra = extra_of(c.code);
    Json info = Json::object();
    // Title and tagline come from the catalogue object's title and summary. The listed version is
    // the label of the last catalogue version, so every catalogue entry must have at least one
    // version.
    info["title"] = c.object["title"];
    info["tagline"] = c.object["summary"];
    info["description"] = extra.description;
    info["type"] = c.object["type"]["key"];
    info["for"] = extra.game;
    info["category_id"] = extra.category;
    info["version"] = c.versions.back().version;
    // A price is set only when "free" is present and false; a missing key counts as free.
    if (c.object.value("free", true) == false) info["price"] = 14.99;
    Project p = make_project(state, c.code, extra.owner, extra.colour, std::move(info));
    // Each catalogue version is copied field by field. The author is the project's owner, and
    // downloads follow the same 40 + id % 97 rule as archive_version.
    for (const auto& v : c.versions) {
      Version version;
      version.id = v.id;
      version.version = v.version;
      version.format = v.format;
      version.archive = v.archive;
      version.file_name = v.archive.filename().string();
      version.sha256 = v.sha256;
      version.size = v.size;
      version.released_at = v.released_at;
      version.changelog = v.changelog;
      version.author = extra.owner;
      version.downloads = 40 + v.id % 97;
      p.versions.push_back(std::move(version));
    }
    state.projects.push_back(std::move(p));
  }

  // These lookups are dereferenced directly, so the catalogue must contain garage-nord,
  // graphismes-naturels and chevaux-sauvages.
  Project& garage = *state.project("garage-nord");
  garage.featured = true;
  garage.info["requirements"] = Json::array({"Serveur FiveM à jour", "oxmysql"});
  garage.info["install"] = "- Redémarre le serveur après l'installation.\n- Tape **/garage** en jeu.";
  garage.info["conditions"] = "Usage libre sur ton serveur ; ne revends pas la ressource.";
  garage.info["tags"] = "fivem, garage, rp";
  // Ratings are keyed by member name, one per member. The comments repeat the same two members'
  // notes.
  garage.ratings = {{"Lumen", 5}, {"Vinewood", 4}};
  garage.comments.push_back(Comment{state.fresh_id(), "Lumen", 5, days_ago(5), "Propre et bien traduit, merci !"});
  garage.comments.push_back(Comment{state.fresh_id(), "Vinewood", 4, days_ago(2), "Il manque juste des places moto."});
  garage.team.push_back(TeamMember{state.fresh_id(), "Lumen", "accepte", "editeur", "Interface"});
  state.project("graphismes-naturels")->featured = true;
  state.project("chevaux-sauvages")->ratings = {{"Brume", 5}};

  // Appends a newly made project and returns a reference to it. Each reference below is used
  // before the next call to add, so none is held across a later push_back into state.projects.
  const auto add = [&](std::string code, std::string owner, std::string colour, Json info) -> Project& {
    state.projects.push_back(
        make_project(state, std::move(code), std::move(owner), std::move(colour), std::move(info)));
    return state.projects.back();
  };

  Project& radio = add(
      "radio-ls", "Brume", "#d62828",
      Json{{"title", "Radio Los Santos"},
           {"tagline", "Des stations de radio en jeu, pour ton serveur ou en solo."},
           {"description", "Huit stations en FiveM, onze dans la bêta. Un second fichier pour le solo."},
           {"type", "fivem_resource"},
           {"for", "FiveM"},
           {"category_id", 2},
           {"version", "2.0"},
           {"conditions", "Les musiques restent la propriété de leurs auteurs."}});
  // This project offers a second variant with id 1. Of its three versions, 802 is tied to that
  // variant and 803 is on the beta channel. Both 2.0 archives share a label and differ only by
  // variant.
  radio.main_file = "FiveM";
  radio.variants.push_back(Variant{1, "Solo (GTA V)", "gtav_mod", "files"});
  radio.versions.push_back(
      archive_version(dir, 801, "2.0", "radio-ls-2.0.zip", days_ago(20), "Huit stations.", "Brume"));
  radio.versions.push_back(
      archive_version(dir, 802, "2.0", "radio-ls-solo-2.0.zip", days_ago(20), "Version solo.", "Brume"));
  radio.versions.back().variant = 1;
  radio.versions.push_back(
      archive_version(dir, 803, "2.1-beta", "radio-ls-2.1-beta.zip", days_ago(1), "Trois stations de plus.", "Brume"));
  radio.versions.back().channel = "beta";
  radio.feedback.push_back(FeedbackItem{state.fresh_id(), "bug", "nouveau", "2.0", "Lumen", days_ago(1),
                                        "La station 3 coupe au bout de dix minutes.",
                                        Json{{"app", "1.0.0"}, {"os", "Windows"}, {"lang", "fr"}}});

  Project& autodl = add("autodownloader", "Brume", "#457b9d",
                        Json{{"title", "Autodownloader"},
                             {"tagline", "Garde les ressources de ton serveur à jour toutes seules."},
                             {"description", "Vérifie au démarrage du serveur que chaque ressource est à jour."},
                             {"type", "fivem_resource"},
                             {"for", "FiveM"},
                             {"category_id", 2},
                             {"version", "1.0"}});
  autodl.versions.push_back(
      archive_version(dir, 701, "1.0", "autodownloader-1.0.zip", days_ago(10), "Première version.", "Brume"));

  Project& island = add("ile-course", "Vinewood", "#f77f00",
                        Json{{"title", "Course de l'île"},
                             {"tagline", "Une course à huit sur une île Fortnite."},
                             {"description", "Rejoins la course avec le code de l'île."},
                             {"type", "fortnite_island"},
                             {"for", "Fortnite"},
                             {"type_ref", "1234-5678-9012"},
                             {"game_code", "1234-5678-9012"},
                             {"play_url", "https://www.fortnite.com/@kavrin/1234-5678-9012"}});
  // The live block is fixed data: 148 of 200 players online and never stale.
  island.live = Json{{"online", true},
                     {"players", 148},
                     {"max", 200},
                     {"kind", "fortnite"},
                     {"name", "Course de l'île"},
                     {"source", "Fortnite"},
                     {"updated_at", days_ago(0)},
                     {"stale", false},
                     {"metrics", Json{{"uniquePlayers", 5210}, {"plays", 9120}, {"peakCCU", 212}, {"favorites", 340}}}};

  // This project gets no versions. Its release date is the first ten characters of the text
  // days_ago returns for -30.
  add("braquage-pacific", "AtelierTricolore", "#6a4c93",
      Json{{"title", "Braquage de la Pacific"},
           {"tagline", "Le braquage de banque en équipe, bientôt sur ton serveur."},
           {"description", "Un braquage scénarisé pour quatre joueurs."},
           {"type", "fivem_resource"},
           {"for", "FiveM"},
           {"category_id", 2},
           {"coming_soon", true},
           {"release_date", days_ago(-30).substr(0, 10)}});

  Project& game = add("rirozovuro-rally", "KavrinGames", "#118ab2",
                      Json{{"title", "Rirozovuro Rally"},
                           {"tagline", "Le jeu de rallye de Kavrin Games Rirozovuro, en accès anticipé."},
                           {"description", "Douze spéciales, la neige et la boue."},
                           {"type", "orbel_game"},
                           {"official", true},
                           {"game_exe", "RirozovuroRally/RirozovuroRally.exe"},
                           {"category_id", 5},
                           {"version", "0.9"}});
  game.versions.push_back(
      archive_version(dir, 901, "0.9", "rirozovuro-rally-0.9.zip", days_ago(15), "Accès anticipé.", "KavrinGames"));

  Project& pending = add("marche-nocturne", "Lumen", "#2b2d42",
                         Json{{"title", "Marché nocturne"},
                              {"tagline", "Un marché de nuit animé sur la plage de Vespucci."},
                              {"description", "Des étals, des lampions et de la musique, pour les soirées RP."},
                              {"type", "fivem_resource"},
                              {"for", "FiveM"},
                              {"category_id", 4}});
  // The pending status puts this project in the moderation queue and its count. Being unapproved,
  // it is left out of its owner's member page.
  pending.status = "en_attente";

  // The fields are, in order: code, title, description, author, public flag, project codes and
  // installs. Both packs are public, with 12 and 4 installs.
  state.packs.push_back(Pack{"NORDPACK",
                             "L'essentiel du Nord",
                             "Le garage du Nord et le guide des **spots photo**, à installer ensemble.",
                             "Brume",
                             true,
                             {"garage-nord", "spots-photo"},
                             12});
  state.packs.push_back(Pack{"VISUELS",
                             "Beau et français",
                             "Des graphismes et des voitures françaises.",
                             "Lumen",
                             true,
                             {"graphismes-naturels", "pack-voitures-fr"},
                             4});

  // Both reports start open, so the moderation overview lists two. The second is a member report
  // with an empty project code, so its project shows as null.
  state.reports.push_back(Report{state.fresh_id(), "project", "KavrinRP", "serveur-rp-premium", "stolen", "Lumen",
                                 days_ago(2), "Le système de banque vient d'un autre serveur.", "open"});
  state.reports.push_back(Report{state.fresh_id(), "user", "KavrinRP", "", "spam", "Vinewood", days_ago(1),
                                 "Publie des liens de sa boutique dans chaque commentaire.", "open"});
  // The only seeded journal entry. The overview resolves its project code to the project's title
  // through project_ref.
  state.journal.push_back(JournalEntry{days_ago(4), "approve", "Modération", "garage-nord", "Version 1.1.0"});
}

}  // namespace orbel::fake::demo
