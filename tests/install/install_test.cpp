// install_project end to end through the real dispatcher against the test
// web site, with archives made by zip, 7zz and rar.

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "install_fixture.hpp"

namespace orbel::testing {
namespace {

using Phases = std::vector<std::string>;

// Phases expected from app.events.phases for a first install that downloads, compared as a whole,
// so both order and count matter.
const Phases kPlaced = {"prepare", "download", "verify", "extract", "install", "done"};
// When a record for the project already exists, remove_previous runs between extract and install,
// after the new archive is unpacked.
const Phases kReplaced = {"prepare", "download", "verify", "extract", "remove_previous", "install", "done"};

// A FiveM server folder with a resource of its own and a configuration the
// install adds a line to.
fs::path make_fivem_server(const fs::path& root) {
  const fs::path server = root / "server";
  // The CRLF line endings are part of the bytes the final snapshot compares, so adding and later
  // removing the ensure line must leave them exactly as written.
  write_bytes(server / "server.cfg", "endpoint_add_tcp \"0.0.0.0:30120\"\r\nensure mapmanager\r\n");
  // A resource the install did not create; it sits in the same snapshot and must survive every
  // step untouched.
  write_bytes(server / "resources" / "mapmanager" / "fxmanifest.lua", "fx_version 'cerulean'\n");
  return server;
}

// The whole life of a project in a game folder: install, verify, disable,
// enable, update, uninstall; the folder ends as it began.
TEST_F(InstallTest, ProjectLifeLeavesTheGameFolderAsItWas) {
  const fs::path server = make_fivem_server(app.root());
  // Projects of the fivem_resources type take their folder from this slot; the slot-not-set case
  // below shows an override alone does not replace it.
  set_slot("fivem_server", server);
  // Taken before anything is published or installed, so the comparison at the end covers every
  // change the whole life makes.
  const auto before = snapshot(server);

  // Version 1 carries html/index.html, which version 2 lacks; the update must remove it (checked
  // after the update).
  const Published v1 = archive("zip", {{"garage/fxmanifest.lua", "fx_version 'cerulean'\n"},
                                       {"garage/client.lua", "print('garage 1')\n"},
                                       {"garage/html/index.html", "<p>1</p>"}});
  // Version 2 is packed with 7z and adds server.lua, so the update goes through a second extractor
  // and adds a file.
  const Published v2 = archive("7z", {{"garage/fxmanifest.lua", "fx_version 'cerulean'\n-- 2\n"},
                                      {"garage/client.lua", "print('garage 2')\n"},
                                      {"garage/server.lua", "print('new in 2')\n"}});
  const Json type_object = type("fivem_resources");
  // Both versions are listed, but the project's latest is 11, so a plain install picks 1.0.0 and
  // id 12 is reached only through version_id.
  const Json versions = Json::array({version(11, "1.0.0", v1), version(12, "1.1.0", v2, "7z")});
  // The last argument maps version ids to the archive bytes the site serves for each.
  publish("garage-pro", project("Garage Pro", type_object, version(11, "1.0.0", v1)), versions, {{11, v1}, {12, v2}});

  // Install.
  auto installed = install("garage-pro");
  // The streamed error is printed only when the assertion fails, showing why the install was
  // refused.
  ASSERT_TRUE(installed) << installed.error();
  const Json record = value(installed);
  EXPECT_EQ(record["mode"], "files");
  EXPECT_EQ(record["version"], "1.0.0");
  EXPECT_EQ(record["version_id"], 11);
  EXPECT_EQ(record["title"], "Garage Pro");
  EXPECT_EQ(record["terms_hash"], "t1");
  EXPECT_EQ(record["channel"], "stable");
  // One entry per file in the version 1 archive.
  EXPECT_EQ(record["files"].size(), 3u);
  EXPECT_EQ(app.events.phases("garage-pro"), kPlaced);
  // Files land under resources/[orbel], keeping the archive's garage folder.
  EXPECT_EQ(read_bytes(server / "resources" / "[orbel]" / "garage" / "client.lua"), "print('garage 1')\n");
  // The install adds an ensure line for the resource to the server configuration.
  EXPECT_NE(read_bytes(server / "server.cfg").find("ensure garage"), std::string::npos);
  EXPECT_EQ(value(app.call("installed_list"))[0]["code"], "garage-pro");
  // The cancel flag registered for an install is gone once it ends.
  EXPECT_TRUE(app.state.cancels.value.empty());

  // Verify.
  EXPECT_EQ(value(app.call("verify_project", {{"code", "garage-pro"}}))["ok"], true);

  // Disable, enable.
  ASSERT_TRUE(app.call("set_enabled", {{"code", "garage-pro"}, {"enabled", false}}));
  // Disabling takes the files out of the game folder and the ensure line out of the configuration.
  EXPECT_FALSE(fs::exists(server / "resources" / "[orbel]" / "garage" / "client.lua"));
  EXPECT_EQ(read_bytes(server / "server.cfg").find("ensure garage"), std::string::npos);
  ASSERT_TRUE(app.call("set_enabled", {{"code", "garage-pro"}, {"enabled", true}}));
  // Verify passes again, so enabling put back the files with the contents the record holds.
  EXPECT_EQ(value(app.call("verify_project", {{"code", "garage-pro"}}))["ok"], true);

  // The update, as the page starts it: the version the check offered.
  site.on("POST", "updates", [](const Request& r) {
    const Json body = r.json();
    Json out = Json::array();
    for (const auto& item : body["installed"]) {
      if (item["version"] == "1.0.0") {
        out.push_back(
            {{"code", item["code"]}, {"status", "update_available"}, {"latest", {{"id", 12}, {"version", "1.1.0"}}}});
      }
    }
    return Reply::ok(out);
  });
  const Json offered = value(app.call("check_updates"));
  // Exactly one offer, for the one installed project; the stream prints the reply on failure.
  ASSERT_EQ(offered.size(), 1u) << offered;
  // Cleared so the phases below belong to the update alone.
  app.events.clear();
  // The version id is taken from the offer, as the page would pass it: 12 here.
  auto updated = install("garage-pro", {{"version_id", offered[0]["latest"]["id"]}});
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(value(updated)["version"], "1.1.0");
  // The existing record makes this a replacement, hence remove_previous.
  EXPECT_EQ(app.events.phases("garage-pro"), kReplaced);
  EXPECT_EQ(read_bytes(server / "resources" / "[orbel]" / "garage" / "server.lua"), "print('new in 2')\n");
  // The previous version's html folder is gone: old files are removed, not merely overwritten.
  EXPECT_FALSE(fs::exists(server / "resources" / "[orbel]" / "garage" / "html"));
  EXPECT_EQ(value(app.call("verify_project", {{"code", "garage-pro"}}))["ok"], true);
  // Now at 1.1.0, the handler above offers nothing.
  EXPECT_TRUE(value(app.call("check_updates")).empty());

  // Uninstall.
  ASSERT_TRUE(app.call("uninstall_project", {{"code", "garage-pro"}}));
  // Files, resource folder and configuration line are all removed, giving back the first snapshot
  // byte for byte.
  EXPECT_EQ(snapshot(server), before);
  EXPECT_TRUE(value(app.call("installed_list")).empty());
}

// A mod that replaces a file of the game keeps the original aside and puts
// it back; a RAR archive goes the same road.
TEST_F(InstallTest, ReplacedGameFileComesBackOnUninstall) {
  const fs::path game = app.root() / "game";
  // This file exists before the mod and is the one the mod overwrites.
  write_bytes(game / "data" / "handling.meta", "original handling");
  write_bytes(game / "game.bin", "the game");
  const auto before = snapshot(game);
  // With clean_cache off the downloaded archive stays in the cache, which the second install below
  // relies on.
  Settings keep = load_settings();
  keep.clean_cache = false;
  ASSERT_TRUE(save_settings(keep));

  // The archive's top folder is named like the project; the checks below find data/handling.meta
  // directly in the game folder.
  const Published mod = archive(
      "rar", {{"Better Handling/data/handling.meta", "tuned handling"}, {"Better Handling/data/extra.meta", "extra"}});
  publish("handling", project("Better Handling", type("choose"), version(5, "2.0", mod, "rar")), Json::array(),
          {{5, mod}});

  // The choose type has no fixed folder, so the first install must be given one.
  auto installed = install("handling", {{"target_override", game.string()}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_bytes(game / "data" / "handling.meta"), "tuned handling");
  // One backup: handling.meta existed before, while extra.meta is new and needs none.
  EXPECT_EQ(value(installed)["backups"].size(), 1u);
  EXPECT_EQ(value(installed)["target_dir"], game.string());

  // The next install finds the folder from the record without being told.
  app.events.clear();
  // No folder is passed; the target_dir kept in the record is used.
  auto again = install("handling");
  ASSERT_TRUE(again) << again.error();
  // With the archive kept in the cache, download and verify are skipped, and the existing record
  // brings remove_previous.
  EXPECT_EQ(app.events.phases("handling"), (Phases{"prepare", "extract", "remove_previous", "install", "done"}))
      << "the cached archive is reused: no download, no verify";

  ASSERT_TRUE(app.call("uninstall_project", {{"code", "handling"}}));
  // Uninstall restores the original handling.meta and deletes extra.meta, giving back the first
  // snapshot.
  EXPECT_EQ(snapshot(game), before);
}

// Refusals before anything is written, in the order they are tested.
TEST_F(InstallTest, RefusalsBeforeTheDownload) {
  const Published zip = archive("zip", {{"a.txt", "a"}});
  const Json v = version(1, "1.0", zip);
  // One refusal: the project to publish, the options to change, and the error code and message
  // expected.
  struct Case {
    const char* name;
    Json project;
    Json changes;
    const char* code;
    const char* message;
  };
  Json variant_without_latest = project("V", type("choose"), v);
  // The only variant, id 4, has no latest file, so choosing it leaves nothing to download.
  variant_without_latest["variants"] = Json::array({{{"id", 4}, {"name", "Lite"}, {"latest", nullptr}}});
  Json online = project("O", type("choose"), v);
  online["type"]["kind"] = "online";
  Json paid = project("P", type("choose"), v);
  paid["free"] = false;
  Json unofficial_game = project("G", type("orbel_game"), v);
  unofficial_game["official"] = false;
  // Neither a latest version nor a versions list, so no file can be chosen.
  Json no_latest = project("N", type("choose"), nullptr);

  // Each case is published under the same code and refused after the prepare phase alone.
  const std::vector<Case> cases = {
      {"unknown variant",
       project("V", type("choose"), v),
       {{"variant_id", 9}},
       "not_found",
       "Ce fichier n'existe plus sur le site."},
      {"variant whose latest is null",
       variant_without_latest,
       {{"variant_id", 4}},
       "no_file",
       "Aucune archive n'est disponible pour ce projet."},
      {"online project", online, {}, "not_installable", "Ce projet se joue en ligne : utilise le bouton « Jouer »."},
      {"paid, not owned", paid, {}, "paid", "Projet payant : achète-le d'abord depuis sa page."},
      {"version id not listed",
       project("V", type("choose"), v),
       {{"version_id", 77}},
       "no_file",
       "Aucune archive n'est disponible pour ce projet."},
      {"no latest, no versions", no_latest, {}, "no_file", "Aucune archive n'est disponible pour ce projet."},
      {"game of an unofficial account",
       unofficial_game,
       {{"manual", true}},
       "not_official",
       "Ce jeu n'est pas publié par un compte officiel Kavrin Games Rirozovuro."},
      {"choose without a folder",
       project("V", type("choose"), v),
       {},
       "need_path",
       "Choisis le dossier où installer ce projet."},
      {"slot not set",
       project("V", type("fivem_resources"), v),
       {{"target_override", app.root().string()}},
       "need_path",
       "Indique le dossier « Serveur FiveM (dossier contenant server.cfg) » pour installer ce projet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case so phases shows only that case's run.
    app.events.clear();
    publish("proj-x", c.project, Json::array(), {{1, zip}});
    auto out = install("proj-x", c.changes);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error()["code"], c.code);
    EXPECT_EQ(out.error()["message"], c.message);
    // Only prepare ran, so every refusal comes before download starts.
    EXPECT_EQ(app.events.phases("proj-x"), Phases{"prepare"});
  }
  // Across all cases the site never served the archive.
  EXPECT_EQ(downloads_of("proj-x"), 0u);
  // No refusal writes the installed list.
  EXPECT_FALSE(fs::exists(app.data() / "installed.json"));

  // The page learns which folder to ask for; a free map, keys in ascending
  // order.
  auto out = install("proj-x");
  // Compared through dump(), so key order and spacing matter: label comes before slot.
  const std::string sorted_details =
      R"j({"label":"Serveur FiveM (dossier contenant server.cfg)","slot":"fivem_server"})j";
  EXPECT_EQ(out.error()["details"].dump(), sorted_details);
}

TEST_F(InstallTest, CodeAndTermsAreCheckedBeforeAnything) {
  // The options carry no code at all, which is refused as a bad request with a message object.
  auto no_code = app.call("install_project", {{"options", Json::object()}});
  EXPECT_EQ(no_code.error(), (Json{{"code", "bad_request"}, {"message", "Code projet invalide."}}));
  auto no_terms = install("proj-y", {{"accept_terms", false}});
  EXPECT_EQ(code_of(no_terms), "terms_required");
  // Neither refusal emitted progress or sent any request to the site.
  EXPECT_TRUE(app.events.progress().empty());
  EXPECT_EQ(site.count(), 0u);
}

// Values of another type refuse the whole argument with the reader's text.
TEST_F(InstallTest, UnreadableOptionsAreRefusedAsArguments) {
  // Unlike the refusals above, these errors are a plain string: this prefix plus the reader's own
  // text.
  const std::string prefix = "invalid args `options` for command `install_project`: ";
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"code", nullptr}}, "invalid type: null, expected a string"},
      {{{"code", "proj-y"}, {"accept_terms", nullptr}}, "invalid type: null, expected a boolean"},
      {{{"code", "proj-y"}, {"version_id", 1.5}}, "invalid type: floating point `1.5`, expected i64"},
      {{{"code", "proj-y"}, {"variant_id", 18446744073709551615ull}},
       "invalid value: integer `18446744073709551615`, expected i64"},
      {{{"code", "proj-y"}, {"target_override", 3}}, "invalid type: integer `3`, expected a string"},
      {Json::array({"proj-y"}), "invalid type: sequence, expected struct InstallOptions"},
  };
  for (const auto& [opts, message] : cases) {
    auto out = app.call("install_project", {{"options", opts}});
    ASSERT_FALSE(out) << opts;
    EXPECT_EQ(out.error(), Json(prefix + message)) << opts;
  }
  // Leaving out the options key is reported under the same prefix.
  EXPECT_EQ(app.call("install_project", Json::object()).error(),
            Json(prefix + "command install_project missing required key options"));
  EXPECT_EQ(site.count(), 0u);
}

TEST_F(InstallTest, ChecksumMismatchInstallsNothing) {
  const fs::path game = app.root() / "game";
  fs::create_directories(game);
  const Published zip = archive("zip", {{"a.txt", "a"}});
  Json v = version(3, "1.0", zip);
  // 64 characters, the length of a hex SHA-256, so the refusal comes from the value, not its
  // length.
  v["sha256"] = std::string(64, 'A');  // compared lower-cased
  publish("bad-sum", project("Bad", type("choose"), v), Json::array(), {{3, zip}});

  auto out = install("bad-sum", {{"target_override", game.string()}});
  EXPECT_EQ(code_of(out), "checksum");
  // The run stops at verify: nothing is extracted.
  EXPECT_EQ(app.events.phases("bad-sum"), (Phases{"prepare", "download", "verify"}));
  EXPECT_TRUE(fs::is_empty(game));
  // The archive that failed its check is not kept in the cache.
  EXPECT_TRUE(fs::is_empty(app.data() / "cache"));
  EXPECT_TRUE(value(app.call("installed_list")).empty());
}

// A cancel reaches the download, and the flag goes with the install.
TEST_F(InstallTest, CancelStopsTheDownload) {
  const fs::path game = app.root() / "game";
  fs::create_directories(game);
  // 4 MiB of 'x' (4 << 20 = 4,194,304 bytes), with the hash computed so that only the cancel can
  // stop it.
  Published big{std::string(4 << 20, 'x'), ""};
  big.sha256 = sha256_hex(big.bytes);
  // No archive in the map; the download route is registered by hand below so the body can be
  // paced.
  publish("slow-one", project("Slow", type("choose"), version(8, "1.0", big)), Json::array(), {});
  // Paced so the download is still running when the cancel arrives.
  site.on("GET", "projects/slow-one/download", Reply::bytes(big.bytes).paced(64 << 10, std::chrono::milliseconds(40)));

  std::atomic<bool> asked{false};
  app.events.on_event([&](const Event& e) {
    // Download events can come many times; exchange makes sure the cancel is sent only once.
    if (e.payload["phase"] == "download" && !asked.exchange(true)) {
      // Sent through the dispatcher as the page would, and its own result is ignored.
      app.dispatcher.invoke("cancel_install", Json{{"code", "slow-one"}}, [](Outcome) {});
    }
  });
  auto out = install("slow-one", {{"target_override", game.string()}});
  EXPECT_EQ(out.error(), (Json{{"code", "cancelled"}, {"message", "Téléchargement annulé."}}));
  EXPECT_TRUE(fs::is_empty(game));
  // The cancels map is shared with the dispatcher's threads, so it is read under its mutex.
  std::lock_guard g(app.state.cancels.mu);
  EXPECT_TRUE(app.state.cancels.value.empty());
}

// One install at a time: the second waits with its flag registered, so a
// cancel reaches it while it waits.
TEST_F(InstallTest, InstallsQueueBehindOneAnother) {
  const fs::path game = app.root() / "game";
  fs::create_directories(game);
  const Published first = archive("zip", {{"first/one.txt", "1"}});
  const Published second = archive("zip", {{"second/two.txt", "2"}});
  const Published third = archive("zip", {{"third/three.txt", "3"}});
  // No archive in the map: first's download is served by the handler below, which holds it back.
  publish("first", project("First", type("choose"), version(1, "1", first)), Json::array(), {});
  publish("second", project("Second", type("choose"), version(2, "1", second)), Json::array(), {{2, second}});
  publish("third", project("Third", type("choose"), version(3, "1", third)), Json::array(), {{3, third}});
  // The first archive is held back until the others are queued.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  site.on("GET", "projects/first/download", [&, released](const Request&) {
    // Blocks the reply until release is set, keeping first inside its download.
    released.wait();
    return Reply::bytes(first.bytes);
  });

  std::mutex mu;
  std::condition_variable cv;
  // Results arrive on the dispatcher's threads, so the map is written and read under mu.
  std::map<std::string, CallResult> done;
  auto start = [&](const std::string& code) {
    app.dispatcher.invoke("install_project", Json{{"options", options(code, {{"target_override", game.string()}})}},
                          [&, code](Outcome o) {
                            std::lock_guard g(mu);
                            done.emplace(code, json_result(std::move(o)));
                            cv.notify_all();
                          });
  };
  // Counts the cancel flags now registered, under the cancels mutex.
  auto flags = [&] {
    std::lock_guard g(app.state.cancels.mu);
    return app.state.cancels.value.size();
  };
  start("first");
  while (downloads_of("first") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  start("second");
  start("third");
  while (flags() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(app.call("cancel_install", {{"code", "third"}}));
  // Phases empty while waiting: a queued install emits nothing until first ends.
  EXPECT_TRUE(app.events.phases("second").empty()) << "the second started before the first ended";
  EXPECT_TRUE(app.events.phases("third").empty());
  release.set_value();

  std::unique_lock lock(mu);
  // Waits until all three callbacks have stored their results.
  cv.wait(lock, [&] { return done.size() == 3; });
  ASSERT_TRUE(done.at("first")) << done.at("first").error();
  ASSERT_TRUE(done.at("second")) << done.at("second").error();
  EXPECT_EQ(code_of(done.at("third")), "cancelled");
  // Cancelled while queued, third emitted only prepare once it woke.
  EXPECT_EQ(app.events.phases("third"), Phases{"prepare"});

  // The installs never overlap: each one's events stand together.
  std::vector<std::string> runs;
  for (const auto& p : app.events.progress()) {
    // Collapses neighbouring events of the same code into one run; exactly three runs means no two
    // installs were interleaved.
    if (runs.empty() || runs.back() != p["code"]) runs.push_back(p["code"]);
  }
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], "first");
  // The order of second and third is not fixed, so only the set is compared.
  EXPECT_EQ(std::set<std::string>(runs.begin(), runs.end()), (std::set<std::string>{"first", "second", "third"}));
  // Every flag is removed once its install ends, cancelled or not.
  EXPECT_EQ(flags(), 0u);
}

// Extraction that would overwrite another project's file waits for the
// user; the second call reuses the cached archive.
TEST_F(InstallTest, ConflictWaitsThenInstallsWithTheCachedArchive) {
  const fs::path game = app.root() / "game";
  fs::create_directories(game);
  // Both archives contain config.ini, so B's extraction would overwrite A's file.
  const Published a = archive("zip", {{"config.ini", "a"}, {"a.dat", "a"}});
  const Published b = archive("zip", {{"config.ini", "b"}, {"b.dat", "b"}});
  publish("proj-a", project("A", type("choose"), version(1, "1", a)), Json::array(), {{1, a}});
  publish("proj-b", project("B", type("choose"), version(2, "1", b)), Json::array(), {{2, b}});
  ASSERT_TRUE(install("proj-a", {{"target_override", game.string()}}));

  auto conflict = install("proj-b", {{"target_override", game.string()}});
  EXPECT_EQ(code_of(conflict), "conflicts");
  // The run halts at waiting after extracting, and nothing is placed.
  EXPECT_EQ(app.events.phases("proj-b"), (Phases{"prepare", "download", "verify", "extract", "waiting"}));
  // A's file is untouched while the conflict waits.
  EXPECT_EQ(read_bytes(game / "config.ini"), "a");

  auto confirmed = install("proj-b", {{"target_override", game.string()}, {"allow_conflicts", true}});
  ASSERT_TRUE(confirmed) << confirmed.error();
  EXPECT_EQ(read_bytes(game / "config.ini"), "b");
  // One download across both calls: the confirmed install reused the archive from the refused one.
  EXPECT_EQ(downloads_of("proj-b"), 1u);
}

// Archives that are not placed in a game: the Downloads folder, or an OIV
// package handed to the program that opens it.
TEST_F(InstallTest, DownloadsAndOivPackages) {
  const Published pack = archive("zip", {{"readme.txt", "read me"}});
  publish("art-pack", project("Pack d'images", type("download"), version(4, "1.2", pack)), Json::array(), {{4, pack}});
  auto saved = install("art-pack");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(value(saved)["mode"], "download");
  EXPECT_EQ(value(saved)["reason"], "creation");
  // Saved as a download: no extract or install phase.
  EXPECT_EQ(app.events.phases("art-pack"), (Phases{"prepare", "download", "verify", "done"}));
  // target_dir names the saved file itself, not a folder.
  EXPECT_TRUE(fs::is_regular_file(value(saved)["target_dir"].get<std::string>()));

  // A GTA V target without a known method goes there too.
  publish("gta-mod", project("Mod GTA", type("gtav_mods", ""), version(6, "1", pack)), Json::array(), {{6, pack}});
  // A target type without a known install method also ends as a download, this time with reason
  // no_method.
  EXPECT_EQ(value(install("gta-mod"))["reason"], "no_method");

  // Raw bytes with their hash, not an archive: an OIV package is handed over, not extracted.
  const Published oiv1{"oiv package 1", sha256_hex("oiv package 1")};
  const Published oiv2{"oiv package 2", sha256_hex("oiv package 2")};
  publish("car-oiv", project("Voiture", type("choose"), version(7, "1.0", oiv1, "OIV")), Json::array(), {{7, oiv1}});
  // Cleared so the calls checked below are this install's alone.
  app.opener->clear();
  auto first = install("car-oiv");
  ASSERT_TRUE(first) << first.error();
  // The package is saved in Downloads as title-version.oiv.
  const fs::path first_file = downloads() / "Voiture-1.0.oiv";
  EXPECT_EQ(value(first)["mode"], "oiv");
  EXPECT_EQ(value(first)["target_dir"], first_file.string());
  EXPECT_EQ(read_bytes(first_file), "oiv package 1");
  EXPECT_EQ(app.events.phases("car-oiv"), (Phases{"prepare", "download", "verify", "done"}));
  // The opener got a single Path call for the saved package.
  EXPECT_EQ(
      app.opener->calls(),
      (std::vector<platform::RecordingOpener::Call>{{platform::RecordingOpener::Kind::Path, first_file.string()}}));
  EXPECT_EQ(value(app.call("verify_project", {{"code", "car-oiv"}}))["ok"], true);

  // The next version replaces the first package.
  publish("car-oiv", project("Voiture", type("choose"), version(8, "1.1", oiv2, "oiv")), Json::array(), {{8, oiv2}});
  ASSERT_TRUE(install("car-oiv"));
  // The new version deletes the earlier package.
  EXPECT_FALSE(fs::exists(first_file));
  EXPECT_EQ(read_bytes(downloads() / "Voiture-1.1.oiv"), "oiv package 2");
}

// The maker's own games go to the games folder, under a name that cannot
// leave it.
TEST_F(InstallTest, GamesGoToTheGamesFolder) {
  const Published game = archive("zip", {{"bin/kart.exe", "kart"}, {"data/track.dat", "track"}});
  // The title ".." must not take the folder out of Games; the project code is used in its place.
  for (const char* title : {"Orbel Kart", ".."}) {
    SCOPED_TRACE(title);
    Json p = project(title, type("orbel_game"), version(9, "1", game));
    p["official"] = true;
    // The executable is given with a backslash and recorded with a forward slash.
    p["game_exe"] = "bin\\kart.exe";
    publish("orbel-kart", p, Json::array(), {{9, game}});
    auto out = install("orbel-kart", {{"manual", true}});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(value(out)["mode"], "game");
    // The folder is the title, or the project code when the title is "..".
    const fs::path expected = app.data() / "Games" / (std::string(title) == ".." ? "orbel-kart" : title);
    EXPECT_EQ(value(out)["target_dir"], expected.string());
    EXPECT_EQ(value(out)["game_exe"], "bin/kart.exe");
    EXPECT_EQ(read_bytes(expected / "bin" / "kart.exe"), "kart");
  }
}

}  // namespace
}  // namespace orbel::testing
