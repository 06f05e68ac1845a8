// apps_list through the real dispatcher on small Windows machines: which
// Uninstall entries become programs, which executable each gets, names,
// order, and the store-game folders that hide programs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps_machine.hpp"

namespace {

using orbel::Json;
using orbel::platform::RegValue;
using orbel::testing::app_id_of;
using orbel::testing::AppsMachine;
using orbel::testing::dword;
using orbel::testing::Root;
using orbel::testing::sz;

// One Uninstall registry key: the root it sits under, its key name and its values in write order.
struct Entry {
  Root root;
  std::string key;
  std::vector<std::pair<std::string, RegValue>> values;
};

struct Listed {
  std::string name;
  std::string exe;
};

// exes become fake programs that can run, and files are plain files. expected lists the programs
// in the order the answer must give them.
struct ListCase {
  std::string what;
  std::vector<Entry> entries;
  std::vector<std::string> exes;   // fake-game copies
  std::vector<std::string> files;  // other files
  std::vector<Listed> expected;    // in list order
};

Entry program(Root root, std::string key, std::vector<std::pair<std::string, RegValue>> values) {
  return {root, std::move(key), std::move(values)};
}

// {name, id} of each listed program, to compare with the expected exe's id.
std::vector<std::pair<std::string, std::string>> names_and_ids(const Json& answer) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& app : answer["apps"]) out.emplace_back(app["name"], app["id"]);
  return out;
}

// Comparing ids rather than paths checks which executable was chosen, since an id is derived from
// its exe path.
std::vector<std::pair<std::string, std::string>> expected_of(const std::vector<Listed>& listed) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& l : listed) out.emplace_back(l.name, app_id_of(l.exe));
  return out;
}

const std::string kTool = R"(C:\Apps\Tool\tool.exe)";

TEST(AppsList, EntriesBecomeProgramsAsAPlayerWouldExpect) {
  // The DisplayIcon index may be ",0", or negative with blanks around the comma. A non-numeric
  // index sends the search to InstallLocation, while an index beyond 32 bits drops the entry.
  // Icons that are an uninstaller, a setup or an .ico also trigger the folder search, which
  // prefers an exe matching the name's first word and drops folders holding only Launcher.exe.
  const std::vector<ListCase> cases = {
      {"icon with ,0",
       {program(Root::User, "Tool",
                {{"DisplayName", sz("Tool")}, {"DisplayIcon", sz(R"("C:\Apps\Tool\tool.exe",0)")}})},
       {kTool},
       {},
       {{"Tool", kTool}}},
      {"icon with a negative index and blanks around the comma",
       {program(Root::User, "Tool",
                {{"DisplayName", sz("Tool")}, {"DisplayIcon", sz(R"( "C:\Apps\Tool\tool.exe" , -101 )")}})},
       {kTool},
       {},
       {{"Tool", kTool}}},
      {"icon with ,abc: the install folder is searched",
       {program(Root::User, "Tool",
                {{"DisplayName", sz("Tool")},
                 {"DisplayIcon", sz(R"(C:\Apps\Tool\tool.exe,abc)")},
                 {"InstallLocation", sz(R"(C:\Apps\ToolHome)")}})},
       {kTool, R"(C:\Apps\ToolHome\ToolStart.exe)"},
       {},
       {{"Tool", R"(C:\Apps\ToolHome\ToolStart.exe)"}}},
      {"icon index out of 32 bits: no index, so no exe",
       {program(Root::User, "Tool",
                {{"DisplayName", sz("Tool")}, {"DisplayIcon", sz(R"(C:\Apps\Tool\tool.exe,2147483648)")}})},
       {kTool},
       {},
       {}},
      {"uninstaller, setup and .ico icons: the install folder is searched",
       {program(Root::User, "A",
                {{"DisplayName", sz("Foo")},
                 {"DisplayIcon", sz(R"("C:\Apps\Foo\unins000.exe",0)")},
                 {"InstallLocation", sz(R"(C:\Apps\Foo)")}}),
        program(Root::User, "B",
                {{"DisplayName", sz("Bar")},
                 {"DisplayIcon", sz(R"(C:\Apps\Bar\Setup.exe)")},
                 {"InstallLocation", sz(R"(C:\Apps\Bar\)")}}),
        program(Root::User, "C",
                {{"DisplayName", sz("Baz")},
                 {"DisplayIcon", sz(R"(C:\Apps\Baz\baz.ico)")},
                 {"InstallLocation", sz(R"(C:\Apps\Baz)")}})},
       {R"(C:\Apps\Foo\unins000.exe)", R"(C:\Apps\Foo\Foo.exe)", R"(C:\Apps\Bar\Setup.exe)",
        R"(C:\Apps\Bar\BarGame.exe)", R"(C:\Apps\Baz\BAZ.EXE)"},
       {R"(C:\Apps\Baz\baz.ico)"},
       {{"Bar", R"(C:\Apps\Bar\BarGame.exe)"}, {"Baz", R"(C:\Apps\Baz\BAZ.EXE)"}, {"Foo", R"(C:\Apps\Foo\Foo.exe)"}}},
      {"a folder is no exe, even named like one",
       {program(Root::User, "A", {{"DisplayName", sz("Dir")}, {"DisplayIcon", sz(R"(C:\Apps\Dir\dir.exe)")}})},
       {R"(C:\Apps\Dir\dir.exe\inner.exe)"},
       {},
       {}},
      {"Foo Bar: the first word picks FooBar.exe over Uninstall.exe",
       {program(Root::User, "FB", {{"DisplayName", sz("Foo Bar")}, {"InstallLocation", sz(R"(C:\Apps\Foo Bar)")}})},
       {R"(C:\Apps\Foo Bar\Uninstall.exe)", R"(C:\Apps\Foo Bar\FooBar.exe)"},
       {},
       {{"Foo Bar", R"(C:\Apps\Foo Bar\FooBar.exe)"}}},
      {"a Unicode space ends the first word too",
       {program(Root::User, "NT", {{"DisplayName", sz("Neo\u3000Tokyo")}, {"InstallLocation", sz(R"(C:\Apps\NT)")}})},
       {R"(C:\Apps\NT\NeoTokyo.exe)"},
       {},
       {{"Neo\u3000Tokyo", R"(C:\Apps\NT\NeoTokyo.exe)"}}},
      {"only Launcher.exe: dropped",
       {program(Root::User, "FB", {{"DisplayName", sz("Foo Bar")}, {"InstallLocation", sz(R"(C:\Apps\Foo Bar)")}})},
       {R"(C:\Apps\Foo Bar\Launcher.exe)"},
       {},
       {}},
      {"system components, child entries and runtimes are left out",
       {program(Root::User, "Sys",
                {{"DisplayName", sz("Sys")}, {"DisplayIcon", sz(kTool)}, {"SystemComponent", dword(1)}}),
        program(Root::User, "Zero",
                {{"DisplayName", sz("Zero")}, {"DisplayIcon", sz(kTool)}, {"SystemComponent", dword(0)}}),
        program(Root::User, "Text",
                {{"DisplayName", sz("Text")},
                 {"DisplayIcon", sz(R"(C:\Apps\Text\text.exe)")},
                 {"SystemComponent", sz("1")}}),
        program(Root::User, "Child",
                {{"DisplayName", sz("Child")},
                 {"DisplayIcon", sz(R"(C:\Apps\Child\child.exe)")},
                 {"ParentKeyName", sz("Zero")}}),
        program(
            Root::User, "Redist",
            {{"DisplayName", sz("Game REDISTRIBUTABLE Pack")}, {"DisplayIcon", sz(R"(C:\Apps\Redist\redist.exe)")}}),
        program(Root::User, "Fr",
                {{"DisplayName", sz("Désinstaller Truc")}, {"DisplayIcon", sz(R"(C:\Apps\Fr\truc.exe)")}})},
       {kTool, R"(C:\Apps\Text\text.exe)", R"(C:\Apps\Child\child.exe)", R"(C:\Apps\Redist\redist.exe)",
        R"(C:\Apps\Fr\truc.exe)"},
       {},
       {{"Text", R"(C:\Apps\Text\text.exe)"}, {"Zero", kTool}}},
      {"Microsoft Corporation: only Visual Studio Code and Minecraft",
       {program(Root::Machine, "Office",
                {{"DisplayName", sz("Microsoft Office")},
                 {"Publisher", sz("Microsoft Corporation")},
                 {"DisplayIcon", sz(R"(C:\MS\office.exe)")}}),
        program(Root::Machine, "Code",
                {{"DisplayName", sz("Microsoft Visual Studio Code (User)")},
                 {"Publisher", sz("Microsoft Corporation")},
                 {"DisplayIcon", sz(R"(C:\MS\Code.exe)")}}),
        program(Root::Machine, "MC",
                {{"DisplayName", sz("MINECRAFT Java")},
                 {"Publisher", sz("microsoft corporation")},
                 {"DisplayIcon", sz(R"(C:\MS\mc.exe)")}}),
        program(Root::Machine, "Other",
                {{"DisplayName", sz("Paint Studio")},
                 {"Publisher", sz("Not Microsoft Corp.")},
                 {"DisplayIcon", sz(R"(C:\MS\paint.exe)")}})},
       {R"(C:\MS\office.exe)", R"(C:\MS\Code.exe)", R"(C:\MS\mc.exe)", R"(C:\MS\paint.exe)"},
       {},
       {{"Microsoft Visual Studio Code (User)", R"(C:\MS\Code.exe)"},
        {"MINECRAFT Java", R"(C:\MS\mc.exe)"},
        {"Paint Studio", R"(C:\MS\paint.exe)"}}},
      {"Tool 1.0 and Tool 2.0; two Tool 2.0 stay alike",
       {program(
            Root::User, "T1",
            {{"DisplayName", sz("Tool")}, {"DisplayVersion", sz("1.0")}, {"DisplayIcon", sz(R"(C:\T\1\tool.exe)")}}),
        program(
            Root::Machine, "T2",
            {{"DisplayName", sz("Tool")}, {"DisplayVersion", sz("2.0")}, {"DisplayIcon", sz(R"(C:\T\2\tool.exe)")}}),
        program(Root::Machine, "T3",
                {{"DisplayName", sz("Tool 2.0")},
                 {"DisplayVersion", sz("2.0")},
                 {"DisplayIcon", sz(R"(C:\T\3\tool.exe)")}}),
        program(Root::Machine32, "T4",
                {{"DisplayName", sz("Tool 2.0")},
                 {"DisplayVersion", sz("2.0")},
                 {"DisplayIcon", sz(R"(C:\T\4\tool.exe)")}})},
       {R"(C:\T\1\tool.exe)", R"(C:\T\2\tool.exe)", R"(C:\T\3\tool.exe)", R"(C:\T\4\tool.exe)"},
       {},
       {{"Tool 1.0", R"(C:\T\1\tool.exe)"},
        {"Tool 2.0", R"(C:\T\2\tool.exe)"},
        {"Tool 2.0", R"(C:\T\3\tool.exe)"},
        {"Tool 2.0", R"(C:\T\4\tool.exe)"}}},
      {"tool and Tool: one name, scan order kept; lower-case order is full Unicode",
       {program(Root::User, "a", {{"DisplayName", sz("tool")}, {"DisplayIcon", sz(R"(C:\T\a\t.exe)")}}),
        program(Root::User, "b", {{"DisplayName", sz("Éclair")}, {"DisplayIcon", sz(R"(C:\T\b\e.exe)")}}),
        program(Root::Machine, "c", {{"DisplayName", sz("Tool")}, {"DisplayIcon", sz(R"(C:\T\c\t.exe)")}}),
        program(Root::Machine, "d", {{"DisplayName", sz("Zed")}, {"DisplayIcon", sz(R"(C:\T\d\z.exe)")}})},
       {R"(C:\T\a\t.exe)", R"(C:\T\b\e.exe)", R"(C:\T\c\t.exe)", R"(C:\T\d\z.exe)"},
       {},
       {{"tool", R"(C:\T\a\t.exe)"},
        {"Tool", R"(C:\T\c\t.exe)"},
        {"Zed", R"(C:\T\d\z.exe)"},
        {"Éclair", R"(C:\T\b\e.exe)"}}},
      {"REG_EXPAND_SZ and REG_MULTI_SZ read as text, references not expanded, Unicode blanks trimmed",
       {program(Root::User, "Exp",
                {{"DisplayName", RegValue::multi_string({"\u00a0 Expanded\u3000"})},
                 {"DisplayIcon", RegValue::expand_string(R"("C:\Apps\Exp\exp.exe",0)")}}),
        program(Root::User, "Env",
                {{"DisplayName", sz("Env")}, {"DisplayIcon", RegValue::expand_string(R"(%SystemRoot%\notepad.exe)")}}),
        program(Root::User, "Num", {{"DisplayName", dword(7)}, {"DisplayIcon", sz(kTool)}})},
       {R"(C:\Apps\Exp\exp.exe)", R"(C:\Windows\notepad.exe)", kTool},
       {},
       {{"Expanded", R"(C:\Apps\Exp\exp.exe)"}}},
  };
  // Other rows check the filters. SystemComponent as DWORD 1 hides an entry, but as text "1" it
  // does not. ParentKeyName, "redistributable" in any case and "Désinstaller" names hide entries.
  // A Microsoft Corporation publisher, matched case-insensitively, hides all but Visual Studio
  // Code and Minecraft. The version is appended only when it tells equal names apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh machine, so no entries or files carry over from the case before.
    AppsMachine pc;
    for (const auto& e : c.entries) {
      for (const auto& [name, value] : e.values) {
        // One call per value on the same key, so the key builds up value by value.
        pc.entry(e.root, e.key, {{name, value}});
      }
    }
    for (const auto& exe : c.exes) pc.exe(exe);
    for (const auto& file : c.files) pc.machine.write(file, "x");
    // An empty gameDirs hides nothing, so only the entry filters decide what is listed.
    auto r = pc.call("apps_list", {{"gameDirs", Json::array()}});
    ASSERT_TRUE(r) << r.error().dump();
    // Sorting is by full Unicode lowercase, so "Éclair" comes after "Zed". Equal names such as
    // "tool" and "Tool" keep scan order, current user first.
    EXPECT_EQ(names_and_ids(*r), expected_of(c.expected)) << r->dump(1);
  }
}

TEST(AppsList, OneProgramPerExecutableTheCurrentUsersFirst) {
  AppsMachine pc;
  pc.exe(kTool);
  // The three entries name the same executable in different letter cases, so they collapse into
  // one program.
  pc.entry(Root::Machine32, "Tool",
           {{"DisplayName", sz("Tool (32)")}, {"DisplayIcon", sz(R"(C:\APPS\TOOL\TOOL.EXE)")}});
  pc.entry(Root::Machine, "Tool",
           {{"DisplayName", sz("Tool")},
            {"Publisher", sz("Machine Corp")},
            {"DisplayIcon", sz(R"(c:\apps\tool\tool.exe)")}});
  // The current user's entry wins the name, the trimmed publisher and can_uninstall, even though
  // the machine entries were written first.
  pc.entry(Root::User, "Tool",
           {{"DisplayName", sz("My Tool")},
            {"Publisher", sz("  Me  ")},
            {"UninstallString", sz(R"("C:\Apps\Tool\unins000.exe")")},
            {"DisplayIcon", sz(kTool)}});
  // An UninstallString of only blanks counts as none, so can_uninstall is false. A missing
  // Publisher comes back as "".
  pc.entry(
      Root::Machine, "Quiet",
      {{"DisplayName", sz("Quiet")}, {"DisplayIcon", sz(R"(C:\Apps\Quiet\q.exe)")}, {"UninstallString", sz(" \t ")}});
  pc.exe(R"(C:\Apps\Quiet\q.exe)");
  auto r = pc.call("apps_list", {{"gameDirs", Json::array()}});
  ASSERT_TRUE(r) << r.error().dump();
  const Json expected = Json::parse(R"({"apps": [
    {"can_uninstall": true, "id": ")" +
                                    app_id_of(kTool) + R"(", "name": "My Tool", "publisher": "Me"},
    {"can_uninstall": false, "id": ")" +
                                    app_id_of(R"(C:\Apps\Quiet\q.exe)") + R"(", "name": "Quiet", "publisher": ""}
  ]})");
  EXPECT_EQ(*r, expected);
}

// What the registry editor writes: UTF-16LE with a BOM, CRLF lines, hex(2)
// and hex(7) values wrapped over lines.
TEST(AppsList, ReadsARegistryEditorExport) {
  AppsMachine pc;
  // ORBEL_SOURCE_DIR must point at the source tree, where the export file sits under
  // tests/apps/data.
  const char* src = std::getenv("ORBEL_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  std::filesystem::copy_file(std::filesystem::path(src) / "tests/apps/data/uninstall_utf16le.reg",
                             pc.machine.root() / "registry.reg");
  const std::string zebulon = R"(C:\Program Files\Zébulon\zebulon.exe)";
  const std::string old_game = R"(D:\Jeux\Старая игра\СтараяИгра.exe)";
  const std::string notepad = R"(C:\Program Files (x86)\Notepad++\notepad++.exe)";
  // audio.exe exists yet is absent from the expected list, so its entry is filtered out even with
  // a runnable executable.
  for (const auto& exe : {zebulon, old_game, notepad, std::string(R"(C:\Windows\System32\audio.exe)")}) pc.exe(exe);

  auto r = pc.call("apps_list", {{"gameDirs", Json::array()}});
  ASSERT_TRUE(r) << r.error().dump();
  Json expected = Json::array();
  expected.push_back(
      {{"can_uninstall", true}, {"id", app_id_of(notepad)}, {"name", "Notepad++ (32-bit x86)"}, {"publisher", ""}});
  expected.push_back({{"can_uninstall", true},
                      {"id", app_id_of(zebulon)},
                      {"name", "Zébulon Éditeur"},
                      {"publisher", "Studio « Ünicode »"}});
  expected.push_back({{"can_uninstall", false},
                      {"id", app_id_of(old_game)},
                      {"name", "Старая игра"},
                      {"publisher", "Studio Nord\nÉquipe Sud"}});
  EXPECT_EQ((*r)["apps"], expected);
}

TEST(AppsList, StoreGameFoldersHideTheProgramsInside) {
  AppsMachine pc;
  // Foo holds a nested exe (Deep) and a path in mixed case (Mixed). FooBar shares Foo's prefix,
  // and Root sits at a drive's root.
  const std::vector<std::pair<std::string, std::string>> programs = {
      {"Deep", R"(D:\Games\Foo\bin\x64\deep.exe)"},
      {"Foo", R"(D:\Games\Foo\foo.exe)"},
      {"FooBar", R"(D:\Games\FooBar\foobar.exe)"},
      {"Mixed", R"(d:\GAMES\fOO\mixed.exe)"},
      {"Root", R"(D:\root.exe)"},
      {"Tool", kTool},
  };
  for (const auto& [name, exe] : programs) {
    pc.exe(exe);
    pc.entry(Root::User, name, {{"DisplayName", sz(name)}, {"DisplayIcon", sz(exe)}});
  }
  const std::vector<std::string> all = {"Deep", "Foo", "FooBar", "Mixed", "Root", "Tool"};
  const std::vector<std::string> outside_foo = {"FooBar", "Root", "Tool"};
  const struct {
    Json dirs;
    std::vector<std::string> visible;
  } cases[] = {
      {Json::array({R"(D:\Games\Foo\)"}), outside_foo},
      {Json::array({R"(d:\GAMES\foo)"}), outside_foo},
      {Json::array({R"(D:\Games\Foo/\)"}), outside_foo},
      {Json::array({R"(D:\Games\Foo\bin)"}), {"Foo", "FooBar", "Mixed", "Root", "Tool"}},
      {Json::array(), all},
      {Json::array({""}), all},
      {Json::array({"", R"(D:\Games\FooBar)"}), {"Deep", "Foo", "Mixed", "Root", "Tool"}},
      // A store game at a drive's root, or a folder of separators alone,
      // would hide a whole drive: such folders hide nothing.
      {Json::array({R"(D:\)"}), all},
      {Json::array({"d:"}), all},
      {Json::array({"D:/"}), all},
      {Json::array({"\\"}), all},
      {Json::array({"/"}), all},
      {Json::array({"\\\\"}), all},
      {Json::array({"\\/\\"}), all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dirs.dump());
    auto r = pc.call("apps_list", {{"gameDirs", c.dirs}});
    ASSERT_TRUE(r) << r.error().dump();
    std::vector<std::string> names;
    for (const auto& app : (*r)["apps"]) names.push_back(app["name"]);
    // Names come back sorted, and hidden programs are simply absent, with no gaps or placeholders.
    EXPECT_EQ(names, c.visible);
  }
}

}  // namespace
