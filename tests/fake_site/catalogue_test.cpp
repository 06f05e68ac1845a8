// The demonstration catalogue of the test site: every archive the site
// offers is the one its version object describes, and "updates" answers per
// the installed list.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "catalogue.hpp"
#include "orbel/base/files.hpp"
#include "orbel/install/download.hpp"
#include "orbel/install/sha256_file.hpp"
#include "test_app_site.hpp"

namespace fs = std::filesystem;
using orbel::Json;
using orbel::fake::FakeSite;

namespace {

// SetUp loads the demo catalogue into the fake site and connects the app to it, so every test
// reaches the site through `app.state.api`.
class DemoCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    orbel::fake::install_demo_site(site, orbel::fake::demo_catalogue_dir());
    connect(app, site);
  }

  // A failed request is recorded as a test failure naming the route and message, and a null Json
  // is returned so the test can go on.
  Json get(const std::string& route) {
    auto reply = orbel::api_get_json(app.state.api, route);
    EXPECT_TRUE(reply) << route << ": " << (reply ? "" : reply.error().message);
    return reply ? reply->data : Json();
  }

  // Skips JSON decoding so tests can check the status, headers and raw body bytes. If the request
  // fails, an empty response is returned after the EXPECT fails.
  orbel::HttpResponse raw_get(const std::string& route, std::vector<orbel::HttpHeader> headers = {}) {
    orbel::HttpRequest request;
    request.url = orbel::api_url(app.state.api, route);
    request.headers = std::move(headers);
    auto response = orbel::api_http(app.state.api).fetch(request);
    EXPECT_TRUE(response);
    return response ? *response : orbel::HttpResponse{};
  }

  FakeSite site;
  orbel::testing::TestApp app{"orbel-catalogue"};
};

// Tells the format by comparing the file's leading bytes with the zip, 7z and rar signatures. A
// missing file reads as empty and gives "?".
std::string magic_format(const fs::path& file) {
  const auto bytes = orbel::read_file(file).value_or("");
  if (bytes.starts_with("PK")) return "zip";
  if (bytes.starts_with("7z\xBC\xAF\x27\x1C")) return "7z";
  if (bytes.starts_with("Rar!")) return "rar";
  return "?";
}

// Downloaded the way an install does, each archive must pass its own check.
TEST_F(DemoCatalogue, EveryArchiveIsTheOneItsVersionDescribes) {
  // per_page 100 is meant to fetch the whole catalogue in one page.
  auto all = orbel::api_request("GET", app.state.api, "projects", {{"scope", "all"}, {"per_page", "100"}},
                                std::nullopt);
  ASSERT_TRUE(all) << all.error().message;
  const Json& list = all->data;
  ASSERT_TRUE(list.is_array());
  std::set<std::string> formats, targets, codes;
  for (const auto& summary : list) {
    const std::string code = summary["code"];
    SCOPED_TRACE(code);
    const Json project = get("projects/" + code);
    const Json versions = get("projects/" + code + "/versions");
    ASSERT_TRUE(versions.is_array());
    // Projects that are not files, or that have no latest version, are skipped; a file project
    // with no latest must also have no versions.
    if (project["type"]["kind"] != "file" || project["latest"].is_null()) {
      EXPECT_TRUE(versions.empty() || project["type"]["kind"] != "file");
      continue;
    }
    codes.insert(code);
    // The latest is the newest stable version of the main file.
    Json newest_stable;
    // The versions come newest first (see garage-nord below), so the first stable main-file
    // version is the newest.
    for (const auto& v : versions) {
      if (v["channel"] == "stable" && v["variant"] == 0 && newest_stable.is_null()) newest_stable = v;
    }
    EXPECT_EQ(project["latest"], newest_stable);
    targets.insert(project["type"]["install_target"].get<std::string>());
    // A project that is not free and not owned must refuse every download with the purchase
    // message.
    const bool paid = project["free"] == false && project["owned"] != true;
    for (const auto& v : versions) {
      formats.insert(v["format"].get<std::string>());
      // Each download gets its own cancel flag, which is never set.
      auto cancel = std::make_shared<std::atomic<bool>>(false);
      auto path = orbel::download_archive(app, app.state.api, code, cancel, v["id"].get<std::int64_t>(),
                                          v["size"].get<std::uint64_t>(), v["sha256"].get<std::string>());
      if (paid) {
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error().code, "download_failed");
        EXPECT_EQ(path.error().message, "Projet payant : achète-le d'abord depuis sa page.");
        continue;
      }
      ASSERT_TRUE(path) << path.error().code << " " << path.error().message;
      // Size, SHA-256 and format signature must all match the version object.
      EXPECT_EQ(fs::file_size(*path), v["size"].get<std::uint64_t>());
      EXPECT_EQ(orbel::sha256_file(*path).value_or(""), v["sha256"]);
      EXPECT_EQ(magic_format(*path), v["format"]);
    }
  }
  // The demo catalogue must cover all three formats, six install targets and nine downloadable
  // file projects.
  EXPECT_EQ(formats, (std::set<std::string>{"zip", "7z", "rar"}));
  EXPECT_EQ(targets,
            (std::set<std::string>{"fivem_resources", "choose", "gtav_legacy", "rdr2_lml", "download", "orbel_game"}));
  EXPECT_EQ(codes.size(), 9u);
  const Json garage = get("projects/garage-nord/versions");
  ASSERT_EQ(garage.size(), 2u);
  EXPECT_EQ(garage[0]["version"], "1.1.0");
  EXPECT_EQ(garage[1]["version"], "1.0.0");
}

// The full download answers 200 with the checksum header and the listed size. "bytes=100-" answers
// 206 with the body from byte 100 on, and an unknown version id answers 404 with a not_found JSON
// error.
TEST_F(DemoCatalogue, DownloadRoute) {
  const Json v = get("projects/garage-nord")["latest"];
  const std::string route = "projects/garage-nord/download?version=" + std::to_string(v["id"].get<std::int64_t>()) +
                            "&accept_terms=1";
  const auto whole = raw_get(route);
  EXPECT_EQ(whole.head.status, 200);
  EXPECT_EQ(whole.head.header("x-checksum-sha256"), v["sha256"].get<std::string>());
  ASSERT_EQ(whole.body.size(), v["size"].get<std::size_t>());

  const auto tail = raw_get(route, {{"Range", "bytes=100-"}});
  EXPECT_EQ(tail.head.status, 206);
  EXPECT_EQ(tail.body, whole.body.substr(100));

  const auto unknown = raw_get("projects/garage-nord/download?version=999&accept_terms=1");
  EXPECT_EQ(unknown.head.status, 404);
  const auto error = orbel::parse_json(unknown.body).value_or(Json());
  EXPECT_EQ(error["error"]["code"], "not_found");
  EXPECT_EQ(error["error"]["message"], "Cette version n'existe pas.");
}

TEST_F(DemoCatalogue, UpdatesAnswerPerInstalledVersion) {
  Json installed = Json::array();
  const auto item = [&](const char* code, Json version) {
    installed.push_back({{"beta", false}, {"code", code}, {"variant", 0}, {"version", std::move(version)}});
  };
  item("garage-nord", "1.0.0");
  item("inconnu-du-site", "1.0");
  item("spots-photo", "1.0");
  item("chevaux-sauvages", "0.9.5");
  // "inconnu-du-site" is unknown to the site and must be missing from the answer. An empty version
  // counts as out of date.
  item("graphismes-naturels", "2.10");  // newer than 2.3: numbers, not text
  item("pack-voitures-fr", "");
  auto reply = orbel::api_request("POST", app.state.api, "updates", {}, Json{{"installed", installed}});
  ASSERT_TRUE(reply) << reply.error().message;
  const Json& answer = reply->data;
  ASSERT_TRUE(answer.is_array());
  std::map<std::string, std::string> status;
  for (const auto& e : answer) status[e["code"]] = e["status"];
  EXPECT_EQ(status, (std::map<std::string, std::string>{{"garage-nord", "update_available"},
                                                        {"spots-photo", "up_to_date"},
                                                        {"chevaux-sauvages", "update_available"},
                                                        {"graphismes-naturels", "up_to_date"},
                                                        {"pack-voitures-fr", "update_available"}}));
  // Expects the first entry to be garage-nord, the first one sent, with latest id 102.
  const Json latest = answer[0]["latest"];
  EXPECT_EQ(latest["id"], 102);
  EXPECT_EQ(latest["version"], "1.1.0");
  EXPECT_EQ(latest["size"], get("projects/garage-nord")["latest"]["size"]);
  EXPECT_TRUE(latest["changelog"].is_string());
  EXPECT_TRUE(latest["released_at"].is_string());

  // `installed` must be an array; a number is refused with bad_request.
  auto bad = orbel::api_request("POST", app.state.api, "updates", {}, Json{{"installed", 3}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "bad_request");
}

// A catalogue folder without its archives makes `install_demo_site` throw instead of serving an
// incomplete site.
TEST(DemoCatalogueFolder, MissingArchivesStopTheSite) {
  FakeSite site;
  EXPECT_THROW(orbel::fake::install_demo_site(site, "/nonexistent/catalogue"), std::runtime_error);
}

}  // namespace
