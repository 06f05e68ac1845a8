/*
 * Builds the demonstration catalogue from the build's catalogue.json and archive folder, and turns
 * each project into routes on a FakeSite. demo_catalogue reads the manifest once and checks each
 * version against it and against the archive on disk, so a bad build fails before any test runs.
 * The projects it returns keep their versions oldest first. serve_project relies on that order:
 * json() takes the last version as latest, and the versions route walks the list backwards.
 * downloadable() decides whether the download route hands out the archive.
 */
#include "catalogue.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#ifndef ORBEL_DEMO_CATALOGUE_DIR
// Used when the build does not define the folder; being relative, it resolves against the working
// directory the tests run in.
#define ORBEL_DEMO_CATALOGUE_DIR "demo-catalogue"
#endif

namespace orbel::fake {
namespace fs = std::filesystem;

namespace {

// Splits on '.' and '-' and keeps empty parts: "1.0-rc" gives 1, 0, rc; "1..2" gives 1, an empty
// part, 2; the empty label gives one empty part.
std::vector<std::string_view> version_parts(std::string_view v) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= v.size(); ++i) {
    if (i == v.size() || v[i] == '.' || v[i] == '-') {
      parts.push_back(v.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The empty text does not count as a number, so an empty version part is compared as text.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// install_method is left out entirely when empty, as for the guide project.
Json type_object(std::string_view target, std::string_view method, std::string_view key, std::string_view label) {
  Json type = Json::object();
  type["kind"] = "file";
  type["install_target"] = std::string(target);
  if (!method.empty()) type["install_method"] = std::string(method);
  type["key"] = std::string(key);
  type["label"] = std::string(label);
  return type;
}

// Every project starts unowned, not official and with no variants, and all share the same fixed
// terms object.
Json project_object(std::string_view title, std::string_view creator, std::string_view summary, Json type, bool free) {
  Json p = Json::object();
  p["title"] = std::string(title);
  p["creator"] = std::string(creator);
  p["summary"] = std::string(summary);
  p["type"] = std::move(type);
  p["free"] = free;
  p["owned"] = false;
  p["official"] = false;
  p["variants"] = Json::array();
  p["terms"] = Json{{"hash", "5c1f0e7a9d3b2c84"}, {"cgu_version", "2026-03"}};
  return p;
}

// Throws when the file cannot be opened, does not parse, or lacks an "archives" object; the
// message names the build target that writes it. Returns only that object, keyed by archive file
// name.
Json read_manifest(const fs::path& dir) {
  std::ifstream in(dir / "catalogue.json", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto parsed = parse_json(text);
  if (!in || !parsed || !parsed->is_object() || !parsed->value("archives", Json()).is_object()) {
    throw std::runtime_error("no catalogue.json in " + dir.string() + " (build the target orbel_demo_catalogue)");
  }
  return (*parsed)["archives"];
}

}  // namespace

// Only an explicit false for "free" makes a project paid, so a missing key counts as free. Only an
// explicit true for "owned" unlocks a paid one.
bool CatalogueProject::downloadable() const {
  return object.value("free", Json(true)) != Json(false) || object.value("owned", Json(false)) == Json(true);
}

// Returns -1, 0 or 1. Numeric parts compare without parsing, so there is no size limit: leading
// zeros are stripped, then the longer digit run wins, then text order, so "1.10" against "1.9"
// gives 1. When either part is not all digits, the two compare as bytes, so "1.0-beta" < "1.0-rc".
int compare_versions(std::string_view a, std::string_view b) {
  const auto pa = version_parts(a);
  const auto pb = version_parts(b);
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const std::string_view x = i < pa.size() ? pa[i] : "0";
    const std::string_view y = i < pb.size() ? pb[i] : "0";
    if (all_digits(x) && all_digits(y)) {
      // An all-zero part such as "000" becomes empty and so equals "0": find_first_not_of gives
      // npos, and min clamps it to the size.
      const auto nx = x.substr(std::min(x.find_first_not_of('0'), x.size()));
      const auto ny = y.substr(std::min(y.find_first_not_of('0'), y.size()));
      if (nx.size() != ny.size()) return nx.size() < ny.size() ? -1 : 1;
      if (nx != ny) return nx < ny ? -1 : 1;
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return 0;
}

Json version_json(const CatalogueVersion& v) {
  Json j = Json::object();
  j["id"] = v.id;
  j["version"] = v.version;
  j["format"] = v.format;
  j["sha256"] = v.sha256;
  j["channel"] = "stable";
  j["size"] = v.size;
  j["variant"] = 0;
  j["released_at"] = v.released_at;
  j["changelog"] = v.changelog;
  return j;
}

// latest is the last version, which is the newest since versions are kept oldest first; it is null
// when there are none.
Json CatalogueProject::json() const {
  Json out = Json{{"code", code}};
  out.update(object);
  out["latest"] = versions.empty() ? Json(nullptr) : version_json(versions.back());
  return out;
}

// The project object is computed once here, so later edits to the caller's project do not reach
// the routes, and the download handler captures its own copy.
void serve_project(FakeSite& site, const CatalogueProject& project) {
  const Json object = project.json();
  Json versions = Json::array();
  for (auto it = project.versions.rbegin(); it != project.versions.rend(); ++it) versions.push_back(version_json(*it));
  const std::string base = "projects/" + project.code;
  site.on("GET", base, Reply::ok(object));
  site.on("GET", base + "/versions", Reply::ok(versions));
  site.on("GET", base + "/download", [project](const Request& r) {
    // The paid check comes first, so an unowned paid project answers 403 even for an unknown
    // version.
    if (!project.downloadable()) return Reply::error(403, "paid", "Projet payant : achète-le d'abord depuis sa page.");
    // A missing query becomes the empty text, which matches no id and so gives 404. Ids compare as
    // decimal text, so "0101" does not match 101.
    const auto wanted = r.query_value("version").value_or("");
    for (const auto& v : project.versions) {
      if (std::to_string(v.id) == wanted)
        return Reply::file_bytes(v.archive.string()).with_header("x-checksum-sha256", v.sha256);
    }
    return Reply::error(404, "not_found", "Cette version n'existe pas.");
  });
}

fs::path demo_catalogue_dir() { return ORBEL_DEMO_CATALOGUE_DIR; }

std::vector<CatalogueProject> demo_catalogue(const fs::path& dir) {
  const Json manifest = read_manifest(dir);
  const auto version = [&](std::int64_t id, std::string label, std::string file, std::string released,
                           std::string changelog) {
    // The entry must give sha256 as a string and size as an unsigned number; otherwise the whole
    // catalogue fails.
    const Json entry = manifest.value(file, Json());
    if (!entry.is_object() || !entry.value("sha256", Json()).is_string() ||
        !entry.value("size", Json()).is_number_unsigned()) {
      throw std::runtime_error("catalogue.json in " + dir.string() + " does not list " + file);
    }
    CatalogueVersion v;
    v.id = id;
    v.version = std::move(label);
    // The format is the text after the last dot: "graphismes-naturels-2.3.7z" gives "7z".
    v.format = file.substr(file.rfind('.') + 1);
    v.archive = dir / "archives" / file;
    v.sha256 = entry["sha256"].get<std::string>();
    v.size = entry["size"].get<std::uint64_t>();
    v.released_at = std::move(released);
    v.changelog = std::move(changelog);
    if (!fs::is_regular_file(v.archive)) throw std::runtime_error("missing archive " + v.archive.string());
    return v;
  };

  std::vector<CatalogueProject> out;
  out.push_back({"garage-nord",
                 project_object("Garage du Nord", "Studio Brume",
                                "Un garage de quartier pour ton serveur : places, fourrière et menu en jeu.",
                                type_object("fivem_resources", "resource", "fivem_resource", "Ressource FiveM"), true),
                 {version(101, "1.0.0", "garage-nord-1.0.0.zip", "2026-02-10T18:00:00Z", "Première version."),
                  version(102, "1.1.0", "garage-nord-1.1.0.zip", "2026-03-01T12:00:00Z",
                          "20 places au lieu de 12 ; traduction française.")}});
  // "choose": every GTA V slot target sends a plain-files mod to Downloads;
  // a mod that replaces the game's files goes where the user points it.
  out.push_back({"graphismes-naturels",
                 project_object("Graphismes naturels", "Lumen",
                                "Éclairage et météo retravaillés ; remplace des fichiers du jeu (sauvegardés).",
                                type_object("choose", "files", "gtav_mod", "Mod GTA V"), true),
                 {version(201, "2.3", "graphismes-naturels-2.3.7z", "2026-01-20T09:30:00Z",
                          "Nuits plus sombres, phares corrigés.")}});
  out.push_back({"pack-voitures-fr",
                 project_object("Pack voitures françaises", "Atelier Tricolore",
                                "Douze voitures françaises en pack DLC pour GTA V.",
                                type_object("gtav_legacy", "dlcpack", "dlc_pack", "Pack DLC"), true),
                 {version(301, "1.2", "pack-voitures-fr-1.2.zip", "2026-02-14T20:00:00Z", "Deux modèles ajoutés.")}});
  // The only project built with free set to false; since owned is false, its download answers 403.
  out.push_back({"serveur-rp-premium",
                 project_object("Serveur RP Premium", "Kavrin Studio RP",
                                "Le socle complet d'un serveur RP : métiers, banque, téléphone.",
                                type_object("fivem_resources", "resource", "fivem_resource", "Ressource FiveM"), false),
                 {version(401, "3.0", "serveur-rp-premium-3.0.zip", "2026-02-28T10:00:00Z", "Refonte de la banque.")}});
  // The price is set through back() right after the push, before the next project is added.
  out.back().object["price"] = "14,99 €";
  out.push_back({"chevaux-sauvages",
                 project_object("Chevaux sauvages", "Plaines d'Ambarino",
                                "Des hardes de chevaux sauvages dans tout l'État (Lenny's Mod Loader).",
                                type_object("rdr2_lml", "files", "lml_mod", "Mod LML"), true),
                 {version(501, "1.0", "chevaux-sauvages-1.0.rar", "2026-01-05T15:00:00Z", "Première version.")}});
  out.push_back({"spots-photo",
                 project_object("Spots photo de San Andreas", "Objectif Vinewood",
                                "Un guide des plus beaux points de vue, à lire à côté du jeu.",
                                type_object("download", "", "guide", "Guide"), true),
                 {version(601, "1.0", "spots-photo-1.0.zip", "2026-03-05T08:00:00Z", "Première version.")}});
  return out;
}

}  // namespace orbel::fake
