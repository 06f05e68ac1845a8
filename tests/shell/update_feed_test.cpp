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

TEST(Versions, SemanticOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"0.8.3", "0.8.3", 0},        {"0.9.0", "0.8.3", 1},       {"0.8.10", "0.8.9", 1},
      {"1.0.0", "0.99.99", 1},      {"v0.9.0", "0.8.3", 1},      {"0.9.0-beta.1", "0.9.0", -1},
      {"0.9.0-beta.2", "0.9.0-beta.10", -1}, {"0.9.0-alpha", "0.9.0-beta", -1}, {"0.9.0-1", "0.9.0-a", -1},
      {"0.9.0+build.5", "0.9.0", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orbel::shell::compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(orbel::shell::compare_versions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3-", "1..3"}) {
    EXPECT_FALSE(orbel::shell::compare_versions(bad, "1.0.0").has_value()) << bad;
  }
}

// The maker's feed, played on loopback.
struct Feed : ::testing::Test {
  TempDir dir;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::atomic<int> feed_requests{0};
  std::string last_query;
  int status = 200;
  std::string answer;
  std::string package = std::string(300000, 'p') + "new program";
  std::string pubkey;

  void SetUp() override {
    const fs::path pub = dir.path / "k.pub", sec = dir.path / "k.sec";
    ASSERT_EQ(run({"minisign", "-G", "-W", "-p", pub.string(), "-s", sec.string()}), 0);
    pubkey = slurp(pub);
    spit(dir.path / "package", package);
    ASSERT_EQ(run({"minisign", "-S", "-s", sec.string(), "-m", (dir.path / "package").string(), "-t", "0.9.0"}), 0);

    server.Get("/api/launcher/v1/app/update", [this](const httplib::Request& req, httplib::Response& res) {
      ++feed_requests;
      last_query = "target=" + req.get_param_value("target") + "&arch=" + req.get_param_value("arch") +
                   "&current=" + req.get_param_value("current");
      res.status = status;
      if (!answer.empty()) res.set_content(answer, "application/json");
    });
    server.Get("/files/package", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(package, "application/octet-stream");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void TearDown() override {
    server.stop();
    thread.join();
  }
  orbel::shell::FeedSettings settings() {
    orbel::shell::FeedSettings s;
    s.endpoint = "http://127.0.0.1:" + std::to_string(port) +
                 "/api/launcher/v1/app/update?target={{target}}&arch={{arch}}&current={{current_version}}";
    s.public_key = pubkey;
    s.current_version = "0.8.3";
    return s;
  }
  std::string offer_json(const std::string& version, const std::string& signature) {
    return orbel::dump_compact(orbel::Json{{"version", version},
                                           {"pub_date", "2026-12-01T10:00:00Z"},
                                           {"notes", "Corrections"},
                                           {"url", "http://127.0.0.1:" + std::to_string(port) + "/files/package"},
                                           {"signature", signature}});
  }
};

TEST_F(Feed, NoKeyMeansNoUpdateAndNoRequest) {
  auto s = settings();
  s.public_key.clear();
  answer = offer_json("0.9.0", "x");
  auto r = orbel::shell::check_feed(s);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(feed_requests, 0);
}

TEST_F(Feed, AnswersOfTheFeed) {
  const std::string sig = slurp(dir.path / "package.minisig");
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
      {200, offer_json("0.9.0-rc.1", sig), Case::Offer},
      {200, offer_json("nine", sig), Case::Error},
      {200, R"({"version": "0.9.0"})", Case::Error},
      {200, "[]", Case::Error},
      {200, "not json", Case::Error},
      {404, "", Case::Error},
      {500, "", Case::Error},
  };
  for (const auto& c : cases) {
    status = c.status;
    answer = c.body;
    auto r = orbel::shell::check_feed(settings());
    EXPECT_EQ(last_query, "target=linux&arch=x86_64&current=0.8.3");
    if (c.expect == Case::Error) {
      EXPECT_FALSE(r.has_value()) << c.status << " " << c.body;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.status << " " << c.body << ": " << r.error();
    EXPECT_EQ(r->has_value(), c.expect == Case::Offer) << c.body;
    if (*r) {
      EXPECT_TRUE((*r)->version == "0.9.0" || (*r)->version == "0.9.0-rc.1");
      EXPECT_EQ((*r)->notes, "Corrections");
    }
  }
}

TEST_F(Feed, NoServerIsAnError) {
  auto s = settings();
  server.stop();
  thread.join();
  thread = std::thread([] {});
  auto r = orbel::shell::check_feed(s);
  EXPECT_FALSE(r.has_value());
}

TEST_F(Feed, VerifiedPackageReplacesTheProgram) {
  const fs::path program = dir.path / "orbel-launcher";
  spit(program, "old program");
  answer = offer_json("0.9.0", slurp(dir.path / "package.minisig"));
  auto offer = orbel::shell::check_feed(settings());
  ASSERT_TRUE(offer && *offer);
  std::uint64_t seen = 0;
  auto done = orbel::shell::download_and_install(settings(), **offer, program,
                                                 [&](std::uint64_t got, auto) { seen = got; });
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(slurp(program), package);
  EXPECT_EQ(seen, package.size());
  struct stat st{};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(fs::exists(program.string() + ".update"));
}

TEST_F(Feed, PackageThatFailsItsSignatureIsNotInstalled) {
  const fs::path program = dir.path / "orbel-launcher";
  spit(program, "old program");
  auto offer = orbel::shell::UpdateOffer{"0.9.0", "", "", "http://127.0.0.1:" + std::to_string(port) + "/files/package",
                                         slurp(dir.path / "package.minisig")};
  package.back() ^= 0x01;  // the server now sends one byte changed
  auto done = orbel::shell::download_and_install(settings(), offer, program);
  ASSERT_FALSE(done.has_value());
  EXPECT_NE(done.error().find("refusée"), std::string::npos) << done.error();
  EXPECT_EQ(slurp(program), "old program");
  EXPECT_FALSE(fs::exists(program.string() + ".update"));

  offer.url = "http://127.0.0.1:" + std::to_string(port) + "/files/missing";
  EXPECT_FALSE(orbel::shell::download_and_install(settings(), offer, program).has_value());
  EXPECT_EQ(slurp(program), "old program");
  EXPECT_FALSE(fs::exists(program.string() + ".update"));
}

}  // namespace
