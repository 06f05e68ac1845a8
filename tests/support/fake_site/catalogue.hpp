#pragma once
// Catalogue projects served by the test web site: the project object, its
// versions and the download of each version's archive, as the launcher's
// install reads them.
//
//   "projects/{code}"                      the project object (`latest` = newest version)
//   "projects/{code}/versions"             the versions, newest first
//   "projects/{code}/download?version=ID"  the archive: ranges honoured,
//                                          "x-checksum-sha256"; 404 for an
//                                          unknown version, 403 for a paid
//                                          project the user does not own

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_site.hpp"

namespace orbel::fake {

struct CatalogueVersion {
  std::int64_t id = 0;
  std::string version;
  std::string format;  // "zip", "7z", "rar"
  std::filesystem::path archive;
  std::string sha256;  // of the archive, lower-case hex
  std::uint64_t size = 0;
  std::string released_at;  // RFC 3339
  std::string changelog;
};

struct CatalogueProject {
  std::string code;
  Json object;                             // the project object but `code` and `latest`, which json() adds
  std::vector<CatalogueVersion> versions;  // oldest first

  // The site gives the archive only when the project is free or owned.
  bool downloadable() const;
  // The project object as "projects/{code}" answers it.
  Json json() const;
};

// A version object as the web API writes it.
Json version_json(const CatalogueVersion& version);

// Registers the three routes of one project (see above).
void serve_project(FakeSite& site, const CatalogueProject& project);

// The folder the build wrote the demonstration archives and their
// catalogue.json into.
std::filesystem::path demo_catalogue_dir();

// The demonstration projects, their archives taken from `dir` (its
// catalogue.json gives each archive's SHA-256 and size). Throws
// std::runtime_error when the folder lacks an archive the catalogue names.
std::vector<CatalogueProject> demo_catalogue(const std::filesystem::path& dir);

// Orders version labels: dot- or dash-separated parts, numbers by value,
// other parts as text; a missing part counts as 0 ("1.0" == "1.0.0").
int compare_versions(std::string_view a, std::string_view b);

}  // namespace orbel::fake
