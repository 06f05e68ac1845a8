// api_upload: the multipart body as the site receives it, progress events,
// refusals, and what happens when the site or the file misbehaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "orbel/web/upload.hpp"
#include "web_fixture.hpp"

using orbel::Json;
using orbel::testing::Reply;
namespace fs = std::filesystem;

namespace {

// Chunks are 256 KiB, i.e. 262144 bytes, and the byte counts in the progress cases are multiples
// of this unit.
constexpr std::uint64_t KiB = 1024;

// Builds bytes from the index and a seed. For example, pattern(3) is 0, 131, 6 (262 & 0xFF). The
// seed*7 term makes files with different seeds differ. The i/251 term shifts the values every 251
// bytes, so a chunk moved by 256 KiB would no longer compare equal.
std::string pattern(std::size_t n, unsigned seed = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return s;
}

// Reads in binary so line endings reach the test unchanged; a file that cannot be opened gives an
// empty string.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates, so writing the same name again (as FileThatChangesSizeWhileSent does with
// package.zip) replaces the earlier contents completely.
void write_text(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class Upload : public orbel::testing::WebTest {
 protected:
  // Every test starts with French replies, which is why targets carry lang=fr and messages are
  // French. It also gets a scratch folder and a default import route that answers with token
  // imp-1.
  void SetUp() override {
    WebTest::SetUp();
    set_lang("fr");
    dir = app.scratch("files");
    site.on("POST", "studio/import", Reply::ok(Json{{"token", "imp-1"}}));
  }
  // Puts the real clock back so a scripted clock never carries into the next test.
  void TearDown() override { orbel::set_upload_clock(nullptr); }

  std::string file(const std::string& name, const std::string& bytes) {
    const fs::path p = dir / name;
    write_text(p, bytes);
    return p.string();
  }

  // Every call of the pacing clock moves it on by `step`.
  static void scripted_clock(std::chrono::milliseconds step) {
    // The tick counter lives in a shared_ptr so the installed lambda keeps it after this function
    // returns. With a step of 150, successive readings are 150, 300, 450 ms and so on.
    auto ticks = std::make_shared<std::atomic<std::int64_t>>(0);
    orbel::set_upload_clock([ticks, step] { return std::chrono::steady_clock::time_point(step * (++*ticks)); });
  }

  // A null `fields` leaves the key out of the arguments altogether, so uploads without fields are
  // tested as such.
  orbel::testing::CallResult upload(Json files, Json fields = nullptr, std::string route = "studio/import") {
    Json args = {{"id", "u1"}, {"path", route}, {"files", std::move(files)}};
    if (!fields.is_null()) args["fields"] = std::move(fields);
    return app.call("api_upload", std::move(args));
  }

  // The object form of a file argument; api_upload also takes a two-element [field, path] array.
  static Json file_arg(const std::string& field, const std::string& path) {
    return Json{{"field", field}, {"path", path}};
  }

  // The "sent" counts of one upload's events, in order.
  std::vector<std::uint64_t> sent_counts(const std::string& id = "u1") const {
    std::vector<std::uint64_t> out;
    // Events of other uploads are filtered out by id, so uploads running side by side can be told
    // apart.
    for (const auto& p : app.events.payloads("orbel://upload")) {
      if (p["id"] == id) out.push_back(p["sent"].get<std::uint64_t>());
    }
    return out;
  }

  fs::path dir;
};

TEST_F(Upload, BodyIsSentByteForByte) {
  set_token("tok-9");
  const std::string shot = file("shot 1.png", "PNG-one");
  const std::string odd = file("a\"b\\c.bin", "second \"file\"");
  const std::string empty = file("line\nbreak.zip", "");
  Json fields = Json::object();
  fields["title"] = "Mon projet";
  fields["empty"] = "";
  fields["nom du champé"] = "valeur é";
  // Both forms of a file: an object (other members ignored) and a pair.
  Json files = Json::array({Json{{"path", shot}, {"field", "galerie[]"}, {"size", 3}}, Json::array({"galerie[]", odd}),
                            file_arg("package", empty)});

  // The leading and trailing slashes of the route are expected to be gone from the target.
  auto out = upload(files, fields, "/studio/import/");
  ASSERT_TRUE(out) << out.error().dump();
  EXPECT_EQ(value(out), (Json{{"token", "imp-1"}}));

  const auto sent = site.last();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "POST");
  EXPECT_EQ(sent->target, "/api/launcher/v1/studio/import?lang=fr");
  EXPECT_EQ(sent->header("accept"), "application/json");
  EXPECT_EQ(sent->bearer(), "tok-9");
  const auto boundary = sent->boundary();
  ASSERT_TRUE(boundary);
  EXPECT_EQ(sent->header("content-type"), "multipart/form-data; boundary=" + *boundary);
  // The boundary must be four groups of 16 lowercase hex digits joined by dashes.
  EXPECT_TRUE(std::regex_match(*boundary, std::regex("[0-9a-f]{16}(-[0-9a-f]{16}){3}"))) << *boundary;

  std::string expected;
  // The fixture is stored with plain newlines. Each one becomes CRLF, as multipart lines require,
  // and the {boundary} placeholder then takes the boundary this request actually used.
  const fs::path fixture = fs::path(std::getenv("ORBEL_SOURCE_DIR")) / "tests/upload/fixtures/studio_upload.multipart";
  for (char c : read_text(fixture)) {
    if (c == '\n') expected += "\r\n";
    else expected.push_back(c);
  }
  expected = std::regex_replace(expected, std::regex("\\{boundary\\}"), *boundary);
  EXPECT_EQ(sent->body, expected);
  // The declared length equals the whole expected body, so the size must be known before sending
  // begins.
  EXPECT_EQ(sent->header("content-length"), std::to_string(expected.size()));

  // What a server makes of it.
  auto parts = sent->form();
  ASSERT_TRUE(parts) << parts.error();
  ASSERT_EQ(parts->size(), 6u);
  EXPECT_EQ((*parts)[2].name, "nom du champé");
  EXPECT_TRUE((*parts)[2].extended_name);
  EXPECT_EQ((*parts)[4].filename, "a\"b\\c.bin");
  EXPECT_EQ((*parts)[4].content, "second \"file\"");
  EXPECT_EQ((*parts)[5].filename, "line%0Abreak.zip");
  EXPECT_EQ((*parts)[5].content, "");

  // A new boundary for every upload.
  ASSERT_TRUE(upload(files, fields));
  EXPECT_NE(site.last()->boundary(), boundary);
  // Seven bytes of 20 were read first, then the rest; the empty file adds none.
  EXPECT_EQ(sent_counts().front(), 7u);
  EXPECT_EQ(sent_counts().back(), 20u);
}

TEST_F(Upload, EmptyUploadsAndEmptyFiles) {
  const std::string empty = file("empty.bin", "");

  ASSERT_TRUE(upload(Json::array()));
  EXPECT_EQ(site.last()->body, "");
  EXPECT_EQ(site.last()->header("content-length"), "0");

  ASSERT_TRUE(upload(Json::array(), Json{{"a", ""}}));
  auto parts = site.last()->form();
  ASSERT_TRUE(parts) << parts.error();
  ASSERT_EQ(parts->size(), 1u);
  EXPECT_EQ((*parts)[0].name, "a");
  EXPECT_EQ((*parts)[0].content, "");

  ASSERT_TRUE(upload(Json::array({file_arg("package", empty)})));
  parts = site.last()->form();
  ASSERT_TRUE(parts) << parts.error();
  ASSERT_EQ(parts->size(), 1u);
  EXPECT_EQ((*parts)[0].filename, "empty.bin");
  EXPECT_EQ((*parts)[0].header("content-type"), "application/octet-stream");

  // None of the three uploads, not even the one carrying a file, produced a progress event.
  EXPECT_TRUE(app.events.all().empty());
}

// 614400 bytes go out in three chunks: 262144, 262144 and 90112. Each case installs its own clock,
// so readings happen at step, 2·step, 3·step and 4·step. With 150 ms, the first chunk reports at
// 300, the second chunk at 450 is 150 ms after that report and reports too, and the last always
// reports. With 149 ms the gap of 149 falls short, so only the first and last chunks report.
TEST_F(Upload, ProgressOfOneFileIsPacedAt150Milliseconds) {
  const std::string body = pattern(600 * KiB);
  const std::string path = file("package.zip", body);
  struct Case {
    int step_ms;  // clock movement between two readings
    std::vector<std::uint64_t> sent;
  };
  // Readings: stream created, then one per chunk (256, 256 and 88 KiB).
  const Case cases[] = {
      {100, {262144, 614400}},
      {149, {262144, 614400}},
      {150, {262144, 524288, 614400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step_ms);
    app.events.clear();
    scripted_clock(std::chrono::milliseconds(c.step_ms));
    ASSERT_TRUE(upload(Json::array({file_arg("package", path)})));
    EXPECT_EQ(sent_counts(), c.sent);
    auto parts = site.last()->form();
    ASSERT_TRUE(parts) << parts.error();
    EXPECT_TRUE((*parts)[0].content == body);
  }
  // Each payload must have exactly the keys id, sent and total, with total the whole file size.
  for (const auto& p : app.events.payloads("orbel://upload")) {
    EXPECT_EQ(p.dump(), Json({{"id", "u1"}, {"sent", p["sent"]}, {"total", 614400}}).dump());
  }
  // Nothing else may be emitted before the first progress event.
  EXPECT_EQ(app.events.all().front().name, "orbel://upload");

  // On the real clock the first and the last chunk always report.
  orbel::set_upload_clock(nullptr);
  app.events.clear();
  ASSERT_TRUE(upload(Json::array({file_arg("package", path)})));
  const auto sent = sent_counts();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.front(), 262144u);
  EXPECT_EQ(sent.back(), 614400u);
}

// Two files of 1048576 bytes each, four chunks apiece, with a total of 2097152. With a 100 ms
// step, the reported counts are: file a's first chunk, its third chunk (200 ms after its last
// report), file b's first chunk at 1048576 + 262144, file b's third chunk, and the final count.
TEST_F(Upload, TwoFilesShareOneRunningTotal) {
  const std::string a = pattern(1024 * KiB, 1);
  const std::string b = pattern(1024 * KiB, 2);
  const Json files = Json::array({file_arg("new_file", file("a.bin", a)), file_arg("new_file", file("b.bin", b))});

  // Each file paces its own events: every other chunk of each, its first
  // chunk and the very last.
  scripted_clock(std::chrono::milliseconds(100));
  ASSERT_TRUE(upload(files));
  EXPECT_EQ(sent_counts(), (std::vector<std::uint64_t>{262144, 786432, 1310720, 1835008, 2097152}));
  // Every event carries the combined size of both files, not the size of the file being sent.
  for (const auto& p : app.events.payloads("orbel://upload")) EXPECT_EQ(p["total"], 2097152);
  auto parts = site.last()->form();
  ASSERT_TRUE(parts) << parts.error();
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_TRUE((*parts)[0].content == a);
  EXPECT_TRUE((*parts)[1].content == b);

  orbel::set_upload_clock(nullptr);
  app.events.clear();
  ASSERT_TRUE(upload(files));
  const auto sent = sent_counts();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), 262144u);
  EXPECT_NE(std::find(sent.begin(), sent.end(), 1310720u), sent.end());  // the second file's first chunk
  EXPECT_EQ(sent.back(), 2097152u);
  // The running total never drops when the second file starts.
  EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
}

// In each case, the route is judged before any file: me/profile is refused even though its file is
// missing, and %2e%2e counts as a dot-dot. Files are checked in order and the first failure is
// reported. The path appears in the message exactly as given, keeping "/./" and an embedded NUL.
TEST_F(Upload, RefusalsComeInOrderAndSendNothing) {
  const std::string ok = file("ok.bin", "x");
  const std::string missing = (dir / "missing.bin").string();
  const std::string folder = (dir / "sub").string();
  fs::create_directories(folder);
  const Json refused_route = {{"code", "bad_request"}, {"message", "Route non autorisée."}};
  struct Case {
    const char* what;
    std::string route;
    Json files;
    Json expected;
  };
  const Case cases[] = {
      {"route before files", "me/profile", Json::array({file_arg("f", missing)}), refused_route},
      {"route with a hidden dot-dot", "studio/%2e%2e/me", Json::array({file_arg("f", ok)}), refused_route},
      {"second file missing",
       "studio/import",
       Json::array({file_arg("f", ok), file_arg("f", missing)}),
       {{"code", "file_missing"}, {"message", "Fichier introuvable : " + missing}}},
      {"first failure wins",
       "studio/import",
       Json::array({file_arg("f", folder), file_arg("f", missing)}),
       {{"code", "file_missing"}, {"message", "Ce n'est pas un fichier : " + folder}}},
      {"path as passed",
       "studio/import",
       Json::array({file_arg("f", dir.string() + "/./missing.bin")}),
       {{"code", "file_missing"}, {"message", "Fichier introuvable : " + dir.string() + "/./missing.bin"}}},
      {"a NUL in the path",
       "studio/import",
       Json::array({file_arg("f", ok + std::string(1, '\0') + "x")}),
       {{"code", "file_missing"}, {"message", "Fichier introuvable : " + ok + std::string(1, '\0') + "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rejection(upload(c.files, nullptr, c.route)), c.expected);
  }

  // Arguments the dispatcher refuses before anything runs.
  const std::string prefix = "invalid args `files` for command `api_upload`: ";
  const std::pair<Json, std::string> bad_files[] = {
      {Json("x"), "invalid type: string \"x\", expected a sequence"},
      {Json::array({5}), "invalid type: integer `5`, expected struct UploadFile"},
      {Json::array({Json::array({"f"})}), "invalid length 1, expected struct UploadFile with 2 elements"},
      {Json::array({Json::array({"f", ok, "x"})}), "invalid length 3, expected struct UploadFile with 2 elements"},
      {Json::array({Json::array({"f", 1})}), "invalid type: integer `1`, expected a string"},
      {Json::array({Json{{"field", "f"}}}), "missing field `path`"},
      {Json::array({Json{{"path", ok}}}), "missing field `field`"},
      {Json::array({Json{{"field", true}, {"path", ok}}}), "invalid type: boolean `true`, expected a string"},
  };
  for (const auto& [files, message] : bad_files) {
    SCOPED_TRACE(files.dump());
    EXPECT_EQ(rejection(upload(files)), Json(prefix + message));
  }
  // A member the caller's text gives twice, which a parsed value cannot show.
  for (const char* member : {"field", "path"}) {
    SCOPED_TRACE(member);
    // The item text is assembled by hand so that the member appears twice; the path goes in
    // through Json::dump so it stays properly escaped.
    const std::string item = member == std::string("field")
                                 ? R"({"field":"f","field":"g","path":)" + Json(ok).dump() + "}"
                                 : R"({"field":"f","path":)" + Json(ok).dump() + ",\"path\":" + Json(ok).dump() + "}";
    auto payload = orbel::parse_payload(R"({"id":"u1","path":"studio/import","files":[)" + item + "]}");
    ASSERT_TRUE(payload);
    EXPECT_EQ(orbel::testing::rejection(orbel::testing::json_result(app.call_raw("api_upload", std::move(*payload)))),
              Json(prefix + "duplicate field `" + member + "`"));
  }
  // Field values must be strings; a number is refused with the same prefix pattern, naming
  // `fields`.
  EXPECT_EQ(rejection(upload(Json::array(), Json{{"a", 1}})),
            Json("invalid args `fields` for command `api_upload`: invalid type: integer `1`, expected a string"));
  EXPECT_EQ(rejection(app.call("api_upload", Json{{"id", "u1"}, {"path", "studio/import"}})),
            Json("invalid args `files` for command `api_upload`: command api_upload missing required key files"));

  // No refusal may reach the site or emit an event.
  EXPECT_EQ(site.count(), 0u);
  EXPECT_TRUE(app.events.all().empty());
}

// Cases run in order on one fixture, each script replacing the route's reply before its upload. A
// 413 becomes too_large whatever body comes with it. Other errors pass the site's own code and
// message through when the reply is a JSON envelope; a reply that is not JSON becomes bad_response
// naming the status. Success gives a null rejection.
TEST_F(Upload, SiteAnswers) {
  const std::string small = file("small.bin", "abc");
  const std::string big = file("big.bin", pattern(8 * 1024 * KiB));
  const Json too_large = {{"code", "too_large"},
                          {"message", "Le fichier dépasse la taille maximale acceptée par le serveur."}};
  struct Case {
    const char* what;
    std::string path;
    std::function<void()> script;
    Json expected;  // the error; null for success
  };
  const Case cases[] = {
      {"413 whatever the body says", small,
       [&] {
         site.on("POST", "studio/import", Reply::json(Json{{"ok", true}, {"data", 1}}, 413));
       },
       too_large},
      {"413 with an envelope", small, [&] { site.on("POST", "studio/import", Reply::error(413, "other", "Autre")); },
       too_large},
      {"413 as a web page", small, [&] { site.on("POST", "studio/import", Reply::text(413, "<h1>Too large</h1>")); },
       too_large},
      {"the site's own error",
       small,
       [&] { site.on("POST", "studio/import", Reply::error(422, "bad_package", "Paquet invalide.")); },
       {{"code", "bad_package"}, {"message", "Paquet invalide."}}},
      {"not JSON",
       small,
       [&] { site.on("POST", "studio/import", Reply::text(502, "gateway")); },
       {{"code", "bad_response"}, {"message", "Le site a répondu de façon inattendue (HTTP 502)."}}},
      {"success", small, [&] { site.on("POST", "studio/import", Reply::ok(1)); }, nullptr},
      // Last: the site now refuses before reading any body.
      {"413 while the body is still going out", big,
       [&] { site.on_head("POST", "studio/import", Reply::text(413, "<h1>Too large</h1>")); }, too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.script();
    EXPECT_EQ(rejection(upload(Json::array({file_arg("package", c.path)}))), c.expected);
  }

  // Nobody listening.
  orbel::testing::FakeSite closed;
  const std::string base = closed.api_base();
  closed.stop();
  auto client = orbel::make_api_client(base, orbel::default_http_options());
  ASSERT_TRUE(client);
  app.state.api = std::move(*client);
  EXPECT_EQ(rejection(upload(Json::array({file_arg("package", small)})))["code"], "offline");
}

// The event hook makes the change when a progress event reports `after` bytes, i.e. between
// chunks. In the third case, 512 KiB is exactly two chunks, so the file grows only after every
// byte was read, and the upload must still be refused.
TEST_F(Upload, FileThatChangesSizeWhileSent) {
  struct Case {
    const char* what;
    std::uint64_t size;
    std::uint64_t after;  // the change comes once this much has been read
    std::function<void(const std::string&)> change;
  };
  const Case cases[] = {
      {"shrinks", 600 * KiB, 262144, [](const std::string& p) { fs::resize_file(p, 300 * KiB); }},
      {"grows", 600 * KiB, 262144, [](const std::string& p) { std::ofstream(p, std::ios::app) << "x"; }},
      {"grows after its last chunk", 512 * KiB, 524288,
       [](const std::string& p) { std::ofstream(p, std::ios::app) << pattern(300 * KiB); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file("package.zip", pattern(c.size));
    site.clear_requests();
    app.events.clear();
    // The hook captures the loop's case and path by reference, which is why it is removed again
    // after each upload.
    app.events.on_event([&](const orbel::testing::Event& e) {
      if (e.payload["sent"] == c.after) c.change(path);
    });
    const Json changed = {{"code", "io"},
                          {"message", "Erreur de fichier : " + path + " a changé de taille pendant l'envoi."}};
    EXPECT_EQ(rejection(upload(Json::array({file_arg("package", path)}))), changed);
    app.events.on_event(nullptr);
    // Never more than was measured, and the site never saw a whole body.
    for (auto sent : sent_counts()) EXPECT_LE(sent, c.size);
    for (const auto& r : site.requests()) {
      // Each request the site saw must be shorter than its declared content-length, meaning the
      // body was cut off before completion.
      EXPECT_LT(r.body.size(), std::stoull(r.header("content-length").value_or("0")));
    }
  }

  // A file left alone still goes out afterwards.
  const std::string path = file("package.zip", pattern(600 * KiB));
  // The same name is rewritten, so a clean 600 KiB file must now upload normally.
  ASSERT_TRUE(upload(Json::array({file_arg("package", path)})));
}

TEST_F(Upload, UploadsRunSideBySide) {
  // The handler answers with the size of the first part's content, so each answer tells which file
  // arrived whole.
  site.on("POST", "studio/import", [](const orbel::fake::Request& r) {
    auto parts = r.form();
    return Reply::ok(parts ? Json(parts->at(0).content.size()) : Json(parts.error()));
  });
  const std::string a = file("a.bin", pattern(700 * KiB, 3));
  const std::string b = file("b.bin", pattern(300 * KiB, 4));
  std::mutex mu;
  std::condition_variable cv;
  std::vector<orbel::Outcome> done;
  // Both uploads are started without waiting; each callback stores its outcome under the mutex and
  // wakes the waiting test.
  for (const auto& [id, path] : {std::pair{"ua", a}, std::pair{"ub", b}}) {
    Json args = {{"id", id}, {"path", "studio/import"}, {"files", Json::array({file_arg("f", path)})}};
    app.dispatcher.invoke("api_upload", std::move(args), [&](orbel::Outcome o) {
      std::lock_guard g(mu);
      done.push_back(std::move(o));
      cv.notify_all();
    });
  }
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return done.size() == 2; });
  std::vector<Json> answers;
  for (const auto& o : done) {
    ASSERT_TRUE(o) << o.error().dump();
    answers.push_back(std::get<Json>(*o));
  }
  // Completion order is not fixed, so the answers are sorted before being compared.
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<Json>{300 * KiB, 700 * KiB}));
  EXPECT_EQ(sent_counts("ua").back(), 700 * KiB);
  EXPECT_EQ(sent_counts("ub").back(), 300 * KiB);
}

}  // namespace
