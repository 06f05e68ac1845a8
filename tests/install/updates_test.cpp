// check_updates: what the web API is told, and what the page gets back.

#include "install_fixture.hpp"

namespace orbel::testing {
namespace {

Installed record(std::string code, std::string version, std::int64_t variant = 0) {
  Installed r;
  r.code = std::move(code);
  r.title = r.code;
  r.version = std::move(version);
  r.variant = variant;
  r.mode = "files";
  return r;
}

TEST_F(InstallTest, UpdateCheckWithNothingInstalledAsksNothing) {
  EXPECT_EQ(value(app.call("check_updates")), Json::array());
  write_bytes(app.data() / "installed.json", "[]");
  EXPECT_EQ(value(app.call("check_updates")), Json::array());
  EXPECT_EQ(site.count(), 0u);
}

TEST_F(InstallTest, UpdateCheckDescribesEveryRecordInFileOrder) {
  Settings s = load_settings();
  s.beta = {"bbbb"};
  ASSERT_TRUE(save_settings(s));
  // Saved in this order on purpose: the file is not sorted by code.
  ASSERT_TRUE(save_installed({record("zzzz", "2.0"), record("bbbb", "", -3), record("zzzz", "1.0")}));
  site.on("POST", "updates", Reply::ok(Json::array({{{"code", "zzzz"}, {"status", "yanked"}, {"reason", "bug"}}})));

  // The answer as the web client reads every body: members in byte order.
  EXPECT_EQ(value(app.call("check_updates")),
            sorted(Json::array({{{"code", "zzzz"}, {"status", "yanked"}, {"reason", "bug"}}})));
  const auto sent = site.requests_to("POST", "updates");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"installed":[{"beta":false,"code":"zzzz","variant":0,"version":"2.0"},)"
                          R"({"beta":true,"code":"bbbb","variant":-3,"version":""},)"
                          R"({"beta":false,"code":"zzzz","variant":0,"version":"1.0"}]})");
}

TEST_F(InstallTest, UpdateCheckAnswersAndFailures) {
  ASSERT_TRUE(save_installed({record("aaaa", "1")}));
  const std::string file = read_bytes(app.data() / "installed.json");

  site.on("POST", "updates", Reply::json(Json{{"ok", true}}));
  EXPECT_EQ(value(app.call("check_updates")), Json(nullptr));

  site.on("POST", "updates", Reply::error(401, "unauthorized", "Session expirée."));
  EXPECT_EQ(code_of(app.call("check_updates")), "unauthorized");

  app.state.api.http.reset();
  site.stop();
  EXPECT_EQ(code_of(app.call("check_updates")), "offline");
  EXPECT_EQ(read_bytes(app.data() / "installed.json"), file);
}

}  // namespace
}  // namespace orbel::testing
