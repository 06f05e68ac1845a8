// Staged trees for every target and mode, each with the copy plan it must
// give (or the refusal).

#include <gtest/gtest.h>

#include "orbel/install/layout.hpp"
#include "stage.hpp"

namespace {

// One table row: the inputs given to plan_layout, then either an expected refusal (error
// non-empty) or an expected plan with its side results; expectations left unset mean empty.
struct Case {
  const char* name;
  std::vector<std::string> tree;
  std::string target = "choose";  // the project's install target
  std::string mode = "files";
  // When false, a .asi or .dll, and for minecraft_mods also a .jar, turns the plan into
  // needs_code_confirm.
  bool allow_code = false;
  // Also the staging folder name, and the name a pack or resource falls back to when its folder or
  // title sanitises to nothing.
  std::string code = "proj";
  // Names a resource found at the work folder itself; if the title sanitises to nothing, the code
  // is used.
  std::string title = "Title";
  // Copied into the record before planning; it is resolved in game mode, where an empty value is
  // never found.
  std::string game_exe;
  // Plans with no target folder: files mode then refuses with internal, while oiv mode needs none.
  bool no_target = false;
  // Expected: a refusal ...
  std::string error;
  // Compared only when non-empty, so a row may check the refusal code alone.
  std::string message;
  // Paths relative to the content root left after wrappers are stripped, compared with the files
  // detail; an empty list skips the check.
  std::vector<std::string> error_files;
  // ... or a plan: "source => destination", below the work and game folders.
  std::vector<std::string> plan;
  // The folder files are placed below, relative to the game folder, where . is the game folder
  // itself; left unchecked in oiv mode.
  std::string base = ".";
  std::vector<std::string> resources;
  // Steps dropped because an earlier step already has their destination, compared
  // case-insensitively, as X.RPF against x.rpf shows; same render form as the plan.
  std::vector<std::string> duplicates;
  // Pack folder names that plan_layout writes into the record.
  std::vector<std::string> dlc_items;
  // Expected rec.has_code after planning: game mode sets it for a .dll even without allow_code,
  // while .exe files alone leave it false.
  bool has_code = false;
  // Expected rec.game_exe after a game mode plan: the path in the work tree that matched, with its
  // staged case.
  std::string game_exe_after;
  // Expected packages relative to the work folder, sorted by path; junk folders such as __MACOSX
  // are skipped.
  std::vector<std::string> oiv;
};

const Case kCases[] = {
    // Wrapper folders, documents and junk.
    {.name = "wrapper stripped, readme dropped, code to confirm",
     .tree = {"Project/README.txt", "Project/mod/file.asi"},
     .error = "needs_code_confirm",
     .message = "Ce mod contient du code exécutable par le jeu (.asi / .dll).",
     .error_files = {"mod/file.asi"}},
    {.name = "code allowed",
     .tree = {"Project/README.txt", "Project/mod/file.asi"},
     .allow_code = true,
     .plan = {"Project/mod/file.asi => mod/file.asi"},
     .has_code = true},
    {.name = "junk folder beside the wrapper does not count",
     .tree = {"__MACOSX/Mod/._a.txt", "Mod/a.txt", "Mod/b/c.dat"},
     .plan = {"Mod/a.txt => a.txt", "Mod/b/c.dat => b/c.dat"}},
    {.name = "at most three wrappers",
     .tree = {"a/b/c/d/x.dll"},
     .allow_code = true,
     .plan = {"a/b/c/d/x.dll => d/x.dll"},
     .has_code = true},
    {.name = "a lone game folder stays", .tree = {"Mods/x.dat"}, .plan = {"Mods/x.dat => Mods/x.dat"}},
    {.name = "documents only at the top, shortcuts everywhere, junk files",
     .tree = {"Installation.TXT", "readme_fr.md", "licences.html", "readme", "docs/readme.txt", ".md", "link.url",
              "sub/site.URL", "sub/Thumbs.db", "sub/.DS_Store", "changes.log", "install.xml"},
     .plan = {".md => .md", "changes.log => changes.log", "docs/readme.txt => docs/readme.txt",
              "install.xml => install.xml", "readme => readme"}},
    {.name = "nothing left is an empty archive",
     .tree = {"README.txt", "shortcut.url", "__MACOSX/x.dat", "empty/"},
     .error = "empty_archive",
     .message = "L'archive est vide."},
    {.name = "an empty work folder", .tree = {}, .error = "empty_archive"},

    // Refused programs and game code.
    {.name = "programs refused, in walk order; .js is not .js_",
     .tree = {"setup.exe", "a/run.BAT", "tool.js", "x.js_", "y.dll", "lib.jar"},
     .allow_code = true,
     .error = "blocked_files",
     .message = "Cette archive contient des programmes Windows (.exe, .bat…) : par sécurité, Orbel Launcher ne les "
                "installe pas. Signale le projet si c'est anormal.",
     .error_files = {"a/run.BAT", "lib.jar", "setup.exe", "x.js_"}},
    {.name = "a name that is only an extension has none",
     .tree = {".exe", "a.EXE."},
     .plan = {".exe => .exe", "a.EXE. => a.EXE."}},
    {.name = "minecraft mods ask before placing a jar",
     .tree = {"mods/sodium.jar", "mods/lib.DLL"},
     .target = "minecraft_mods",
     .error = "needs_code_confirm",
     .error_files = {"mods/lib.DLL", "mods/sodium.jar"}},
    {.name = "minecraft mods with code allowed",
     .tree = {"mods/sodium.jar"},
     .target = "minecraft_mods",
     .allow_code = true,
     .plan = {"mods/sodium.jar => mods/sodium.jar"},
     .has_code = true},
    {.name = "minecraft still refuses programs",
     .tree = {"mods/sodium.jar", "mods/fix.exe"},
     .target = "minecraft_mods",
     .allow_code = true,
     .error = "blocked_files",
     .error_files = {"mods/fix.exe"}},
    {.name = "without a target folder",
     .tree = {"a.dat"},
     .no_target = true,
     .error = "internal",
     .message = "Dossier cible manquant."},

    // Server resources.
    {.name = "the root is the resource, named after its folder",
     .tree = {"My Resource (fr)/fxmanifest.lua", "My Resource (fr)/README.txt", "My Resource (fr)/c/main.lua"},
     .target = "fivem_resources",
     .plan = {"My Resource (fr)/README.txt => resources/[orbel]/my_resource__fr/README.txt",
              "My Resource (fr)/c/main.lua => resources/[orbel]/my_resource__fr/c/main.lua",
              "My Resource (fr)/fxmanifest.lua => resources/[orbel]/my_resource__fr/fxmanifest.lua"},
     .base = "resources/[orbel]",
     .resources = {"my_resource__fr"}},
    {.name = "the work folder is the resource, named after the title",
     .tree = {"__resource.lua", "s.lua"},
     .target = "redm_resources",
     .title = "Été Map",
     .plan = {"__resource.lua => resources/[orbel]/t__map/__resource.lua", "s.lua => resources/[orbel]/t__map/s.lua"},
     .base = "resources/[orbel]",
     .resources = {"t__map"}},
    {.name = "a title that sanitises to nothing gives the code's name",
     .tree = {"fxmanifest.lua"},
     .target = "fivem_resources",
     .code = "Cars_Pack",
     .title = "日本",
     .plan = {"fxmanifest.lua => resources/[orbel]/cars_pack/fxmanifest.lua"},
     .base = "resources/[orbel]",
     .resources = {"cars_pack"}},
    {.name = "resources one to four levels down, in name order, junk skipped",
     .tree = {"pack/[cars]/car1/fxmanifest.lua", "pack/[cars]/car1/stream/a.ytd", "pack/b/FXManifest.lua",
              "pack/deep/1/2/r4/fxmanifest.lua", "pack/deep/1/2/3/r5/fxmanifest.lua", "pack/__MACOSX/j/fxmanifest.lua",
              "pack/notes.md"},
     .target = "fivem_resources",
     .plan = {"pack/[cars]/car1/fxmanifest.lua => resources/[orbel]/car1/fxmanifest.lua",
              "pack/[cars]/car1/stream/a.ytd => resources/[orbel]/car1/stream/a.ytd",
              "pack/b/FXManifest.lua => resources/[orbel]/b/FXManifest.lua",
              "pack/deep/1/2/r4/fxmanifest.lua => resources/[orbel]/r4/fxmanifest.lua"},
     .base = "resources/[orbel]",
     .resources = {"car1", "b", "r4"}},
    {.name = "a resource folder that sanitises to nothing is named after the code",
     .tree = {"p/___/fxmanifest.lua", "p/ok/fxmanifest.lua"},
     .target = "fivem_resources",
     .code = "my-code",
     .plan = {"p/___/fxmanifest.lua => resources/[orbel]/my-code/fxmanifest.lua",
              "p/ok/fxmanifest.lua => resources/[orbel]/ok/fxmanifest.lua"},
     .base = "resources/[orbel]",
     .resources = {"my-code", "ok"}},
    {.name = "resources whose names collide: the first stays whole",
     .tree = {"p/My Res/fxmanifest.lua", "p/my.res/fxmanifest.lua", "p/my.res/extra.lua"},
     .target = "fivem_resources",
     .plan = {"p/My Res/fxmanifest.lua => resources/[orbel]/my_res/fxmanifest.lua"},
     .base = "resources/[orbel]",
     .resources = {"my_res"},
     .duplicates = {"p/my.res/extra.lua => resources/[orbel]/my_res/extra.lua",
                    "p/my.res/fxmanifest.lua => resources/[orbel]/my_res/fxmanifest.lua"}},
    {.name = "no resource",
     .tree = {"p/client.lua", "p/x/y/z/w/v/fxmanifest.lua"},
     .target = "fivem_resources",
     .error = "no_resource",
     .message = "Aucune ressource FiveM/RedM trouvée dans l'archive (fichier fxmanifest.lua manquant)."},
    {.name = "server resources win over the dlcpack mode",
     .tree = {"fxmanifest.lua", "dlc.rpf"},
     .target = "fivem_resources",
     .mode = "dlcpack",
     .title = "R",
     .plan = {"dlc.rpf => resources/[orbel]/r/dlc.rpf", "fxmanifest.lua => resources/[orbel]/r/fxmanifest.lua"},
     .base = "resources/[orbel]",
     .resources = {"r"}},

    // DLC packs.
    {.name = "dlc.rpf at the top: one pack named after the code",
     .tree = {"dlc.rpf"},
     .target = "gtav_mods",
     .mode = "dlcpack",
     .code = "My-Pack_1",
     .plan = {"dlc.rpf => mods/update/x64/dlcpacks/my-pack_1/dlc.rpf"},
     .base = "mods/update/x64/dlcpacks",
     .dlc_items = {"my-pack_1"}},
    {.name = "nested packs down to five levels; a pack ends the search; nameless packs skipped",
     .tree = {"Packs/Cool Car/DLC.RPF", "Packs/Cool Car/x/extra.rpf", "Packs/other/sub/dlc.rpf",
              "Packs/other/sub/x/dlc.rpf", "Packs/日本/dlc.rpf", "Packs/q/r/s/t/dlc.rpf", "Packs/a/b/c/d/e/dlc.rpf"},
     .target = "gtav_mods",
     .mode = "dlcpack",
     .plan = {"Packs/Cool Car/DLC.RPF => mods/update/x64/dlcpacks/coolcar/DLC.RPF",
              "Packs/Cool Car/x/extra.rpf => mods/update/x64/dlcpacks/coolcar/x/extra.rpf",
              "Packs/other/sub/dlc.rpf => mods/update/x64/dlcpacks/sub/dlc.rpf",
              "Packs/other/sub/x/dlc.rpf => mods/update/x64/dlcpacks/sub/x/dlc.rpf",
              "Packs/q/r/s/t/dlc.rpf => mods/update/x64/dlcpacks/t/dlc.rpf"},
     .base = "mods/update/x64/dlcpacks",
     .dlc_items = {"coolcar", "sub", "t"}},
    {.name = "packs whose names collide: the first stays whole",
     .tree = {"p/Car 1/dlc.rpf", "p/car1/dlc.rpf", "p/car1/more.rpf"},
     .target = "gtav_mods",
     .mode = "dlcpack",
     .plan = {"p/Car 1/dlc.rpf => mods/update/x64/dlcpacks/car1/dlc.rpf"},
     .base = "mods/update/x64/dlcpacks",
     .duplicates = {"p/car1/dlc.rpf => mods/update/x64/dlcpacks/car1/dlc.rpf",
                    "p/car1/more.rpf => mods/update/x64/dlcpacks/car1/more.rpf"},
     .dlc_items = {"car1"}},
    {.name = "no pack",
     .tree = {"p/dlc.rpf.bak", "p/x.rpf"},
     .target = "gtav_mods",
     .mode = "dlcpack",
     .error = "fallback_download",
     .message = "no_dlcpack"},

    // FiveM client mods.
    {.name = "client mods flattened; the first of one name stays",
     .tree = {"mods/a/x.rpf", "mods/b/x.rpf", "mods/b/X.RPF", "mods/c/y.RPF", "mods/readme.txt"},
     .target = "fivem_client_mods",
     .plan = {"mods/a/x.rpf => x.rpf", "mods/c/y.RPF => y.RPF"},
     .duplicates = {"mods/b/X.RPF => X.RPF", "mods/b/x.rpf => x.rpf"}},
    {.name = "client mods without an rpf",
     .tree = {"mods/a/x.txt"},
     .target = "fivem_client_mods",
     .error = "fallback_download",
     .message = "no_rpf"},

    // A game.
    {.name = "a game keeps its programs, documents and wrapper",
     .tree = {"Game/bin/Game.exe", "Game/bin/steam_api.dll", "Game/README.txt", "Game/x.url"},
     .mode = "game",
     .game_exe = "./bin/game.EXE",
     .plan = {"Game/README.txt => Game/README.txt", "Game/bin/Game.exe => Game/bin/Game.exe",
              "Game/bin/steam_api.dll => Game/bin/steam_api.dll", "Game/x.url => Game/x.url"},
     .has_code = true,
     .game_exe_after = "Game/bin/Game.exe"},
    {.name = "the executable's exact path wins over a suffix match",
     .tree = {"a/game.exe", "b/a/game.exe"},
     .mode = "game",
     .game_exe = "/A/GAME.EXE",
     .plan = {"a/game.exe => a/game.exe", "b/a/game.exe => b/a/game.exe"},
     .game_exe_after = "a/game.exe"},
    {.name = "an ambiguous executable is missing",
     .tree = {"a/game.exe", "b/game.exe"},
     .mode = "game",
     .game_exe = "game.exe",
     .error = "game_exe_missing",
     .message = "L'exécutable du jeu (game.exe) est introuvable dans l'archive."},
    {.name = "an empty executable is missing",
     .tree = {"game.exe"},
     .mode = "game",
     .error = "game_exe_missing",
     .message = "L'exécutable du jeu () est introuvable dans l'archive."},

    // OIV packages.
    {.name = "oiv packages from the whole work folder, no target needed",
     .tree = {"pkg/b.OIV", "pkg/a.oiv", "pkg/readme.txt", "__MACOSX/c.oiv"},
     .mode = "oiv",
     .no_target = true,
     .oiv = {"pkg/a.oiv", "pkg/b.OIV"}},
    {.name = "oiv archive without a package",
     .tree = {"pkg/a.rpf"},
     .mode = "oiv",
     .no_target = true,
     .error = "fallback_download",
     .message = "no_oiv"},
    {.name = "oiv archives are screened too",
     .tree = {"a.oiv", "OpenIV.exe"},
     .mode = "oiv",
     .no_target = true,
     .error = "blocked_files",
     .error_files = {"OpenIV.exe"}},

    // Plain files into a game's sub-folder.
    {.name = "plain files keep their paths",
     .tree = {"Mod/lml/cars/install.xml", "Mod/lml/cars/a.ytd"},
     .target = "rdr2_lml",
     .plan = {"Mod/lml/cars/a.ytd => lml/cars/a.ytd", "Mod/lml/cars/install.xml => lml/cars/install.xml"}},
    {.name = "names that differ only in case land on one file",
     .tree = {"x/A.dat", "x/a.dat", "x/b.dat"},
     .plan = {"x/A.dat => A.dat", "x/b.dat => b.dat"},
     .duplicates = {"x/a.dat => a.dat"}},
};

// Renders steps as source => destination, the source relative to the work folder and the
// destination relative to the game folder, purely lexically, so nothing on disk is read.
std::vector<std::string> render(const orbel::CopyPlan& plan, const fs::path& work, const fs::path& game) {
  std::vector<std::string> out;
  for (const auto& step : plan)
    out.push_back(step.source.lexically_relative(work).string() + " => " +
                  step.destination.lexically_relative(game).string());
  return out;
}

class Plans : public Stage {};

TEST_F(Plans, EveryTargetAndMode) {
  // Each row stages its own tree under its code, plans, checks, then removes that tree before the
  // next row.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path work = stage(c.code, c.tree);
    auto rec = record(c.code, c.title, c.target, c.mode);
    rec.game_exe = c.game_exe;
    // Rows with no_target pass an empty optional instead of the game folder.
    const auto target = c.no_target ? std::nullopt : std::optional<fs::path>(game);
    // rec is changed by the call: dlc_items, has_code and game_exe are checked on it afterwards.
    auto layout = orbel::plan_layout(rec, work, c.mode, c.allow_code, target);
    if (!c.error.empty()) {
      // The streamed count reads layout->plan only when the assertion fails, that is when a plan
      // exists.
      ASSERT_FALSE(layout) << "planned " << render(layout->plan, work, game).size() << " files";
      EXPECT_EQ(layout.error().code, c.error);
      if (!c.message.empty()) {
        EXPECT_EQ(layout.error().message, c.message);
      }
      if (!c.error_files.empty()) {
        ASSERT_TRUE(layout.error().details);
        EXPECT_EQ(*layout.error().details, (Json{{"files", c.error_files}}));
      }
    } else {
      // On failure, the refusal's code and message are printed to explain why no plan was made.
      ASSERT_TRUE(layout) << layout.error().code << " " << layout.error().message;
      EXPECT_EQ(render(layout->plan, work, game), c.plan);
      EXPECT_EQ(render(layout->duplicates, work, game), c.duplicates);
      // An oiv plan has no placement folder, so its base is left unchecked.
      if (c.mode != "oiv") {
        EXPECT_EQ(layout->base.lexically_relative(game).string(), c.base);
      }
      EXPECT_EQ(layout->resources, c.resources);
      EXPECT_EQ(rec.dlc_items, c.dlc_items);
      EXPECT_EQ(rec.has_code, c.has_code);
      // Game mode rewrites game_exe to the matched path; in any other mode the record must keep
      // the value it was given.
      EXPECT_EQ(rec.game_exe, c.mode == "game" ? c.game_exe_after : c.game_exe);
      std::vector<std::string> oiv;
      // Packages are reported as full paths, so they are made relative to the work folder for
      // comparison.
      for (const auto& p : layout->oiv_packages) oiv.push_back(p.lexically_relative(work).string());
      EXPECT_EQ(oiv, c.oiv);
    }
    fs::remove_all(work);
  }
}

TEST_F(Plans, LinksAreNeverFollowed) {
  // Files outside the work folder that the links point at; none of them may reach the plan.
  write_bytes(app.root() / "outside" / "secret.txt", "secret");
  write_bytes(app.root() / "outside" / "dir" / "x.dat", "x");
  // The lone entry beside a link is not a wrapper either: the link counts.
  const fs::path work = stage("links", {"real.txt", "file.dat -> " + (app.root() / "outside/secret.txt").string(),
                                        "dir -> " + (app.root() / "outside/dir").string()});
  auto rec = record("links", "Links");
  auto layout = orbel::plan_layout(rec, work, "files", false, game);
  ASSERT_TRUE(layout);
  // Neither the linked file nor the linked folder's content is planned.
  EXPECT_EQ(render(layout->plan, work, game), std::vector<std::string>{"real.txt => real.txt"});

  // A linked folder is never taken for a wrapper, a resource or a pack.
  const fs::path work2 = stage("links2", {"only -> " + (app.root() / "outside").string()});
  // The only entry is a link to a folder, so the work folder itself stays the content root.
  EXPECT_EQ(orbel::layout::find_content_root(work2), work2);
  // With the link ignored, nothing remains to place.
  EXPECT_EQ(orbel::plan_layout(rec, work2, "files", false, game).error().code, "empty_archive");
  // A pack now exists behind the dir link, yet the search finds none, so it does not descend
  // through links.
  write_bytes(app.root() / "outside" / "dir" / "dlc.rpf", "d");
  EXPECT_TRUE(orbel::layout::find_dlc_packs(work).empty());
}

TEST_F(Plans, ExistingGameFoldersAreUsedWhateverTheirCase) {
  // The folder chain exists with capitals; the plan reuses it and adds only the missing dlcpacks
  // and pack folders.
  fs::create_directories(game / "Mods" / "Update" / "x64");
  const fs::path work = stage("casey", {"car/dlc.rpf"});
  auto rec = record("casey", "Casey", "gtav_mods", "dlcpack");
  auto layout = orbel::plan_layout(rec, work, "dlcpack", false, game);
  ASSERT_TRUE(layout);
  EXPECT_EQ(render(layout->plan, work, game),
            std::vector<std::string>{"car/dlc.rpf => Mods/Update/x64/dlcpacks/car/dlc.rpf"});
}

TEST(LayoutHelpers, SanitizeResourceName) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"My Resource (fr)", "my_resource__fr"},
               {"---", "---"},
               {"Été", "t"},
               {"__a_b__", "a_b"},
               {"", ""},
               {"日本", ""},
               {"ABC-09", "abc-09"},
               {"a\xff"
                "b",
                "a_b"},
               {"x.y", "x_y"}};
  // Traced from the cases: it lower-cases, keeps a-z, 0-9, - and _, turns each other character
  // into _, then trims leading and trailing _. My Resource (fr) gives my_resource__fr_, then
  // my_resource__fr; Été gives _t_, then t; one invalid byte gives one _; 日本 gives __ and so
  // nothing.
  for (const auto& c : cases) EXPECT_EQ(orbel::layout::sanitize_resource_name(c.in), c.out) << c.in;
}

TEST(LayoutHelpers, Extensions) {
  using orbel::layout::extension_of;
  // The text after the last dot of the final component, with its case kept.
  EXPECT_EQ(extension_of("a/b.tar.GZ"), "GZ");
  // A leading dot alone is no extension: .md counts as a plain name.
  EXPECT_EQ(extension_of(".md"), std::nullopt);
  EXPECT_EQ(extension_of("readme"), std::nullopt);
  // A trailing dot gives an empty extension, not none.
  EXPECT_EQ(extension_of("x."), "");
  // A dot in a parent folder does not count.
  EXPECT_EQ(extension_of("dir.d/file"), std::nullopt);
  EXPECT_TRUE(orbel::layout::has_extension_in("MOD.ASI", {"asi", "dll"}));
  // The comparison lower-cases the extension, non-ASCII letters included.
  EXPECT_TRUE(orbel::layout::has_extension_in("ÉTÉ.ÉXÉ", {"éxé"}));  // Unicode lower case
  // Only the last extension is compared.
  EXPECT_FALSE(orbel::layout::has_extension_in("mod.asi.txt", {"asi"}));
  EXPECT_TRUE(orbel::layout::is_junk_name("__MACOSX"));
  EXPECT_TRUE(orbel::layout::is_junk_name("Desktop.INI"));
  // Desktop.INI is junk whatever its case, yet macosx is not: the whole name must match,
  // underscores included.
  EXPECT_FALSE(orbel::layout::is_junk_name("macosx"));
}

}  // namespace
