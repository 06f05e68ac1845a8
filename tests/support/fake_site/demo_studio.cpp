// The demonstration site's studio: the creator's account, the reference
// data, projects and every change the editor makes, invitations, taking
// over a mod from another site and package imports.

#include <algorithm>
#include <map>
#include <variant>

#include <fmt/format.h>

#include "demo_site.hpp"
#include "orbel/base/hash.hpp"

namespace orbel::fake::demo {
namespace {

// 5 << 20 is 5,242,880 bytes, the "5 Mo" in the media route's refusal. The reference data sends
// this figure to the editor unchanged.
constexpr std::size_t kMaxImage = 5u << 20;
// 200 << 20 is 209,715,200 bytes. The account shifts it back by 20 to show 200 as max_file_mb, and
// add_version refuses anything larger with "200 Mo".
constexpr std::size_t kMaxFile = 200u << 20;
// The cap applies to the gallery as it would be after an upload. Pictures already there count as
// well as those in the request.
constexpr std::size_t kMaxGallery = 8;

// Strips spaces, tabs, CR and LF from both ends and keeps inner ones. "  a b \n" gives "a b"; an
// all-blank string gives "".
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// Characters, not bytes, for the form's length rules.
std::size_t length_of(std::string_view s) {
  std::size_t n = 0;
  // A byte is counted unless it is a UTF-8 continuation byte (10xxxxxx). So "été", which takes
  // five bytes, counts as three characters.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Lowercase ASCII letters and digits are kept and uppercase letters are folded. Each run of other
// ASCII characters becomes one dash, and never a leading one. Bytes of 0x80 and above are dropped
// without a dash. "Mon Garage 2!" gives "mon-garage-2", and "Été Nord" gives "t-nord".
std::string slug_of(std::string_view title) {
  std::string out;
  for (unsigned char c : title) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c < 0x80 && !out.empty() && out.back() != '-') {
      out.push_back('-');
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.size() > 40 ? out.substr(0, 40) : out;
}

// Returns "owner" for the owner and the team role only once the invitation is accepted. A member
// still at "invite", or not on the team, gets "". Every studio permission check builds on this.
std::string role_of(const Project& p, const Member& me) {
  if (p.owner == me.username) return "owner";
  for (const auto& t : p.team) {
    if (t.username == me.username && t.status == "accepte") return t.role;
  }
  return "";
}

// A catalogue card plus what only the studio list needs. The shown version is the newest stable,
// not-yanked main-file version. Without one, it falls back to the version typed in the form.
Json studio_row(const State& state, const Project& p, const Member* me) {
  Json row = card_json(state, p, me);
  row["status"] = p.status;
  row["status_note"] = p.status_note;
  row["my_role"] = me != nullptr ? role_of(p, *me) : "";
  row["missing_method"] = false;
  row["version"] = p.latest() != nullptr ? p.latest()->version : p.text("version");
  row["creator"] = p.owner;
  return row;
}

// Lists every project where the caller has any role, including "credit". It also lists invitations
// addressed to the caller whose project still exists; the others are skipped silently.
Json account(State& state, const Member& me) {
  Json projects = Json::array();
  for (const auto& p : state.projects) {
    if (!role_of(p, me).empty()) projects.push_back(studio_row(state, p, &me));
  }
  Json invitations = Json::array();
  for (const auto& inv : state.invitations) {
    const Project* p = state.project(inv.code);
    if (inv.user != me.username || p == nullptr) continue;
    invitations.push_back(Json{{"id", inv.id},
                               {"code", p->code},
                               {"title", p->title()},
                               {"logo", p->logo},
                               {"background", p->background},
                               {"invited_by", inv.invited_by},
                               {"owner", p->owner},
                               {"role", inv.role}});
  }
  // Counts projects waiting for moderation across the whole site, not only the caller's.
  // Non-moderators get 0 in the reply.
  int queue = 0;
  for (const auto& p : state.projects) queue += p.status == "en_attente" ? 1 : 0;
  return Json{{"can_create", me.creator},
              {"tier", "community"},
              {"tier_label", "Créateur communautaire"},
              {"limits", Json{{"max_projects", 20}, {"max_file_mb", kMaxFile >> 20}}},
              {"is_mod", me.moderator},
              {"is_admin", false},
              {"moderation_queue", me.moderator ? queue : 0},
              {"publish_direct", false},
              {"invitations", std::move(invitations)},
              {"projects", std::move(projects)}};
}

// Fixed reference data for the editor's pickers: types, categories, languages, install methods and
// upload limits. Types and categories come from the shared helpers, so they match what read_infos
// validates against.
Json meta() {
  return Json{
      {"types", type_list()},
      {"categories", category_list()},
      {"languages", Json::array({Json{{"key", "fr"}, {"label", "Français"}}, Json{{"key", "en"}, {"label", "English"}},
                                 Json{{"key", "ru"}, {"label", "Русский"}}, Json{{"key", "ja"}, {"label", "日本語"}}})},
      {"install_methods",
       Json::array(
           {Json{{"key", "files"}, {"label", "Fichiers"}, {"help", "Les fichiers vont dans le dossier du jeu."}},
            Json{{"key", "oiv"}, {"label", "Package OpenIV"}, {"help", "Un .oiv ouvert avec OpenIV."}},
            Json{{"key", "dlcpack"}, {"label", "Pack DLC"}, {"help", "Un dossier de dlcpacks."}}})},
      {"limits", Json{{"image_ext", Json::array({"png", "jpg", "jpeg", "webp", "gif"})},
                      {"archive_ext", Json::array({"zip", "rar", "7z", "oiv"})},
                      {"max_gallery", kMaxGallery},
                      {"max_image", kMaxImage},
                      {"max_file", kMaxFile}}},
      {"can", Json{{"paid", false}, {"official_page", false}, {"webhook", true}}},
      {"can_official", false}};
}

// ---- the information form

const std::map<std::string, std::string>& form_fields() {
  // Maps the form's French field names to the project record's info keys. Only these keys are
  // copied as trimmed text; price, categories, requirements and coming-soon are parsed separately
  // below.
  static const std::map<std::string, std::string> fields = {{"titre", "title"},
                                                            {"resume", "tagline"},
                                                            {"plateforme", "type"},
                                                            {"methode_install", "install_method"},
                                                            {"jeu_exe", "game_exe"},
                                                            {"plateforme_ref", "type_ref"},
                                                            {"langue", "language"},
                                                            {"version", "version"},
                                                            {"tags", "tags"},
                                                            {"description", "description"},
                                                            {"video", "video"},
                                                            {"tebex_token", "tebex_token"},
                                                            {"tebex_package", "tebex_package"},
                                                            {"lien_externe", "external_url"},
                                                            {"page_officielle", "official_page"},
                                                            {"webhook_discord", "discord_webhook"},
                                                            {"instructions_install", "install"},
                                                            {"conditions", "conditions"},
                                                            {"date_sortie", "release_date"}};
  return fields;
}

// The form's fields read into a copy of the project's; the refusal when a
// rule fails.
std::optional<Reply> read_infos(const Call& call, Json& info) {
  // Only fields present in the body are overwritten. A partial save keeps the rest of the info,
  // and the checks below then run on the merged whole.
  for (const auto& [form, field] : form_fields()) {
    if (call.body.is_object() && call.body.contains(form)) info[field] = trimmed(call.field(form));
  }
  if (call.body.is_object() && call.body.contains("prix")) {
    const std::string price = call.field("prix");
    // An empty or non-numeric price reads as 0 through atof, so "abc" is stored as free.
    const double value = price.empty() ? 0 : std::atof(price.c_str());
    // Written as a negated range so that a NaN (atof of "nan") fails every comparison and is
    // refused too.
    if (!(value >= 0 && value <= 999)) return bad_request("Le prix va de 0 à 999 €.");
    info["price"] = value;
  }
  for (const char* id : {"categorie_id", "sous_categorie_id"}) {
    if (call.body.is_object() && call.body.contains(id)) {
      // A missing, zero, negative or non-numeric id becomes JSON null, which clears the category
      // rather than storing 0.
      const int n = std::atoi(call.field(id).c_str());
      info[id == std::string_view("categorie_id") ? "category_id" : "subcategory_id"] = n > 0 ? Json(n) : Json(nullptr);
    }
  }
  if (call.body.is_object() && call.body.contains("prerequis")) {
    Json list = Json::array();
    std::string rest = call.field("prerequis");
    // Splits the text on LF and trims each line. Blank lines are dropped, so "a\n\n b \n" gives
    // ["a", "b"].
    while (!rest.empty()) {
      const auto eol = rest.find('\n');
      const std::string line = trimmed(rest.substr(0, eol));
      if (!line.empty()) list.push_back(line);
      rest = eol == std::string::npos ? "" : rest.substr(eol + 1);
    }
    info["requirements"] = std::move(list);
  }
  if (call.body.is_object() && call.body.contains("bientot")) info["coming_soon"] = call.flag("bientot");
  // The title must be 3 to 100 characters and the description 20 to 20,000, counted by length_of.
  // A one-field update is refused if the stored text already breaks a rule.
  const std::string title = info.value("title", "");
  if (length_of(title) < 3 || length_of(title) > 100) return bad_request("Le titre fait de 3 à 100 caractères.");
  const std::string description = info.value("description", "");
  if (length_of(description) < 20 || length_of(description) > 20000) {
    return bad_request("La description fait de 20 à 20 000 caractères.");
  }
  if (length_of(info.value("tagline", "")) > 300) return bad_request("L'accroche dépasse 300 caractères.");
  const Json types = type_list();
  const std::string type = info.value("type", "");
  // The type must be a known key and not an official one. Official types cannot be picked from
  // this form.
  const auto known = std::ranges::find_if(types, [&](const Json& t) { return t["key"] == type; });
  if (known == types.end() || (*known)["official"] == true) return bad_request("Choisis un type de projet.");
  // A type that lists install methods needs one of them. A type with none gets its method cleared,
  // so a stale method from an earlier type does not linger.
  if (!(*known)["methods"].empty()) {
    const Json& methods = (*known)["methods"];
    if (std::ranges::find(methods, info.value("install_method", Json(""))) == methods.end()) {
      return bad_request("Choisis une méthode d'installation.");
    }
  } else {
    info["install_method"] = "";
  }
  // Any type whose kind is not "file" needs a reference to the project it builds on.
  if ((*known)["kind"] != "file" && info.value("type_ref", "").empty()) {
    return bad_request("Donne le code ou le lien du projet.");
  }
  // Success returns no reply. On a refusal the passed info may already be partly changed, which is
  // why callers hand in a copy.
  return std::nullopt;
}

// The project of a studio route, when the caller may edit it (or, with
// `read`, see it in the studio); else the refusal.
std::variant<Project*, Reply> editable(State& state, const Call& call, bool read = false) {
  // Guest, then a missing or invisible project, then the role. An invisible project gets the same
  // "not found" as a missing one.
  if (call.me == nullptr) return need_login();
  Project* p = state.project(call.arg(0));
  if (p == nullptr || !visible(state, *p, call.me)) return not_found("Projet introuvable.");
  const std::string role = role_of(*p, *call.me);
  // For reads, any role works, "credit" included, and so does moderator status. A credited member
  // can open the editor but not save.
  if (read && (!role.empty() || call.me->moderator)) return p;
  // Writes need owner or "editeur". Moderators without a role are refused here.
  if (role != "owner" && role != "editeur") return forbidden("Tu ne peux pas modifier ce projet.");
  return p;
}

Reply saved(State& state, Project& p, const Call& call, std::string_view text) {
  // Every successful edit stamps updated_at and returns the whole studio view, so the page redraws
  // from this one reply.
  p.updated_at = now_text();
  return message(text, Json{{"project", studio_json(state, p, call.me)}});
}

using ProjectRoute = std::function<Reply(State&, Call&, Project&)>;

// A route on one project that the caller may edit (or, with `read`, see in
// the studio).
Route editing(ProjectRoute route, bool read = false) {
  // The route is moved into the closure and runs only on a project that editable returned. Each
  // refusal reply passes through unchanged.
  return [route = std::move(route), read](State& state, Call& call) {
    auto found = editable(state, call, read);
    if (auto* refused = std::get_if<Reply>(&found)) return *refused;
    return route(state, call, *std::get<Project*>(found));
  };
}

Reply create_project(State& state, Call& call) {
  // Only members flagged as creators may create. The transfer and import routes call this after
  // replacing the body, so they share these checks.
  if (call.me == nullptr) return need_login();
  if (!call.me->creator) return forbidden("Ton compte ne peut pas créer de projet.");
  Json info = Json::object();
  // French is only the default. A "langue" field in the body overrides it, since read_infos runs
  // after this line.
  info["language"] = "fr";
  if (auto refused = read_infos(call, info)) return *refused;
  Project p;
  // The code is the title's slug. A slug under 3 characters, such as for a title made only of
  // accented letters, falls back to "projet-" plus a fresh id.
  std::string code = slug_of(info["title"].get<std::string>());
  if (code.size() < 3) code = fmt::format("projet-{}", state.fresh_id());
  const std::string base = code;
  // Duplicates get -2, -3, … appended to the base slug: with "garage-nord" taken, the next one is
  // "garage-nord-2".
  for (int n = 2; state.project(code) != nullptr; ++n) code = fmt::format("{}-{}", base, n);
  p.code = code;
  p.owner = call.me->username;
  p.info = std::move(info);
  // Only intent "submit" goes straight to moderation. Anything else, or no intent, makes a draft.
  p.status = call.field("intent") == "submit" ? "en_attente" : "brouillon";
  p.created_at = p.updated_at = now_text();
  state.projects.push_back(std::move(p));
  // The local project was moved into the vector, so the stored element is reached through back().
  Project& added = state.projects.back();
  return saved(state, added, call,
               added.status == "en_attente" ? "Projet créé et envoyé à la modération."
                                            : "Brouillon créé : ajoute tes images et ta première version.");
}

Reply save_infos(State& state, Call& call, Project& p) {
  // Validates a copy so that a refused save leaves the stored info untouched.
  Json info = p.info;
  if (auto refused = read_infos(call, info)) return *refused;
  p.info = std::move(info);
  return saved(state, p, call, "Informations enregistrées.");
}

Reply save_translation(State& state, Call& call, Project& p) {
  const std::string lang = call.field("langue");
  // The target must be one of en, ru or ja, and never the project's own language. A French project
  // is translated only into those three.
  if (std::ranges::find(kTranslationLangs, lang) == kTranslationLangs.end()) return bad_request("Langue inconnue.");
  if (lang == p.text("language")) return bad_request("C'est la langue d'origine du projet.");
  // Deleting a language with no translation is not an error. The erase does nothing and the reply
  // still reports success.
  if (call.flag("delete")) {
    p.translations.erase(lang);
    return saved(state, p, call, "Traduction retirée.");
  }
  // Any one of the three texts makes a translation.
  const std::string title = trimmed(call.field("titre"));
  const std::string tagline = trimmed(call.field("resume"));
  const std::string description = trimmed(call.field("description"));
  // Empty texts are stored as "", so a translation may hold only a title.
  if (title.empty() && tagline.empty() && description.empty()) {
    return bad_request("Remplis au moins le titre, le résumé ou la description.");
  }
  if (length_of(title) > 100) return bad_request("Le titre dépasse 100 caractères.");
  if (length_of(tagline) > 300) return bad_request("L'accroche dépasse 300 caractères.");
  if (length_of(description) > 20000) return bad_request("La description dépasse 20 000 caractères.");
  p.translations[lang] = Json{{"langue", lang}, {"titre", title}, {"resume", tagline}, {"description", description}};
  return saved(state, p, call, "Traduction enregistrée.");
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Standard base64 over whole 3-byte groups, four digits each. A leftover of 1 or 2 bytes is
  // padded below: "Ma" encodes as "TWE=" and "M" as "TQ==".
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kDigits[(n >> s) & 63]);
  }
  // The leftover bytes are shifted as if the group were full. One "=" replaces a missing third
  // byte and two replace missing second and third bytes.
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kDigits[(n >> 18) & 63]);
    out.push_back(kDigits[(n >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// A picture sent to the site, as the data: address it is served under; none
// when its bytes are not a picture.
std::optional<std::string> picture_address(std::string_view bytes) {
  std::string_view type;
  // The type comes from each file's leading bytes, not its name or declared content type. A
  // renamed text file is refused, and a WebP file needs both the RIFF and WEBP markers.
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) type = "image/png";
  else if (bytes.starts_with("\xFF\xD8\xFF")) type = "image/jpeg";
  else if (bytes.starts_with("GIF8")) type = "image/gif";
  else if (bytes.size() > 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") type = "image/webp";
  else return std::nullopt;
  return fmt::format("data:{};base64,{}", type, base64(bytes));
}

Reply media(State& state, Call& call, Project& p) {
  // Without a multipart body, the request is a JSON settings change: removal flags and the card
  // mode. The French "titre" and "aucun" are stored as "title" and "none", and an absent mode
  // leaves the current one.
  if (!call.request.boundary()) {
    if (call.flag("remove_image_logo")) p.logo.clear();
    if (call.flag("remove_image_bg")) p.background.clear();
    const std::string mode = call.field("logo_mode");
    if (!mode.empty()) {
      if (mode != "titre" && mode != "aucun") return bad_request("Mode de carte inconnu.");
      p.logo_mode = mode == "aucun" ? "none" : "title";
    }
    return saved(state, p, call, "Médias enregistrés.");
  }
  auto parts = call.request.form();
  if (!parts) return bad_request("Corps multipart illisible : " + parts.error());
  std::vector<std::pair<std::string, std::string>> pictures;
  for (const auto& part : *parts) {
    if (!part.filename) continue;
    // Every file part is checked for size and format before any picture is stored. Parts without a
    // file name are ignored.
    if (part.content.size() > kMaxImage) return bad_request(*part.filename + " dépasse 5 Mo.");
    auto address = picture_address(part.content);
    if (!address) return bad_request(*part.filename + " n'est pas une image PNG, JPEG, WebP ou GIF.");
    pictures.emplace_back(part.name, std::move(*address));
  }
  if (pictures.empty()) return bad_request("Aucune image reçue.");
  std::size_t gallery = p.gallery.size();
  // Only "galerie[]" parts count toward the cap. With 6 images stored, 3 more makes 9, which is
  // over 8, so the upload is refused.
  for (const auto& [field, address] : pictures) gallery += field == "galerie[]" ? 1 : 0;
  if (gallery > kMaxGallery) return bad_request(fmt::format("La galerie tient {} images au plus.", kMaxGallery));
  // Logo and background replace the current ones, and gallery pictures are appended with fresh
  // ids. A part with an unknown field name stops the loop with a refusal.
  for (auto& [field, address] : pictures) {
    if (field == "image_logo") {
      p.logo = std::move(address);
    } else if (field == "image_bg") {
      p.background = std::move(address);
    } else if (field == "galerie[]") {
      p.gallery.push_back(Picture{state.fresh_id(), std::move(address)});
    } else {
      return bad_request("Champ d'image inconnu : " + field);
    }
  }
  return saved(state, p, call, "Images enregistrées.");
}

Reply gallery_order(State& state, Call& call, Project& p) {
  std::vector<Picture> ordered;
  // Ids may arrive as numbers or as their text. Each must name a distinct picture of the gallery,
  // so a repeated or unknown id is refused.
  if (call.body.is_object() && call.body.value("ids", Json()).is_array()) {
    for (const auto& id : call.body["ids"]) {
      auto it = std::ranges::find_if(
          p.gallery, [&](const Picture& pic) { return Json(pic.id) == id || Json(std::to_string(pic.id)) == id; });
      if (it == p.gallery.end() || std::ranges::any_of(ordered, [&](const Picture& o) { return o.id == it->id; })) {
        return bad_request("L'ordre doit reprendre chaque image une fois.");
      }
      ordered.push_back(*it);
    }
  }
  // The new order must list every picture exactly once. A missing "ids" is refused unless the
  // gallery is empty.
  if (ordered.size() != p.gallery.size()) return bad_request("L'ordre doit reprendre chaque image une fois.");
  p.gallery = std::move(ordered);
  return saved(state, p, call, "Ordre enregistré.");
}

Reply gallery_delete(State& state, Call& call, Project& p) {
  // The second path segment is compared with the picture's id as text.
  const auto gone = std::erase_if(p.gallery, [&](const Picture& pic) { return std::to_string(pic.id) == call.arg(1); });
  if (gone == 0) return not_found("Image introuvable.");
  return saved(state, p, call, "Image retirée.");
}

// A new version: its archive kept in memory, downloadable at once.
Reply add_version(State& state, Call& call, Project& p) {
  // Plain parts become text fields. The archive is the file part named "new_file", and other file
  // parts are skipped.
  auto parts = call.request.form();
  if (!parts) return bad_request("Corps multipart illisible : " + parts.error());
  std::map<std::string, std::string> fields;
  const FormPart* file = nullptr;
  for (const auto& part : *parts) {
    if (part.filename) {
      if (part.name == "new_file") file = &part;
    } else {
      fields[part.name] = part.content;
    }
  }
  const std::string label = trimmed(fields["new_version"]);
  // The 40-character limit is checked on bytes, not on length_of's character count.
  if (label.empty() || label.size() > 40) return bad_request("Donne un numéro de version (40 caractères au plus).");
  if (file == nullptr || file->content.empty()) return bad_request("Joins l'archive de la version.");
  if (file->content.size() > kMaxFile) return bad_request("L'archive dépasse 200 Mo.");
  const std::string name = *file->filename;
  // The extension is whatever follows the last dot and is compared case-sensitively. "pack.v2.zip"
  // gives "zip", while "MOD.ZIP" and a name with no dot are refused.
  const std::string ext = name.find('.') == std::string::npos ? "" : name.substr(name.rfind('.') + 1);
  if (ext != "zip" && ext != "rar" && ext != "7z" && ext != "oiv")
    return bad_request("Archive ZIP, RAR, 7z ou OIV attendue.");
  // A missing or non-numeric "variante_id" reads as 0, the main file. Any other value must be an
  // existing variant id.
  const int variant = std::atoi(fields["variante_id"].c_str());
  if (variant != 0 && std::ranges::none_of(p.variants, [&](const Variant& v) { return v.id == variant; })) {
    return not_found("Ce fichier n'existe pas.");
  }
  // A version label is unique within one file only. The same "1.2" may exist for the main file and
  // for a variant.
  for (const auto& v : p.versions) {
    if (v.variant == variant && v.version == label) return bad_request("Cette version existe déjà.");
  }
  const std::string channel = fields["canal"].empty() ? "stable" : fields["canal"];
  if (channel != "stable" && channel != "beta" && channel != "programmee") return bad_request("Canal inconnu.");
  if (channel == "programmee" && fields["publie_le"].empty()) return bad_request("Donne la date de publication.");
  Version v;
  v.id = state.fresh_id();
  v.version = label;
  v.channel = channel;
  v.publish_at = channel == "programmee" ? fields["publie_le"] : "";
  v.variant = variant;
  v.format = ext;
  // The archive's bytes are kept in memory with their SHA-256 and size. The version can be
  // downloaded as soon as this reply returns.
  v.bytes = std::make_shared<const std::string>(file->content);
  v.file_name = name;
  v.sha256 = sha256_hex(file->content);
  v.size = file->content.size();
  v.released_at = now_text();
  v.changelog = trimmed(fields["new_changelog"]);
  v.author = call.me->username;
  p.versions.push_back(std::move(v));
  // Only a stable version of the main file updates the version shown on the project. Beta and
  // scheduled ones leave it as it was.
  if (channel == "stable" && variant == 0) p.info["version"] = label;
  // Every member with the project in their library is notified, but only while the project is
  // approved, whatever the new version's channel.
  if (p.status == "approuve") {
    for (const auto& [key, m] : state.members) {
      if (m.library.contains(p.code)) {
        state.notify(m.username, fmt::format("{} passe en version {}.", p.title(), label), "fa-solid fa-rocket",
                     state.project_url(p.code));
      }
    }
  }
  return saved(state, p, call, fmt::format("Version {} publiée.", label));
}

Reply version_action(State& state, Call& call, Project& p, std::string_view what) {
  Version* v = nullptr;
  for (auto& candidate : p.versions) {
    // The version is matched by its id written as text against the second path segment.
    if (std::to_string(candidate.id) == call.arg(1)) v = &candidate;
  }
  if (v == nullptr) return not_found("Cette version n'existe pas.");
  // Releasing makes the version stable, drops its schedule and dates it now. It does not change
  // the project's displayed version.
  if (what == "release") {
    v->channel = "stable";
    v->publish_at.clear();
    v->released_at = now_text();
    return saved(state, p, call, fmt::format("Version {} publiée pour tous.", v->version));
  }
  if (what == "yank") {
    // The same route withdraws or restores. A missing "yank" flag restores the version and clears
    // its reason.
    v->yanked = call.flag("yank");
    v->yank_reason = v->yanked ? trimmed(call.field("reason")) : "";
    return saved(state, p, call, v->yanked ? "Version retirée." : "Version remise en ligne.");
  }
  // Any other action deletes the version for good, archive bytes and download count included.
  const std::int64_t id = v->id;
  std::erase_if(p.versions, [&](const Version& x) { return x.id == id; });
  return saved(state, p, call, "Version supprimée.");
}

Reply variants(State& state, Call& call, Project& p) {
  const std::string action = call.field("action");
  const std::string name = trimmed(call.field("nom"));
  // Variants are found by their id as text in the "id" body field. The lambda is called only after
  // the "add" and "rename_main" actions, which do not need an existing variant.
  const auto find = [&]() {
    return std::ranges::find_if(p.variants, [&](const Variant& v) { return std::to_string(v.id) == call.field("id"); });
  };
  if (action == "add") {
    if (name.empty()) return bad_request("Donne un nom au fichier.");
    // New ids start at 1, since 0 means the main file, and go one past the highest: with ids 1 and
    // 3 present, the next is 4. A removed top id can be reused.
    int id = 1;
    for (const auto& v : p.variants) id = std::max(id, v.id + 1);
    const std::string type = call.field("plateforme").empty() ? p.type_key() : call.field("plateforme");
    p.variants.push_back(Variant{id, name, type, call.field("methode_install")});
    return saved(state, p, call, "Fichier ajouté.");
  }
  if (action == "rename_main") {
    if (name.empty()) return bad_request("Donne un nom au fichier.");
    p.main_file = name;
    return saved(state, p, call, "Fichier renommé.");
  }
  auto it = find();
  if (it == p.variants.end()) return not_found("Ce fichier n'existe pas.");
  if (action == "update") {
    if (name.empty()) return bad_request("Donne un nom au fichier.");
    it->name = name;
    return saved(state, p, call, "Fichier renommé.");
  }
  if (action == "remove") {
    const int id = it->id;
    p.variants.erase(it);
    // Removing a file also removes every version uploaded for it.
    std::erase_if(p.versions, [&](const Version& v) { return v.variant == id; });
    return saved(state, p, call, "Fichier retiré avec ses versions.");
  }
  return bad_request("Action inconnue.");
}

// Not wrapped by editing, because leaving must work for members who cannot edit. Every other
// action is then limited to the owner.
Reply team(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  Project* found = state.project(call.arg(0));
  if (found == nullptr || !visible(state, *found, call.me)) return not_found("Projet introuvable.");
  Project& p = *found;
  const std::string action = call.field("action");
  const std::string mine = role_of(p, *call.me);
  // Only a member with an accepted role may leave. The owner and anyone without a role get the
  // same refusal, which tells them to transfer the project.
  if (action == "leave") {
    if (mine.empty() || mine == "owner") return bad_request("Le propriétaire ne quitte pas son projet : transfère-le.");
    std::erase_if(p.team, [&](const TeamMember& t) { return t.username == call.me->username; });
    return message("Tu as quitté le projet.", Json{{"left", true}});
  }
  if (mine != "owner") return forbidden("Seul le propriétaire gère l'équipe.");
  const auto member = std::ranges::find_if(
      p.team, [&](const TeamMember& t) { return std::to_string(t.id) == call.field("member_id"); });
  // Any role other than "editeur" becomes "credit", so an absent role field means a credit.
  const std::string role = call.field("role") == "editeur" ? "editeur" : "credit";
  if (action == "invite") {
    Member* m = state.member(trimmed(call.field("pseudo")));
    if (m == nullptr) return not_found("Membre introuvable.");
    if (m->username == p.owner ||
        std::ranges::any_of(p.team, [&](const TeamMember& t) { return t.username == m->username; })) {
      return bad_request("Ce membre fait déjà partie de l'équipe.");
    }
    // The member joins as "invite" and gets no role until they accept. A matching invitation and a
    // notification linking to the editor are created with it.
    p.team.push_back(TeamMember{state.fresh_id(), m->username, "invite", role, trimmed(call.field("credit"))});
    state.invitations.push_back(Invitation{state.fresh_id(), p.code, m->username, call.me->username, role});
    state.notify(m->username, fmt::format("{} t'invite dans l'équipe de {}.", call.me->username, p.title()),
                 "fa-solid fa-user-group", state.origin + "/edit_projet?v=" + p.code);
    return saved(state, p, call, fmt::format("Invitation envoyée à {}.", m->username));
  }
  if (member == p.team.end()) return not_found("Ce membre ne fait pas partie de l'équipe.");
  if (action == "update") {
    member->role = role;
    member->credit = trimmed(call.field("credit"));
    return saved(state, p, call, "Membre mis à jour.");
  }
  if (action == "remove") {
    // Pending invitations for the removed member are dropped with them, so they cannot rejoin
    // through an old one.
    std::erase_if(state.invitations,
                  [&](const Invitation& i) { return i.code == p.code && i.user == member->username; });
    p.team.erase(member);
    return saved(state, p, call, "Membre retiré.");
  }
  if (action == "transfer") {
    if (member->status != "accepte") return bad_request("Ce membre n'a pas encore accepté l'invitation.");
    const std::string previous = p.owner;
    // Only an accepted member can take over. The previous owner takes that member's team slot as
    // an accepted "editeur" with no credit text.
    p.owner = member->username;
    *member = TeamMember{member->id, previous, "accepte", "editeur", ""};
    return saved(state, p, call, fmt::format("{} est maintenant propriétaire.", p.owner));
  }
  return bad_request("Action inconnue.");
}

Reply testers(State& state, Call& call, Project& p) {
  Member* m = state.member(trimmed(call.field("pseudo")));
  if (m == nullptr) return not_found("Membre introuvable.");
  // Removing first keeps each tester listed once. A request without the "add" flag just removes
  // the member.
  std::erase(p.testers, m->username);
  if (call.flag("add")) p.testers.push_back(m->username);
  return saved(state, p, call, call.flag("add") ? "Testeur ajouté." : "Testeur retiré.");
}

Reply stats(State&, Call&, Project& p) {
  Json downloads = Json::object(), launches = Json::object();
  // Thirty daily figures for the last 30 days, oldest first, keyed by date (the first 10
  // characters of the timestamp). They are computed from the code's length and the day, not from
  // real downloads. For "radio-ls", 8 characters, today gives (56 + 0) % 23 = 10 downloads and (24
  // + 0) % 11 = 2 launches.
  for (int day = 29; day >= 0; --day) {
    const std::string date = days_ago(day).substr(0, 10);
    downloads[date] = (p.code.size() * 7 + static_cast<std::size_t>(day) * 13) % 23;
    launches[date] = (p.code.size() * 3 + static_cast<std::size_t>(day) * 5) % 11;
  }
  // Play time is launches × 1800, views get 420 added, and favorites is a fixed 18.
  Json out{{"totals", Json{{"downloads", p.downloads},
                           {"launches", p.launches},
                           {"play_time", p.launches * 1800},
                           {"views", p.views + 420},
                           {"favorites", 18}}},
           {"daily", Json{{"downloads", std::move(downloads)}, {"launches", std::move(launches)}}},
           {"history", Json::object()}};
  // For an online project, only the source of its live figures is passed on.
  if (!p.live.is_null()) out["live"] = Json{{"source", p.live.value("source", "")}};
  return Reply::ok(out);
}

Reply feedback_list(State&, Call&, Project& p) {
  Json list = Json::array();
  // Walks the stored feedback backwards, so the list comes out in the reverse of the order it was
  // added.
  for (auto it = p.feedback.rbegin(); it != p.feedback.rend(); ++it) {
    list.push_back(Json{{"id", it->id},
                        {"type", it->type},
                        {"status", it->status},
                        {"version", it->version},
                        {"user", it->user},
                        {"date", it->date},
                        {"message", it->message},
                        {"context", it->context}});
  }
  return Reply::ok(list);
}

Reply feedback_status(State&, Call& call, Project& p) {
  const std::string status = call.field("status");
  // Only "nouveau", "lu" and "resolu" are accepted. The status is checked before the feedback item
  // is looked up.
  if (status != "nouveau" && status != "lu" && status != "resolu") return bad_request("Statut inconnu.");
  for (auto& f : p.feedback) {
    if (std::to_string(f.id) != call.arg(1)) continue;
    f.status = status;
    return message("Retour mis à jour.");
  }
  return not_found("Retour introuvable.");
}

Reply publication(State& state, Call& call, Project& p) {
  const std::string to = call.field("to");
  // Going back to draft has no condition. Submitting needs a description and clears any earlier
  // moderation note.
  if (to == "draft") {
    p.status = "brouillon";
    return saved(state, p, call, "Le projet repasse en brouillon.");
  }
  if (to != "submit") return bad_request("Statut inconnu.");
  // Only the 20-character minimum is rechecked here. The other form rules were enforced when the
  // info was saved.
  if (length_of(p.text("description")) < 20) return bad_request("Complète la description avant d'envoyer le projet.");
  p.status = "en_attente";
  p.status_note.clear();
  // Each submission is written to the moderation journal.
  state.journal.push_back(JournalEntry{now_text(), "submit", call.me->username, p.code, ""});
  return saved(state, p, call, "Projet envoyé à la modération.");
}

Reply delete_project(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  Project* p = state.project(call.arg(0));
  if (p == nullptr || !visible(state, *p, call.me)) return not_found("Projet introuvable.");
  // Editors cannot delete; only the owner can.
  if (p->owner != call.me->username) return forbidden("Seul le propriétaire supprime le projet.");
  // The typed title must match exactly, with no trimming and case-sensitive.
  if (call.field("confirm_title") != p->title()) return bad_request("Tape le titre exact du projet pour confirmer.");
  const std::string code = p->code;
  std::erase_if(state.projects, [&](const Project& x) { return x.code == code; });
  // The code is also removed from every pack and from pending invitations, so no pack lists a
  // deleted project.
  for (auto& pack : state.packs) std::erase(pack.projects, code);
  std::erase_if(state.invitations, [&](const Invitation& i) { return i.code == code; });
  return message("Projet supprimé.");
}

Reply invitation(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  auto it = std::ranges::find_if(state.invitations, [&](const Invitation& i) {
    return std::to_string(i.id) == call.arg(0) && i.user == call.me->username;
  });
  if (it == state.invitations.end()) return not_found("Invitation introuvable.");
  // The invitation is copied and then erased, so it is used up whether the caller accepts or
  // declines, and even if the project is gone.
  const Invitation inv = *it;
  state.invitations.erase(it);
  Project* p = state.project(inv.code);
  if (p == nullptr) return not_found("Projet introuvable.");
  const bool accept = call.field("answer") == "accept";
  auto member = std::ranges::find_if(p->team, [&](const TeamMember& t) { return t.username == call.me->username; });
  // A team entry is recreated from the invitation if it is missing, so accepting still works after
  // the entry was removed.
  if (member == p->team.end()) {
    p->team.push_back(TeamMember{state.fresh_id(), call.me->username, "invite", inv.role, ""});
    member = p->team.end() - 1;
  }
  if (accept) {
    member->status = "accepte";
  } else {
    p->team.erase(member);
  }
  return message(accept ? fmt::format("Tu rejoins l'équipe de {}.", p->title()) : "Invitation refusée.",
                 Json{{"accepted", accept}, {"code", p->code}});
}

// Taking over a mod from one of the two outside mod sites.
std::optional<std::pair<std::string, std::string>> outside_mod(const std::string& url) {
  // Only URLs starting with one of these two site prefixes and having more than 3 characters after
  // it are taken. The mod name is the last path segment: "…nexusmods.com/gta5/mods/123" gives
  // ("nexusmods", "123").
  for (const char* site : {"https://www.gta5-mods.com/", "https://www.nexusmods.com/"}) {
    if (url.starts_with(site) && url.size() > std::string_view(site).size() + 3) {
      // A URL ending in "/" gives an empty name. The callers then fall back to a default title.
      const std::string name = url.substr(url.rfind('/') + 1);
      return std::make_pair(std::string(site).find("nexus") != std::string::npos ? "nexusmods" : "gta5-mods", name);
    }
  }
  return std::nullopt;
}

Reply transfer(State&, Call& call) {
  if (call.me == nullptr) return need_login();
  const std::string url = trimmed(call.field("url"));
  // A preview only: nothing is stored, and the caller is always named as the author.
  auto mod = outside_mod(url);
  if (!mod) return bad_request("Colle l'adresse d'un mod de gta5-mods.com ou de nexusmods.com.");
  const std::string title = mod->second.empty() ? "Mod importé" : mod->second;
  return Reply::ok(Json{{"site", mod->first},
                        {"url", url},
                        {"title", title},
                        {"author", call.me->username},
                        {"author_is_you", true},
                        {"version", "1.0"},
                        {"images", Json{{"logo", picture(title, "#264653", 256, 256)}}},
                        {"summary", "Repris de " + mod->first + "."}});
}

Reply transfer_create(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  auto mod = outside_mod(trimmed(call.field("url")));
  if (!mod) return bad_request("Colle l'adresse d'un mod de gta5-mods.com ou de nexusmods.com.");
  // The attestation is a JSON true, nothing else.
  if (!call.body.is_object() || call.body.value("attest", Json()) != Json(true)) {
    return bad_request("Confirme que tu es l'auteur du mod.");
  }
  // The request body is replaced with a draft form, so only the URL and the attestation from the
  // original body are used. A name under 3 bytes becomes "Mod importé".
  call.body = Json{{"titre", mod->second.size() >= 3 ? mod->second : "Mod importé"},
                   {"description", "Repris de " + mod->first + " : complète la description."},
                   {"plateforme", "gtav_mod"},
                   {"methode_install", "files"},
                   {"intent", "draft"}};
  return create_project(state, call);
}

// A package import: a ZIP previewed, then made into a draft or submitted.
Reply import_package(State& state, Call& call) {
  auto parts = call.request.form();
  // An unreadable body is the only HTTP error here. A body that is not a ZIP still gets a 200
  // reply carrying an "errors" list.
  if (!parts) return Reply::error(400, "bad_request", "Corps multipart illisible : " + parts.error());
  Json received = Json::array();
  const FormPart* package = nullptr;
  for (const auto& part : *parts) {
    Json item = Json::object();
    item["name"] = part.name;
    if (part.filename) item["filename"] = *part.filename;
    item["size"] = part.content.size();
    received.push_back(std::move(item));
    // Every part is echoed back with its name, file name and size, whatever it is. The package is
    // the file part named "package".
    if (part.name == "package" && part.filename) package = &part;
  }
  // A package counts as a ZIP when its bytes start with "PK". The file name is not checked.
  if (package == nullptr || !package->content.starts_with("PK")) {
    return Reply::ok(Json{{"errors", Json::array({"Le paquet doit être une archive ZIP."})},
                          {"warnings", Json::array()},
                          {"parts", std::move(received)}});
  }
  std::string title = *package->filename;
  // The title is the file name without its last extension: "pack.zip" gives "pack". A name without
  // a dot is kept whole.
  title = title.substr(0, title.rfind('.'));
  const std::string token = state.fresh_token("import-");
  Json preview{{"title", title},
               {"summary", "Importé d'un paquet."},
               {"language", "fr"},
               {"files", Json::array({Json{{"name", *package->filename},
                                           {"type_label", "Ressource FiveM"},
                                           {"version", "1.0"},
                                           {"size", package->content.size()}}})}};
  // The preview is kept under a fresh token until import_finish uses it.
  state.imports[token] = preview;
  return Reply::ok(Json{{"token", token},
                        {"preview", std::move(preview)},
                        {"warnings", Json::array({"Aucune image : ajoute un logo après l'import."})},
                        {"errors", Json::array()},
                        {"parts", std::move(received)}});
}

Reply import_finish(State& state, Call& call) {
  if (call.me == nullptr) return need_login();
  // The token in the path can be used once. It is erased before the project is created, so a
  // refused creation needs the package sent again.
  auto it = state.imports.find(call.arg(0));
  if (it == state.imports.end()) return not_found("Import expiré : envoie le paquet à nouveau.");
  const Json preview = it->second;
  state.imports.erase(it);
  const std::string title = preview.value("title", "");
  // Only the preview's title and summary are carried over. The description is fixed text long
  // enough to pass the 20-character rule, and any intent other than "submit" makes a draft.
  call.body = Json{{"titre", title.size() >= 3 ? title : "Projet importé"},
                   {"resume", preview.value("summary", "")},
                   {"description", "Projet importé d'un paquet : complète la description."},
                   {"plateforme", "fivem_resource"},
                   {"intent", call.field("intent") == "submit" ? "submit" : "draft"}};
  return create_project(state, call);
}

}  // namespace

void add_studio_routes(Router& router) {
  // Account and reference data need a signed-in member but no project role.
  router.add("GET", "studio", [](State& state, Call& call) {
    return call.me == nullptr ? need_login() : Reply::ok(account(state, *call.me));
  });
  router.add("GET", "studio/meta",
             [](State&, Call& call) { return call.me == nullptr ? need_login() : Reply::ok(meta()); });
  router.add("POST", "studio/projects", create_project);
  // The editor view is opened in read mode, so credited team members and moderators can load it.
  router.add(
      "GET", "studio/projects/*",
      editing([](State& state, Call& call, Project& p) { return Reply::ok(studio_json(state, p, call.me)); }, true));
  router.add("POST", "studio/projects/*/infos", editing(save_infos));
  router.add("POST", "studio/projects/*/translations", editing(save_translation));
  router.add("POST", "studio/projects/*/media", editing(media));
  router.add("POST", "studio/projects/*/gallery/order", editing(gallery_order));
  router.add("DELETE", "studio/projects/*/gallery/*", editing(gallery_delete));
  router.add("POST", "studio/projects/*/versions", editing(add_version));
  // "release" and "yank" share version_action, and each route's name is captured in its own
  // lambda.
  for (const char* what : {"release", "yank"}) {
    router.add("POST", std::string("studio/projects/*/versions/*/") + what,
               editing([what](State& state, Call& call, Project& p) { return version_action(state, call, p, what); }));
  }
  router.add("DELETE", "studio/projects/*/versions/*",
             editing([](State& state, Call& call, Project& p) { return version_action(state, call, p, "delete"); }));
  router.add("POST", "studio/projects/*/variants", editing(variants));
  // The team and delete routes are registered without editing because they apply their own
  // owner-only checks.
  router.add("POST", "studio/projects/*/team", team);
  router.add("POST", "studio/projects/*/testers", editing(testers));
  router.add("GET", "studio/projects/*/stats", editing(stats, true));
  router.add("GET", "studio/projects/*/feedback", editing(feedback_list, true));
  router.add("POST", "studio/projects/*/feedback/*", editing(feedback_status));
  router.add("POST", "studio/projects/*/status", editing(publication));
  // Deletion goes through delete_project's owner check and title confirmation, not the editor
  // check.
  router.add("DELETE", "studio/projects/*", delete_project);
  router.add("POST", "studio/invitations/*", invitation);
  router.add("POST", "studio/transfer", transfer);
  router.add("POST", "studio/transfer/create", transfer_create);
  router.add("POST", "studio/import", import_package);
  router.add("POST", "studio/import/*", import_finish);
}

}  // namespace orbel::fake::demo
