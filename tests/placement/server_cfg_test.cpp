/*
 * Checks that placing a project with server resources also edits the game's server.cfg. A comment
 * line with the title and one ensure line per resource are appended unless a resource is already
 * started. The recorded lines are removed on uninstall or disable and added again on enable. The
 * ServerCfg fixture stages one fxmanifest.lua per resource name under game/resources and passes
 * the names on to place_files. The cfg_text helpers and server_cfg_lines are also tested on their
 * own, for line removal and Unicode white space.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "orbel/install/placement.hpp"
#include "orbel/install/removal.hpp"
#include "orbel/install/server_cfg.hpp"
#include "sandbox.hpp"

namespace {

class ServerCfg : public Sandbox {
 protected:
  std::expected<orbel::Installed, orbel::CommandError> install(std::vector<std::string> resources,
                                                               std::string title = "My Res") {
    write_bytes(app.root() / "s" / "fxmanifest.lua", "fx");
    orbel::CopyPlan plan;
    for (const auto& r : resources)
      plan.push_back({app.root() / "s" / "fxmanifest.lua", game / "resources" / r / "fxmanifest.lua"});
    // Target is game/resources and base is game. The resource names passed here are the ones that
    // get ensure lines.
    return orbel::place_files(record("my-res", std::move(title)), plan, game / "resources", game, resources, "my-res",
                              app, false);
  }
  fs::path cfg() const { return game / "server.cfg"; }
};

}  // namespace

TEST_F(ServerCfg, InstallAddsEnsureLinesAndRemovalTakesThemOut) {
  const std::string endpoint = "endpoint_add_tcp \"0.0.0.0:30120\"";
  // Install appends a blank line, the title comment and one ensure line, using LF even in a CRLF
  // file. Removal takes those lines and the blank line out again, leaving a final line break where
  // the file lacked one.
  struct Case {
    const char* name;
    std::string before;
    std::string installed;
    std::string after;  // what removal leaves
  } cases[] = {
      {"LF", endpoint + "\nensure chat\n", endpoint + "\nensure chat\n\n# Orbel Launcher : My Res\nensure my_res\n",
       endpoint + "\nensure chat\n"},
      {"CRLF", endpoint + "\r\nensure chat\r\n",
       endpoint + "\r\nensure chat\r\n\n# Orbel Launcher : My Res\nensure my_res\n", endpoint + "\r\nensure chat\r\n"},
      {"no final line break", endpoint + "\nensure chat",
       endpoint + "\nensure chat\n\n# Orbel Launcher : My Res\nensure my_res\n", endpoint + "\nensure chat\n"},
      {"missing", "", "\n# Orbel Launcher : My Res\nensure my_res\n", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cfg());
    // In the missing case there is no server.cfg. Install creates one, and removal leaves a single
    // line break.
    if (std::string_view(c.name) != "missing") write_bytes(cfg(), c.before);
    auto placed = install({"my_res"});
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(read_bytes(cfg()), c.installed);
    ASSERT_TRUE(placed->cfg);
    EXPECT_EQ(placed->cfg->file, cfg().string());
    // The record keeps exactly the lines that were added, and uninstall removes those lines.
    EXPECT_EQ(placed->cfg->lines, (std::vector<std::string>{"# Orbel Launcher : My Res", "ensure my_res"}));
    EXPECT_EQ(placed->resources, std::vector<std::string>{"my_res"});
    ASSERT_TRUE(orbel::uninstall_project(app, "my-res"));
    EXPECT_EQ(read_bytes(cfg()), c.after);
  }
}

TEST_F(ServerCfg, AResourceAlreadyStartedAddsNothingButIsStillBackedUp) {
  // The resource is started with start rather than ensure, amid extra spaces and a tab, and this
  // still counts as started.
  const std::string text = "endpoint_add_tcp \"0.0.0.0:30120\"\n  start\tmy_res  ";
  write_bytes(cfg(), text);
  const auto mtime = fs::last_write_time(cfg());
  auto placed = install({"my_res"});
  ASSERT_TRUE(placed);
  ASSERT_TRUE(placed->cfg);
  EXPECT_TRUE(placed->cfg->lines.empty());
  EXPECT_EQ(read_bytes(cfg()), text);
  // The unchanged modification time shows the file was not rewritten.
  EXPECT_EQ(fs::last_write_time(cfg()), mtime);
  std::vector<fs::path> baks;
  // The backup is searched for anywhere below the project's backup folder by its name,
  // server.cfg.bak.
  for (const auto& e : fs::recursive_directory_iterator(app.data() / "backups" / "my-res")) {
    if (e.path().filename() == "server.cfg.bak") baks.push_back(e.path());
  }
  ASSERT_EQ(baks.size(), 1u);
  EXPECT_EQ(read_bytes(baks[0]), text);
}

TEST_F(ServerCfg, NamesListedTwiceAndTitlesWithLineBreaks) {
  write_bytes(cfg(), "ensure other\nensure My_Res\n");  // names compare with case
  // Listing the name twice gives two ensure lines, and the CR and LF in the title each become a
  // space.
  auto placed = install({"my_res", "my_res"}, "Two\r\nLines");
  ASSERT_TRUE(placed) << placed.error().message;
  EXPECT_EQ(read_bytes(cfg()),
            "ensure other\nensure My_Res\n\n# Orbel Launcher : Two  Lines\nensure my_res\nensure my_res\n");
}

TEST_F(ServerCfg, TheFileKeepsItsPermissions) {
  write_bytes(cfg(), "sv_licenseKey secret\n");
  // 0640 means read and write for the owner and read for the group.
  fs::permissions(cfg(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(install({"my_res"}));
  struct stat st {};
  ASSERT_EQ(::stat(cfg().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_TRUE(orbel::uninstall_project(app, "my-res"));
  ASSERT_EQ(::stat(cfg().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_bytes(cfg()), "sv_licenseKey secret\n");
  // No temporary file is left beside it.
  EXPECT_EQ(snapshot(game).count("server.tmp"), 0u);
  // No hidden file whose name starts with a dot is left in the game folder either.
  for (const auto& e : fs::directory_iterator(game)) EXPECT_NE(e.path().filename().string().front(), '.');
}

TEST_F(ServerCfg, AFileThatIsNotTextIsLeftAloneAndTheInstallSaysWhy) {
  // An earlier install stays in place: nothing is touched.
  write_bytes(cfg(), "ensure chat\n");
  ASSERT_TRUE(install({"my_res"}));
  const auto before = snapshot(game);
  // A lone \xe9 byte makes this text invalid as UTF-8.
  const std::string latin1 = "hostname \"Caf\xe9\"\nensure chat\n";
  write_bytes(cfg(), latin1);
  auto refused = install({"my_res"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "io");
  EXPECT_NE(refused.error().message.find("UTF-8"), std::string::npos);
  EXPECT_EQ(read_bytes(cfg()), latin1);
  // Only the earlier install's record remains.
  EXPECT_EQ(orbel::load_installed().size(), 1u);

  // Removal and disabling leave it alone too.
  ASSERT_TRUE(orbel::set_enabled(app, "my-res", false));
  EXPECT_EQ(read_bytes(cfg()), latin1);
  auto enable = orbel::set_enabled(app, "my-res", true);
  // Enabling would need to write lines into the file, and it fails. The project stays disabled
  // with its manifest still set aside.
  ASSERT_FALSE(enable);
  EXPECT_EQ(read_bytes(cfg()), latin1);
  EXPECT_TRUE(orbel::load_installed()[0].disabled);  // nothing moved back
  EXPECT_FALSE(fs::exists(game / "resources" / "my_res" / "fxmanifest.lua"));
  ASSERT_TRUE(orbel::uninstall_project(app, "my-res"));
  EXPECT_EQ(read_bytes(cfg()), latin1);
}

TEST_F(ServerCfg, DisablingTakesTheLinesOutAndEnablingPutsThemBack) {
  write_bytes(cfg(), "A\nB");
  auto placed = install({"x"}, "T");
  ASSERT_TRUE(placed);
  // The missing final break is added before the blank line and the block.
  EXPECT_EQ(read_bytes(cfg()), "A\nB\n\n# Orbel Launcher : T\nensure x\n");
  ASSERT_TRUE(orbel::set_enabled(app, "my-res", false));
  // Disabling removes the block and its blank line but keeps the break that the install added.
  EXPECT_EQ(read_bytes(cfg()), "A\nB\n");
  ASSERT_TRUE(orbel::set_enabled(app, "my-res", true));
  // Enabling writes the lines back with CRLF endings and no blank line, unlike the install.
  EXPECT_EQ(read_bytes(cfg()), "A\nB\r\n# Orbel Launcher : T\r\nensure x\r\n");
  // Lines still present are not added twice; the file is rewritten all the same.
  ASSERT_TRUE(orbel::set_enabled(app, "my-res", false));
  write_bytes(cfg(), "ensure x\n");
  ASSERT_TRUE(orbel::set_enabled(app, "my-res", true));
  // Only the missing comment line is added, after the existing ensure line, and the whole file
  // comes out with CRLF endings.
  EXPECT_EQ(read_bytes(cfg()), "ensure x\r\n# Orbel Launcher : T\r\n");
}

TEST(ServerCfgText, RevertRemovesEachRecordedLineOnce) {
  const std::vector<std::string> lines = {"ensure x"};
  // Only the first "ensure x" goes. The second one trims to the same text but stays, because each
  // recorded line is removed once.
  EXPECT_EQ(orbel::cfg_text::without_lines("ensure x\nfoo\n  ensure x \r\n", lines), "foo\n  ensure x \r\n");
  // The blank lines around the removed block go with it.
  EXPECT_EQ(orbel::cfg_text::without_lines("a\n\n\n# c\nensure x\n\n", {"# c", "ensure x"}), "a\n");
  // Empty text comes back as a single line break.
  EXPECT_EQ(orbel::cfg_text::without_lines("", {"x"}), "\n");
}

TEST(ServerCfgText, UnicodeWhiteSpace) {
  // trim strips the ideographic and no-break spaces as well as the tab and the CR.
  EXPECT_EQ(orbel::cfg_text::trim("\u3000\u00a0 ensure x\t\r"), "ensure x");
  // words also splits on an em space, and # counts as a word of its own.
  EXPECT_EQ(orbel::cfg_text::words("ensure\u2003my_res  # note"),
            (std::vector<std::string_view>{"ensure", "my_res", "#", "note"}));
  // A no-break space between start and chat still starts chat, and an empty list of resources
  // gives no lines.
  EXPECT_TRUE(orbel::server_cfg_lines("start\u00a0chat", {"chat"}, "T").empty());
  EXPECT_TRUE(orbel::server_cfg_lines("", {}, "T").empty());
  // A bare "ensure" line names no resource, so a resource called ensure still gets its lines.
  EXPECT_EQ(orbel::server_cfg_lines("ensure", {"ensure"}, "T"),
            (std::vector<std::string>{"# Orbel Launcher : T", "ensure ensure"}));
}
