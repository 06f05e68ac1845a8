/*
 * Provides a gtest fixture that connects a `TestApp` to a `FakeSite` in `SetUp`, so each test
 * starts with a fresh pair. `archive` builds a real archive on disk with an external tool and
 * returns its bytes with their SHA-256. `version`, `type` and `project` shape the JSON the site
 * serves. `publish` registers the project, its version list and a download route that picks an
 * archive by version id. Tests then drive `install_project` through `install` and read
 * `downloads_of` to see how many archives were fetched.
 */
#pragma once
// A private application and the test web site publishing projects with
// real archives.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "install_options.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/install/installed.hpp"
#include "test_app_site.hpp"

namespace orbel::testing {

namespace fs = std::filesystem;

// One archive of a project version as the site serves it.
struct Published {
  std::string bytes;
  std::string sha256;
};

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override { connect(app, site); }

  fs::path downloads() const { return app.home() / "Downloads" / "Orbel Launcher"; }

  // An archive made by the real tool from a tree of files: "zip", "7z" or
  // "rar".
  Published archive(std::string_view kind, const std::map<std::string, std::string>& files) {
    // The counter gives each archive its own source tree and output name under `trees`, so several
    // archives in one test never overwrite each other.
    const fs::path tree = app.root() / "trees" / std::to_string(++trees_);
    for (const auto& [name, bytes] : files) write_bytes(tree / name, bytes);
    const fs::path out = app.root() / "trees" / fmt::format("{}.{}", trees_, kind);
    std::string command;
    // Only "zip", "7z" and "rar" set a command; each one first changes into the tree, so archive
    // paths are relative to its root.
    if (kind == "zip") command = fmt::format("cd '{}' && zip -qrX '{}' .", tree.string(), out.string());
    if (kind == "7z")
      command = fmt::format("cd '{}' && 7zz a -bd -bso0 '{}' . >/dev/null", tree.string(), out.string());
    if (kind == "rar") command = fmt::format("cd '{}' && rar a -idq -r '{}' . >/dev/null", tree.string(), out.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Published p;
    p.bytes = read_bytes(out);
    // This hash and `bytes.size()` are what `version` publishes, so the served metadata always
    // matches the served archive.
    p.sha256 = sha256_hex(p.bytes);
    return p;
  }

  // ---- the site ----

  static Json version(std::int64_t id, std::string label, const Published& archive, std::string format = "zip") {
    return Json{{"id", id},
                {"version", std::move(label)},
                {"format", std::move(format)},
                {"sha256", archive.sha256},
                {"size", archive.bytes.size()},
                {"channel", "stable"},
                {"variant", 0}};
  }
  static Json type(std::string target, std::string method = "files") {
    return Json{{"kind", "file"},
                {"install_target", std::move(target)},
                {"install_method", std::move(method)},
                {"key", "script"},
                {"label", "Script"}};
  }
  static Json project(std::string title, Json type_object, Json latest) {
    return Json{{"title", std::move(title)},      {"creator", "Nadia"},
                {"type", std::move(type_object)}, {"free", true},
                {"latest", std::move(latest)},    {"terms", Json{{"hash", "t1"}, {"cgu_version", "3"}}}};
  }

  // Publishes a project, its versions and their archives (by version id).
  void publish(const std::string& code, Json project_data, Json versions, std::map<std::int64_t, Published> files) {
    site.on("GET", "projects/" + code, Reply::ok(std::move(project_data)));
    site.on("GET", "projects/" + code + "/versions", Reply::ok(std::move(versions)));
    site.on("GET", "projects/" + code + "/download", [files = std::move(files)](const Request& r) {
      // A request without a `version` parameter asks for id 0, which gets the 404 reply unless an
      // archive was published under id 0.
      const auto id = std::stoll(r.query_value("version").value_or("0"));
      auto it = files.find(id);
      if (it == files.end()) return Reply::error(404, "not_found", "Version inconnue.");
      return Reply::bytes(it->second.bytes);
    });
  }
  std::size_t downloads_of(const std::string& code) const {
    // Counts the download requests the site received for this project, so a test can tell whether
    // an install fetched the archive again or not at all.
    return site.requests_to("GET", "projects/" + code + "/download").size();
  }

  // ---- commands ----

  static Json options(const std::string& code, const Json& changes = Json::object()) {
    return orbel::testing::install_options(code, changes);
  }
  CallResult install(const std::string& code, Json changes = Json::object()) {
    // `changes` is passed to `install_options` for this code, and the result is sent as the
    // `options` of one `install_project` call.
    return app.call("install_project", Json{{"options", options(code, std::move(changes))}});
  }
  static void set_slot(const std::string& slot, const fs::path& folder) {
    // Reads the current settings, points one named path slot at `folder`, and saves; the test
    // stops if saving fails.
    Settings s = load_settings();
    s.paths[slot] = folder.string();
    ASSERT_TRUE(save_settings(s));
  }

  FakeSite site;  // before the app: its connections close first
  TestApp app{"orbel-install"};

 private:
  int trees_ = 0;
};

}  // namespace orbel::testing
