#pragma once
// A private home, data folder and game folders, the test web site publishing
// projects with real archives, and the real dispatcher with every handler.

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

#include "call_and_wait.hpp"
#include "event_log.hpp"
#include "fake_site.hpp"
#include "private_home.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/install/installed.hpp"
#include "orbel/platform/credentials.hpp"
#include "orbel/platform/opener.hpp"
#include "orbel/web/api.hpp"

namespace orbel::testing {

namespace fs = std::filesystem;
using fake::FakeSite;
using fake::Reply;
using fake::Request;

// The progress events, with a hook called on each as it arrives.
class ProgressLog final : public EventLog {
 public:
  void deliver(std::string_view name, const std::string& payload) override {
    EventLog::deliver(name, payload);
    if (name != "orbel://progress") return;
    std::function<void(const Json&)> hook;
    {
      std::lock_guard g(mu);
      hook = hook_;
    }
    if (hook) hook(Json::parse(payload));
  }
  // The phases of one code, in order, repeats of "download" and "install"
  // folded into one.
  std::vector<std::string> phases(std::string_view code) {
    std::vector<std::string> out;
    for (const auto& p : progress()) {
      if (p["code"] != code) continue;
      const auto phase = p["phase"].get<std::string>();
      if ((phase == "download" || phase == "install") && !out.empty() && out.back() == phase) continue;
      out.push_back(phase);
    }
    return out;
  }
  void clear() {
    std::lock_guard g(mu);
    seen.clear();
  }
  void on_progress(std::function<void(const Json&)> hook) {
    std::lock_guard g(mu);
    hook_ = std::move(hook);
  }

 private:
  std::function<void(const Json&)> hook_;
};

// One archive of a project version as the site serves it.
struct Published {
  std::string bytes;
  std::string sha256;
};

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.emplace("orbel-install");
    root = home_->root();
    platform::set_credential_store(platform::make_memory_credential_store());
    platform::set_opener(opener);
    auto client = make_api_client(site.api_base(), default_http_options());
    ASSERT_TRUE(client) << client.error();
    state.api = std::move(*client);
  }
  void TearDown() override {
    // Close the client's kept-alive connections first, or the site waits
    // for them to time out.
    state.api.http.reset();
    site.stop();
    home_.reset();
  }

  // ---- files ----
 public:
  static void write(const fs::path& p, std::string_view bytes) { write_bytes(p, bytes); }
  static std::string read(const fs::path& p) { return read_bytes(p); }

 protected:
  // Every entry below a folder: files with their bytes, folders as "<dir>".
  static std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      out[fs::relative(e.path(), dir).string()] = e.is_directory() ? "<dir>" : read(e.path());
    }
    return out;
  }
  fs::path data() const { return root / "data" / "Orbel Launcher"; }
  fs::path downloads() const { return root / "home" / "Downloads" / "Orbel Launcher"; }

  // An archive made by the real tool from a tree of files: "zip", "7z" or
  // "rar".
  Published archive(std::string_view kind, const std::map<std::string, std::string>& files) {
    const fs::path tree = root / "trees" / std::to_string(++trees_);
    for (const auto& [name, bytes] : files) write(tree / name, bytes);
    const fs::path out = root / "trees" / fmt::format("{}.{}", trees_, kind);
    std::string command;
    if (kind == "zip") command = fmt::format("cd '{}' && zip -qrX '{}' .", tree.string(), out.string());
    if (kind == "7z") command = fmt::format("cd '{}' && 7zz a -bd -bso0 '{}' . >/dev/null", tree.string(), out.string());
    if (kind == "rar") command = fmt::format("cd '{}' && rar a -idq -r '{}' . >/dev/null", tree.string(), out.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Published p;
    p.bytes = read(out);
    p.sha256 = sha256_hex(p.bytes);
    return p;
  }

  // ---- the site ----

  static Json version(std::int64_t id, std::string label, const Published& archive, std::string format = "zip") {
    return Json{{"id", id},           {"version", std::move(label)},   {"format", std::move(format)},
                {"sha256", archive.sha256}, {"size", archive.bytes.size()}, {"channel", "stable"}, {"variant", 0}};
  }
  static Json type(std::string target, std::string method = "files") {
    return Json{{"kind", "file"}, {"install_target", std::move(target)}, {"install_method", std::move(method)},
                {"key", "script"}, {"label", "Script"}};
  }
  static Json project(std::string title, Json type_object, Json latest) {
    return Json{{"title", std::move(title)}, {"creator", "Nadia"}, {"type", std::move(type_object)},
                {"free", true}, {"latest", std::move(latest)}, {"terms", Json{{"hash", "t1"}, {"cgu_version", "3"}}}};
  }

  // Publishes a project, its versions and their archives (by version id).
  void publish(const std::string& code, Json project_data, Json versions, std::map<std::int64_t, Published> files) {
    site.on("GET", "projects/" + code, Reply::ok(std::move(project_data)));
    site.on("GET", "projects/" + code + "/versions", Reply::ok(std::move(versions)));
    site.on("GET", "projects/" + code + "/download", [files = std::move(files)](const Request& r) {
      const auto id = std::stoll(r.query_value("version").value_or("0"));
      auto it = files.find(id);
      if (it == files.end()) return Reply::error(404, "not_found", "Version inconnue.");
      return Reply::bytes(it->second.bytes);
    });
  }
  std::size_t downloads_of(const std::string& code) const {
    return site.requests_to("GET", "projects/" + code + "/download").size();
  }

  // ---- commands ----

  Outcome call(std::string_view name, Json args = Json::object()) {
    return call_and_wait(dispatcher, name, std::move(args));
  }
  // The eight keys as the page sends them, with some replaced.
  static Json options(const std::string& code, Json changes = Json::object()) {
    Json o{{"code", code},         {"version_id", nullptr}, {"allow_code", false},  {"target_override", nullptr},
           {"allow_conflicts", false}, {"variant_id", nullptr}, {"manual", false}, {"accept_terms", true}};
    for (auto& [k, v] : changes.items()) o[k] = v;
    return o;
  }
  Outcome install(const std::string& code, Json changes = Json::object()) {
    return call("install_project", Json{{"options", options(code, std::move(changes))}});
  }
  static Json value(const Outcome& o) {
    if (!o) return Json{{"rejected", o.error()}};
    return std::get<Json>(*o);
  }
  static std::string code_of(const Outcome& o) {
    if (o || !o.error().is_object()) return "<no error object>";
    return o.error()["code"].get<std::string>();
  }

  static void set_slot(const std::string& slot, const fs::path& folder) {
    Settings s = load_settings();
    s.paths[slot] = folder.string();
    ASSERT_TRUE(save_settings(s));
  }

  std::optional<PrivateHome> home_;
  fs::path root;
  FakeSite site;
  AppState state;
  Runtime runtime;
  ProgressLog events;
  std::shared_ptr<platform::RecordingOpener> opener = platform::make_recording_opener();
  App app{&state, &runtime, &events, nullptr};
  Dispatcher dispatcher{app};

 private:
  int trees_ = 0;
};

}  // namespace orbel::testing
