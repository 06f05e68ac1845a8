// Fortnite's content cache: finding the folder, reading the index, picture
// names and paths, and the running game.

#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cms_fixture.hpp"
#include "fake_game.hpp"
#include "orbel/creator/fortnite/cache.hpp"
#include "orbel/platform/known_folders.hpp"
#include "orbel/platform/processes.hpp"
#include "private_home.hpp"
#include "windows_machine.hpp"

namespace fs = std::filesystem;
using namespace orbel::fortnite;
using orbel::testing::CmsFolder;
using orbel::testing::PrivateHome;
using orbel::testing::WindowsMachine;

namespace {

// The default cache folder in the simulated machine's Windows form. A decoy cache goes here, where
// the LOCALAPPDATA lookup finds it, so tests can tell which folder was read.
constexpr const char* kCmsUnderLocal = R"(C:\Users\Player\AppData\Local\FortniteGame\Saved\PersistentDownloadDir\CMS)";

// Each test gets a private home and a simulated Windows machine rooted inside it. The constructor
// clears ORBLN_FORTNITE_CMS, so the default lookup applies until a test calls named_cache.
class FortniteCache : public ::testing::Test {
 protected:
  // Without this, a value inherited from the environment would take over from LOCALAPPDATA in
  // every test.
  FortniteCache() { pc.set_env("ORBLN_FORTNITE_CMS", std::nullopt); }

  // A cache folder named by ORBLN_FORTNITE_CMS.
  CmsFolder named_cache() {
    // The CmsFolder constructor creates Files/fortnite-game, so the returned folder is ready for
    // pictures and an index.
    const fs::path dir = home.root() / "cms";
    pc.set_env("ORBLN_FORTNITE_CMS", dir.string());
    return CmsFolder(dir);
  }

  // Members are initialized in declaration order, so home must come before pc: pc's root is built
  // from home.root().
  PrivateHome home{"orbel-fortnite"};
  WindowsMachine pc{home.root() / "windows"};
};

TEST_F(FortniteCache, FolderFromTheVariableUnchangedElseLocalAppData) {
  // LOCALAPPDATA of the Windows machine, joined component by component.
  EXPECT_EQ(fortnite_cms_dir(),
            pc.native(R"(C:\Users\Player\AppData\Local)") / "FortniteGame" / "Saved" / "PersistentDownloadDir" / "CMS");
  // The files folder is derived from the cms folder, so it follows whichever source chose that
  // folder.
  EXPECT_EQ(fortnite_cms_files_dir(), *fortnite_cms_dir() / "Files" / "fortnite-game");

  // The variable wins, as it stands (no Windows mapping), and LOCALAPPDATA is not consulted.
  CmsFolder cms = named_cache();
  EXPECT_EQ(fortnite_cms_dir(), cms.dir());
  cms.picture("a.png");
  cms.download("k", "a.png", "https://x/a.png");
  cms.write_index();
  // The decoy holds b.png, a different file from the named cache. If it were read, the
  // single-entry check below would fail.
  CmsFolder decoy(pc.native(kCmsUnderLocal));
  decoy.picture("b.png");
  decoy.download("k", "b.png", "https://x/b.png");
  decoy.write_index();
  // Exactly one entry proves that only the named cache's index was read.
  ASSERT_EQ(read_fortnite_download_cache().size(), 1u);
  EXPECT_EQ(read_fortnite_download_cache()[0].file, "a.png");

  // Empty: the empty path, nothing appended.
  pc.set_env("ORBLN_FORTNITE_CMS", "");
  // An empty value gives the empty path. It does not fall back to LOCALAPPDATA.
  EXPECT_EQ(fortnite_cms_dir(), fs::path());
  // Not UTF-8: as if unset.
  pc.set_env("ORBLN_FORTNITE_CMS", "/tmp/\xff");
  // An invalid value is ignored and the lookup falls back to LOCALAPPDATA, which is where the
  // decoy sits. Reading now yields b.png instead of a.png.
  EXPECT_EQ(fortnite_cms_dir(), decoy.dir());
  ASSERT_EQ(read_fortnite_download_cache().size(), 1u);
  EXPECT_EQ(read_fortnite_download_cache()[0].file, "b.png");
}

TEST_F(FortniteCache, WithoutLocalAppDataTheKnownFolderElseNothing) {
  // With LOCALAPPDATA unset, the folder comes from the platform's known-folder lookup instead.
  pc.set_env("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(fortnite_cms_dir(), *orbel::platform::known_folder(orbel::platform::KnownFolder::LocalAppData) /
                                    "FortniteGame" / "Saved" / "PersistentDownloadDir" / "CMS");
  // Once the known folder also fails, there is no folder at all. All three functions agree: no
  // path, no files path and an empty list.
  orbel::platform::fail_known_folder_for_tests(orbel::platform::KnownFolder::LocalAppData, true);
  EXPECT_EQ(fortnite_cms_dir(), std::nullopt);
  EXPECT_EQ(fortnite_cms_files_dir(), std::nullopt);
  EXPECT_TRUE(read_fortnite_download_cache().empty());
  // No folder is reported before the name is looked at.
  auto missing = cms_image_path("../bad name");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "not_found");
  EXPECT_EQ(missing.error().message, "Dossier des images de Fortnite introuvable.");
  // Turns the forced failure off again so later tests see the known folder.
  orbel::platform::fail_known_folder_for_tests(orbel::platform::KnownFolder::LocalAppData, false);
}

// One index text with the entries it must yield, in order. `what` labels a failure.
struct IndexCase {
  const char* what;
  std::string index;  // the file's text
  std::vector<CmsCacheEntry> entries;
};

TEST_F(FortniteCache, IndexEdgeCases) {
  CmsFolder cms = named_cache();
  // Entries are kept only when their file exists, so every name the cases expect to keep is
  // written to disk first.
  for (const char* name : {"a.png", "b.jpg", "c.webp", "dup.png", "x.png"}) cms.picture(name);
  // A directory with a picture's name, to show that only regular files count.
  fs::create_directories(cms.files() / "folder.png");
  cms.picture(".hidden.png");
  cms.picture("with space.png");
  cms.picture("caf\xC3\xA9.png");
  // 197 + ".png" is 201 bytes, one more than the 200 bytes check_image_name accepts.
  const std::string long_name = std::string(197, 'n') + ".png";  // 201 bytes
  cms.picture(long_name);

  const std::string bom = "\xEF\xBB\xBF";
  const std::string one = R"({"cache":{"k":{"filePath":"x.png","sourceUrl":"u","lastAccessTime":"t"}}})";
  const std::vector<CmsCacheEntry> x = {{"x.png", "u", "t"}};
  // filePath's last component after either separator is the name. A missing or non-string
  // sourceUrl becomes the key, and lastAccessTime defaults to empty. Results follow key byte
  // order: "B" (0x42) sorts before "a" (0x61), which sorts before "b".
  const IndexCase cases[] = {
      {"plain", one, x},
      {"one byte-order mark", bom + one, x},
      {"two byte-order marks", bom + bom + one, x},
      {"absolute path, drive letter, forward slashes",
       R"({"cache":{"k":{"filePath":"C:/Users/P/AppData/Local/FortniteGame/Saved/PersistentDownloadDir/CMS/Files/fortnite-game/a.png","sourceUrl":"u"}}})",
       {{"a.png", "u", ""}}},
      {"relative path with backslashes",
       R"({"cache":{"k":{"filePath":"Files\\fortnite-game\\b.jpg","sourceUrl":"u","lastAccessTime":"t"}}})",
       {{"b.jpg", "u", "t"}}},
      {"both separators, the last one counts",
       R"({"cache":{"k":{"filePath":"a/b\\c/c.webp"}}})",
       {{"c.webp", "k", ""}}},
      {"no sourceUrl: the key; no lastAccessTime: empty",
       R"({"cache":{"https://key/url":{"filePath":"x.png"}}})",
       {{"x.png", "https://key/url", ""}}},
      {"members of other types read as missing",
       R"({"cache":{"k":{"filePath":"x.png","sourceUrl":5,"lastAccessTime":null}}})",
       {{"x.png", "k", ""}}},
      {"names refused or absent",
       R"({"cache":{"1":{"filePath":"F/.hidden.png"},"2":{"filePath":"F/with space.png"},"3":{"filePath":"F/café.png"},)"
       R"("4":{"filePath":"F/)" +
           long_name +
           R"("},"5":{"filePath":"F/missing.png"},"6":{"filePath":"F/folder.png"},)"
           R"("7":{"filePath":"F/"},"8":{"filePath":7},"9":"x.png","10":{"filePath":"F/x.png"}}})",
       {{"x.png", "10", ""}}},
      {"keys in byte order; one file twice gives two entries",
       R"({"cache":{"b":{"filePath":"dup.png"},"B":{"filePath":"a.png"},"a":{"filePath":"dup.png"}}})",
       {{"a.png", "B", ""}, {"dup.png", "a", ""}, {"dup.png", "b", ""}}},
      {"a key given twice: the last wins",
       R"({"cache":{"k":{"filePath":"a.png"},"k":{"filePath":"b.jpg"}}})",
       {{"b.jpg", "k", ""}}},
      {"invalid UTF-8 is replaced, not fatal",
       "{\"cache\":{\"k\xff\":{\"filePath\":\"x.png\"}}}",
       {{"x.png", "k\xEF\xBF\xBD", ""}}},
      {"cache is an array", R"({"cache":[{"filePath":"x.png"}]})", {}},
      {"top level is an array", R"([{"cache":{"k":{"filePath":"x.png"}}}])", {}},
      {"no cache member", R"({"other":{}})", {}},
      {"not JSON", R"({"cache":{"k":)", {}},
      {"trailing text", one + "x", {}},
      {"empty file", "", {}},
  };
  // write_raw replaces the whole index, so no case inherits entries from the one before.
  for (const auto& c : cases) {
    cms.write_raw(c.index);
    EXPECT_EQ(read_fortnite_download_cache(), c.entries) << c.what;
  }
  // A missing index yields an empty list, not a failure.
  fs::remove(cms.index());
  EXPECT_TRUE(read_fortnite_download_cache().empty());
}

// The index is read without building the document; the documents it takes
// must be exactly those the JSON library takes, and the texts it keeps must
// decode the same.
TEST_F(FortniteCache, TheIndexTakesExactlyTheDocumentsTheJsonLibraryTakes) {
  CmsFolder cms = named_cache();
  cms.picture("x.png");
  // Each value is placed both inside an entry and at top level. Any value the library refuses,
  // wherever it sits, must empty the whole result.
  const std::string values[] = {
      "0",
      "-0",
      "12",
      "-12",
      "1.5",
      "1e5",
      "1E+5",
      "1e-5",
      "-0.0e0",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775809",
      "1e308",
      "1e309",
      "-1e400",
      "1e-400",
      std::string(400, '9'),
      "01",
      "1.",
      ".5",
      "-",
      "+1",
      "1e",
      "1e+",
      "0x10",
      "1-2",
      "--1",
      "Infinity",
      "NaN",
      "true",
      "false",
      "null",
      "tru",
      "nul",
      "True",
      "\"\"",
      R"("\"\\\/\b\f\n\r\t")",
      R"("\u00e9\u20AC")",
      R"("\ud83d\ude00")",
      R"("\ud83d")",
      R"("\ude00")",
      R"("\ud83dx")",
      R"("\ud83d\u0041")",
      R"("\u12")",
      R"("\x")",
      "\"a\tb\"",
      "\"a\x01\"",
      R"("\u0000")",
      "\"unterminated",
      "[]",
      "{}",
      "[1,]",
      "[,1]",
      "{\"a\":1,}",
      "{\"a\"}",
      "{\"a\" 1}",
      "{1:2}",
      "[1 2]",
      "[[[[]]]]",
      "{\"a\":{\"b\":[null]}}",
      " [ 1 , 2 ] ",
      "'single'",
      "\xC3\xA9",
  };
  for (const auto& v : values) {
    const std::string doc = R"({"cache":{"k":{"filePath":"x.png","sourceUrl":"u","meta":)" + v + R"(}},"other":)" + v +
                            "}";
    // nlohmann::json::accept is the reference parser, so each verdict is compared to it rather
    // than to a hand-written expectation.
    const bool taken = nlohmann::json::accept(doc);
    cms.write_raw(doc);
    EXPECT_EQ(read_fortnite_download_cache().size(), taken ? 1u : 0u) << v;
    // As the kept text, where it is a string.
    const std::string as_url = R"({"cache":{"k":{"filePath":"x.png","sourceUrl":)" + v + "}}}";
    cms.write_raw(as_url);
    const auto entries = read_fortnite_download_cache();
    if (!nlohmann::json::accept(as_url)) {
      EXPECT_TRUE(entries.empty()) << v;
    } else {
      ASSERT_EQ(entries.size(), 1u) << v;
      const auto url = nlohmann::json::parse(as_url)["cache"]["k"]["sourceUrl"];
      EXPECT_EQ(entries[0].url, url.is_string() ? url.get<std::string>() : "k") << v;
    }
  }
  // Nesting up to the bound is read, one level more is refused; text after
  // the document or a second document is refused.
  const auto nested = [](std::size_t levels) {
    return R"({"cache":{"k":{"filePath":"x.png","meta":)" + std::string(levels, '[') + std::string(levels, ']') + "}}}";
  };
  // Trailing whitespace is allowed. A second document or a trailing NUL byte after the first
  // empties the result.
  const std::pair<std::string, std::size_t> more[] = {{nested(125), 1},
                                                      {nested(126), 0},
                                                      {nested(1) + " \n\t\r", 1},
                                                      {nested(1) + " {}", 0},
                                                      {nested(1) + std::string(1, '\0'), 0}};
  for (const auto& [doc, count] : more) {
    cms.write_raw(doc);
    // Only the document's tail is printed, since the nested ones are long.
    EXPECT_EQ(read_fortnite_download_cache().size(), count) << doc.substr(doc.size() - 8);
  }
}

TEST(FortniteNames, CheckImageName) {
  // Dots are refused only at the start, so "a..b" and "x." pass. Accepted names come back
  // unchanged.
  const std::string ok[] = {"a", "ABC-123_x.y.PNG", std::string(200, 'z'), "a..b", "-", "x."};
  for (const auto& name : ok) {
    auto r = check_image_name(name);
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(*r, name);
  }
  // Refused names: empty, leading dot, over 200 bytes, either separator, a drive colon, percent,
  // space, non-ASCII, NUL and newline.
  const std::string bad[] = {"",      ".a",  "..",          std::string(201, 'z'),  "a/b", "a\\b", "C:x",
                             "a%20b", "a b", "caf\xC3\xA9", std::string("a\0b", 3), "a\n"};
  for (const auto& name : bad) {
    auto r = check_image_name(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().code, "bad_request");
    EXPECT_EQ(r.error().message, "Nom d'image invalide.");
  }
}

// The name is checked before the file. A bad name is bad_request even when a file of that name
// might exist.
TEST_F(FortniteCache, ImagePathsAreCheckedInOrder) {
  CmsFolder cms = named_cache();
  cms.picture("there.png");
  fs::create_directories(cms.files() / "dir.png");
  // A link to a regular file is followed and accepted. A directory or a dangling link gives the
  // same not_found as an absent file.
  fs::create_symlink(cms.files() / "there.png", cms.files() / "link.png");
  fs::create_symlink(cms.files() / "gone.png", cms.files() / "dangling.png");
  struct Case {
    const char* name;
    const char* code;  // "" when the path is answered
    const char* message;
  };
  const char* absent = "Cette image n'est plus dans le cache de Fortnite (lance le jeu pour le remplir).";
  const Case cases[] = {
      {"there.png", "", ""},
      {"link.png", "", ""},
      {"absent.png", "not_found", absent},
      {"dir.png", "not_found", absent},
      {"dangling.png", "not_found", absent},
      {"../there.png", "bad_request", "Nom d'image invalide."},
      {".there.png", "bad_request", "Nom d'image invalide."},
  };
  for (const auto& c : cases) {
    auto r = cms_image_path(c.name);
    if (*c.code == '\0') {
      ASSERT_TRUE(r) << c.name;
      // The answer is the files folder joined with the name, not the link's target, so link.png
      // yields files/link.png.
      EXPECT_EQ(*r, cms.files() / c.name);
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().code, c.code) << c.name;
      EXPECT_EQ(r.error().message, c.message) << c.name;
    }
  }
}

TEST_F(FortniteCache, FindCacheEntryTakesTheFirstExactMatch) {
  CmsFolder cms = named_cache();
  cms.picture("a.png");
  cms.picture("A.PNG");
  // Keys are read in byte order "0", "1", "2". "0" names A.PNG, which differs only in case and so
  // does not match, which makes "1" the first exact match even though "2" was added first.
  cms.download("2", "a.png", "https://second");
  cms.download("1", "a.png", "https://first");
  cms.download("0", "A.PNG", "https://upper");
  cms.write_index();
  auto found = find_cache_entry("a.png");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->url, "https://first");
  auto none = find_cache_entry("b.png");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, "not_found");
  EXPECT_EQ(none.error().message, "Image introuvable dans le cache de Fortnite.");
}

// The system's process list, narrowed to the programs this test started, so
// that other programs on the machine (another run of this test) do not count.
class OwnProcesses final : public orbel::platform::Processes {
 public:
  // Holds a reference to the wrapped list, which must outlive this object.
  explicit OwnProcesses(orbel::platform::Processes& system) : system_(system) {}
  std::expected<std::unique_ptr<orbel::platform::Child>, orbel::platform::ProcessError> start(
      const orbel::platform::SpawnOptions& o) override {
    auto child = system_.start(o);
    // A pid is recorded only when the start succeeded.
    if (child) pids_.insert((*child)->pid());
    return child;
  }
  // Programs started this way are not recorded, so list never shows them.
  std::expected<int, orbel::platform::ProcessError> start_released(const orbel::platform::SpawnOptions& o) override {
    return system_.start_released(o);
  }
  // Keeps only processes whose pid this object started.
  std::vector<orbel::platform::ProcessInfo> list() override {
    std::vector<orbel::platform::ProcessInfo> out;
    for (auto& p : system_.list()) {
      if (pids_.contains(p.pid)) out.push_back(std::move(p));
    }
    return out;
  }
  std::expected<int, orbel::platform::ProcessError> start_command_line(std::string_view line,
                                                                       const std::optional<fs::path>& dir) override {
    return system_.start_command_line(line, dir);
  }

 private:
  orbel::platform::Processes& system_;
  std::set<int> pids_;
};

TEST_F(FortniteCache, RunningGameIsToldByItsExecutableName) {
  // Installed as the process list, so fortnite_running sees only this test's children.
  auto own = std::make_shared<OwnProcesses>(orbel::platform::processes());
  orbel::platform::set_processes(own);
  pc.set_env("ORBLN_FAKE_GAME_SECONDS", "30");
  // The match is case-insensitive but covers the whole executable name, so a ".bak" suffix or a
  // plain "Fortnite.exe" does not count.
  const std::pair<const char*, bool> cases[] = {
      {"FortniteClient-Win64-Shipping_EAC.exe", true},
      {"FORTNITELAUNCHER.EXE", true},
      {"FortniteLauncher.exe.bak", false},
      {"Fortnite.exe", false},
  };
  EXPECT_FALSE(fortnite_running());
  for (const auto& [name, running] : cases) {
    const fs::path exe = home.root() / "game" / name;
    orbel::test::install_fake_game(exe);
    // Each case installs the fake game under its own name, so the name is the only thing that
    // changes.
    auto child = own->start({.program = exe, .args = {}, .working_dir = std::nullopt});
    ASSERT_TRUE(child) << name;
    EXPECT_EQ(fortnite_running(), running) << name;
    ::kill((*child)->pid(), SIGTERM);
    (*child)->wait();
    // After SIGTERM and wait the child has been reaped, so it is gone from the list before the
    // next case.
    EXPECT_FALSE(fortnite_running()) << name << " has ended";
  }
}

}  // namespace
