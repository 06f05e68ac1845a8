/*
 * Tests the shell's update feed: compare_versions ordering, check_feed turning a feed answer into
 * an optional offer or an error, and download_and_install replacing a program file with a package
 * whose signature verifies. The Feed fixture makes a minisign key pair and a package in a
 * temporary folder. It then serves the feed, the package, redirects and an endless stream from an
 * httplib server on a loopback port in its own thread. Tests set the fixture's status, answer,
 * feed_redirect or package fields before calling the shell, and the handlers read them on each
 * request.
 */
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "orbel/base/json.hpp"
#include "orbel/shell/update_feed.hpp"
#include "test_support.hpp"

namespace {

using namespace shelltest;

// Each pair is checked both ways, so the order must be antisymmetric. A leading v is accepted, and
// a pre-release ranks below its release. Numeric identifiers compare as numbers and rank below
// alphanumeric ones, and build metadata after + is ignored.
TEST(Versions, SemanticOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"0.8.3", "0.8.3", 0},
      {"0.9.0", "0.8.3", 1},
      {"0.8.10", "0.8.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"v0.9.0", "0.8.3", 1},
      {"0.9.0-beta.1", "0.9.0", -1},
      {"0.9.0-beta.2", "0.9.0-beta.10", -1},
      {"0.9.0-alpha", "0.9.0-beta", -1},
      {"0.9.0-1", "0.9.0-a", -1},
      {"0.9.0+build.5", "0.9.0", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orbel::shell::compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(orbel::shell::compare_versions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
  // Malformed versions give an empty optional rather than an order: too few parts, a non-numeric
  // or leading-zero part, an empty pre-release or an empty part.
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3-", "1..3"}) {
    EXPECT_FALSE(orbel::shell::compare_versions(bad, "1.0.0").has_value()) << bad;
  }
}

// The maker's feed, played on loopback, with a key pair made by the minisign
// tool. The package is signed with a trusted comment that carries its version.
struct Feed : ::testing::Test {
  TempDir dir;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // Atomic because the handler counts on the server thread while the test reads it.
  std::atomic<int> feed_requests{0};
  std::string last_query;
  int status = 200;
  // An empty answer sends the status with no body, which is how the 204, 404 and 500 cases are
  // made.
  std::string answer;
  std::string feed_redirect;  // when set, the feed answers 302 to it
  // The package is 300011 bytes, 300000 fill bytes plus the 11-byte tail, so a download spans
  // several reads.
  std::string package = std::string(300000, 'p') + "new program";
  std::atomic<std::uint64_t> streamed{0};
  std::string pubkey;
  fs::path secret;

  // 64 << 20 is a 64 MiB cap on the endless route; a download that reaches it has ignored the
  // declared size.
  static constexpr std::uint64_t kStream = 64u << 20;

  void SetUp() override {
    const fs::path pub = dir.path / "k.pub";
    secret = dir.path / "k.sec";
    // -W makes a secret key without a password, so signing never prompts; run also sends stdin to
    // /dev/null.
    ASSERT_EQ(run({"minisign", "-G", "-W", "-p", pub.string(), "-s", secret.string()}), 0);
    pubkey = slurp(pub);
    spit(dir.path / "package", package);

    server.Get("/api/launcher/v1/app/update", [this](const httplib::Request& req, httplib::Response& res) {
      ++feed_requests;
      // Recorded so the tests can check how the endpoint's placeholders were filled.
      last_query = "target=" + req.get_param_value("target") + "&arch=" + req.get_param_value("arch") +
                   "&current=" + req.get_param_value("current");
      // The moved parameter marks an already redirected request, so a redirect back to this same
      // path answers normally instead of looping.
      if (!feed_redirect.empty() && !req.has_param("moved")) {
        res.set_redirect(feed_redirect);
        return;
      }
      res.status = status;
      if (!answer.empty()) res.set_content(answer, "application/json");
    });
    server.Get("/files/package", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(package, "application/octet-stream");
    });
    server.Get("/files/moved", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(base() + "/files/package");
    });
    server.Get("/files/moved-to-http", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://updates.kavrin.example/files/package");
    });
    // Without a length: only the receiver can stop it.
    server.Get("/files/endless", [this](const httplib::Request&, httplib::Response& res) {
      streamed = 0;
      // The server calls the provider repeatedly. It ends the stream once the cap is reached or a
      // write fails because the client stopped reading, and reports false for the latter.
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        const std::string chunk(64 * 1024, 'p');
        if (streamed >= kStream || !sink.write(chunk.data(), chunk.size())) {
          sink.done();
          return streamed < kStream;
        }
        streamed += chunk.size();
        return true;
      });
    });
    // Binding first gives the fixture its port before the listening thread starts.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void TearDown() override {
    server.stop();
    thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  orbel::shell::FeedSettings settings() {
    orbel::shell::FeedSettings s;
    // The braced placeholders are filled in by check_feed; AnswersOfTheFeed expects them to become
    // linux, x86_64 and 0.8.3.
    s.endpoint = base() + "/api/launcher/v1/app/update?target={{target}}&arch={{arch}}&current={{current_version}}";
    s.public_key = pubkey;
    s.current_version = "0.8.3";
    return s;
  }
  // The package's signature file with this trusted comment.
  std::string sign(const std::string& comment) {
    const fs::path sig = dir.path / "package.minisig";
    EXPECT_EQ(run({"minisign", "-S", "-s", secret.string(), "-m", (dir.path / "package").string(), "-x", sig.string(),
                   "-t", comment}),
              0);
    return slurp(sig);
  }
  static std::string comment_for(const std::string& version) {
    // A tab-separated trusted comment whose version field is the part the tests vary.
    return "timestamp:1767225600\tfile:orbel-launcher\tversion:" + version;
  }
  // A null size stands for the real package size, 300011. Tests pass 0, a string or 2 GiB to make
  // the size invalid or too large.
  std::string offer_json(const std::string& version, const std::string& signature, orbel::Json size = nullptr,
                         const std::string& path = "/files/package") {
    // A path starting with http is used as it is; any other path is joined to the loopback base.
    orbel::Json feed{{"version", version},     {"pub_date", "2026-12-01T10:00:00Z"},
                     {"notes", "Corrections"}, {"url", path.starts_with("http") ? path : base() + path},
                     {"signature", signature}, {"size", size.is_null() ? orbel::Json(package.size()) : size}};
    return orbel::dump_compact(feed);
  }
};

// Without a public key nothing can be verified, so check_feed succeeds with no offer and sends no
// request.
TEST_F(Feed, NoKeyMeansNoUpdateAndNoRequest) {
  auto s = settings();
  s.public_key.clear();
  answer = offer_json("0.9.0", "x");
  auto r = orbel::shell::check_feed(s);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(feed_requests, 0);
}

// 204, or a version not newer than 0.8.3, means no offer. An unparsable version, a size of zero,
// as a string or of 2 GiB, a missing field, a non-object, non-JSON, a body over 2 MiB, 404 and 500
// are errors.
TEST_F(Feed, AnswersOfTheFeed) {
  const std::string sig = sign(comment_for("0.9.0"));
  struct Case {
    int status;
    std::string body;
    enum { None, Offer, Error } expect;
  } cases[] = {
      {204, "", Case::None},
      {200, offer_json("0.9.0", sig), Case::Offer},
      {200, offer_json("v0.9.0", sig), Case::Offer},
      {200, offer_json("0.8.3", sig), Case::None},
      {200, offer_json("0.8.2", sig), Case::None},
      {200, offer_json("nine", sig), Case::Error},
      {200, offer_json("0.9.0", sig, 0), Case::Error},
      {200, offer_json("0.9.0", sig, "300011"), Case::Error},
      {200, offer_json("0.9.0", sig, std::uint64_t{2} << 30), Case::Error},
      {200, R"({"version": "0.9.0"})", Case::Error},
      {200, "[]", Case::Error},
      {200, "not json", Case::Error},
      {200, std::string(2 << 20, ' ') + "{}", Case::Error},
      {404, "", Case::Error},
      {500, "", Case::Error},
  };
  for (const auto& c : cases) {
    status = c.status;
    answer = c.body;
    auto r = orbel::shell::check_feed(settings());
    // The query must be filled from the settings even when the answer turns out to be an error.
    EXPECT_EQ(last_query, "target=linux&arch=x86_64&current=0.8.3");
    if (c.expect == Case::Error) {
      EXPECT_FALSE(r.has_value()) << c.status << " " << c.body.substr(0, 200);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.status << " " << c.body << ": " << r.error();
    EXPECT_EQ(r->has_value(), c.expect == Case::Offer) << c.body;
    if (*r) {
      EXPECT_EQ((*r)->version, "0.9.0");
      EXPECT_EQ((*r)->notes, "Corrections");
      EXPECT_EQ((*r)->size, package.size());
    }
  }
}

TEST_F(Feed, NoServerIsAnError) {
  auto s = settings();
  server.stop();
  thread.join();
  // An empty thread replaces the joined one so that TearDown can stop and join again.
  thread = std::thread([] {});
  auto r = orbel::shell::check_feed(s);
  EXPECT_FALSE(r.has_value());
}

// The version offered and installed is the one the key signed; the feed and
// the package stay on https (or on this machine) and within the declared size.
TEST_F(Feed, WhatTheSignatureSaysDecides) {
  // Refused means check_feed fails. Stopped means the offer passes but download_and_install fails
  // and leaves the old program. NoUpdate means there is no offer.
  enum Outcome { Installed, NoUpdate, Refused, Stopped };
  struct Case {
    const char* what;
    std::string claim;
    std::string comment;
    Outcome expect;
    std::string text = "";  // part of the error
    orbel::Json size = nullptr;
    std::string path = "/files/package";
    std::string redirect = "";
  } cases[] = {
      {"newer signed version", "0.9.0", comment_for("0.9.0"), Installed},
      {"signed version with a leading v", "0.9.0", comment_for("v0.9.0"), Installed},
      {"signed older package, newer claim", "0.9.0", comment_for("0.8.1"), Refused, "0.8.1"},
      {"signed same version as running, newer claim", "0.9.0", comment_for("0.8.3"), Refused, "pas plus récente"},
      {"same version claimed and signed", "0.8.3", comment_for("0.8.3"), NoUpdate},
      {"newer package, other newer claim", "0.9.1", comment_for("0.9.0"), Refused, "annonce la version 0.9.1"},
      {"no version signed", "0.9.0", "timestamp:1767225600\tfile:orbel-launcher", Refused, "pas de version"},
      {"two versions signed", "0.9.0", comment_for("0.9.0") + "\tversion:0.9.0", Refused, "pas de version"},
      {"version that is not one", "0.9.0", comment_for("nine"), Refused, "pas de version"},
      {"feed redirected to http", "0.9.0", comment_for("0.9.0"), Refused, "non sécurisée", nullptr, "/files/package",
       "http://updates.kavrin.example/api/launcher/v1/app/update"},
      {"feed redirected on this machine", "0.9.0", comment_for("0.9.0"), Installed, "", nullptr, "/files/package",
       "/api/launcher/v1/app/update?moved=1"},
      {"package redirected on this machine", "0.9.0", comment_for("0.9.0"), Installed, "", nullptr, "/files/moved"},
      {"package redirected to http", "0.9.0", comment_for("0.9.0"), Stopped, "non sécurisée", nullptr,
       "/files/moved-to-http"},
      {"package over plain http elsewhere", "0.9.0", comment_for("0.9.0"), Stopped, "non sécurisée", nullptr,
       "http://updates.kavrin.example/files/package"},
      {"package larger than declared", "0.9.0", comment_for("0.9.0"), Stopped, "dépasse la taille", 100000,
       "/files/endless"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // sign rewrites package.minisig, so each case gets a fresh signature of the same package.
    const std::string sig = sign(c.comment);
    answer = offer_json(c.claim, sig, c.size, c.path);
    // Relative redirects are made absolute on the loopback base, others are used as they are, and
    // the empty default means no redirect.
    feed_redirect = c.redirect.starts_with("/") ? base() + c.redirect : c.redirect;
    const fs::path program = dir.path / "orbel-launcher";
    // Rewritten for each case so a refused install can be checked against the old content.
    spit(program, "old program");

    auto offer = orbel::shell::check_feed(settings());
    if (c.expect == Refused) {
      ASSERT_FALSE(offer.has_value());
      EXPECT_NE(offer.error().find(c.text), std::string::npos) << offer.error();
      continue;
    }
    ASSERT_TRUE(offer.has_value()) << offer.error();
    if (c.expect == NoUpdate) {
      EXPECT_FALSE(offer->has_value());
      continue;
    }
    ASSERT_TRUE(offer->has_value());
    EXPECT_EQ((*offer)->version, "0.9.0");
    auto done = orbel::shell::download_and_install(settings(), **offer, program);
    // Whatever the outcome, no temporary .update file may be left next to the program.
    EXPECT_FALSE(fs::exists(program.string() + ".update"));
    if (c.expect == Installed) {
      ASSERT_TRUE(done.has_value()) << done.error();
      EXPECT_EQ(slurp(program), package);
    } else {
      ASSERT_FALSE(done.has_value());
      EXPECT_NE(done.error().find(c.text), std::string::npos) << done.error();
      EXPECT_EQ(slurp(program), "old program");
    }
  }
  // The endless answer was cut short, not read to its end.
  EXPECT_LT(streamed.load(), kStream);
}

TEST_F(Feed, EditedTrustedCommentIsRefusedBeforeTheDownload) {
  std::string sig = sign(comment_for("0.9.0"));
  // 13 is the length of version:0.9.0. The edited comment no longer matches its signature, so
  // check_feed refuses it before any download.
  sig.replace(sig.find("version:0.9.0"), 13, "version:0.9.9");
  answer = offer_json("0.9.9", sig);
  auto offer = orbel::shell::check_feed(settings());
  ASSERT_FALSE(offer.has_value());
  EXPECT_NE(offer.error().find("commentaire de confiance"), std::string::npos) << offer.error();
}

TEST_F(Feed, VerifiedPackageReplacesTheProgram) {
  const fs::path program = dir.path / "orbel-launcher";
  spit(program, "old program");
  answer = offer_json("0.9.0", sign(comment_for("0.9.0")));
  auto offer = orbel::shell::check_feed(settings());
  ASSERT_TRUE(offer && *offer);
  std::uint64_t seen = 0;
  std::optional<std::uint64_t> total;
  // The callback gets the bytes so far and the optional total, and its last call must report the
  // whole package.
  auto done = orbel::shell::download_and_install(settings(), **offer, program, [&](std::uint64_t got, auto of) {
    seen = got;
    total = of;
  });
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(slurp(program), package);
  EXPECT_EQ(seen, package.size());
  EXPECT_EQ(total, package.size());
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  // The installed program must end up with mode 0755.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(fs::exists(program.string() + ".update"));
}

TEST_F(Feed, PackageThatFailsItsSignatureIsNotInstalled) {
  const fs::path program = dir.path / "orbel-launcher";
  spit(program, "old program");
  // Built directly instead of through check_feed, and signed before one byte of the package is
  // flipped, so the served bytes no longer match the signature.
  orbel::shell::UpdateOffer offer{"0.9.0",       "", "", base() + "/files/package", sign(comment_for("0.9.0")),
                                  package.size()};
  package.back() ^= 0x01;  // the server now sends one byte changed
  auto done = orbel::shell::download_and_install(settings(), offer, program);
  ASSERT_FALSE(done.has_value());
  EXPECT_NE(done.error().find("refusée"), std::string::npos) << done.error();
  EXPECT_EQ(slurp(program), "old program");
  EXPECT_FALSE(fs::exists(program.string() + ".update"));

  // A route the server lacks also fails and leaves the program and the folder as they were.
  offer.url = base() + "/files/missing";
  EXPECT_FALSE(orbel::shell::download_and_install(settings(), offer, program).has_value());
  EXPECT_EQ(slurp(program), "old program");
  EXPECT_FALSE(fs::exists(program.string() + ".update"));
}

// An offer that was made some other way (not through check_feed) still has to
// carry the version its signature carries.
TEST_F(Feed, OfferForAnotherVersionThanSignedIsNotInstalled) {
  const fs::path program = dir.path / "orbel-launcher";
  spit(program, "old program");
  // Claims 0.9.5 while the signature's trusted comment says 0.9.0.
  orbel::shell::UpdateOffer offer{"0.9.5",       "", "", base() + "/files/package", sign(comment_for("0.9.0")),
                                  package.size()};
  auto done = orbel::shell::download_and_install(settings(), offer, program);
  ASSERT_FALSE(done.has_value());
  EXPECT_NE(done.error().find("0.9.5"), std::string::npos) << done.error();
  EXPECT_EQ(slurp(program), "old program");
}

}  // namespace
