// app_icon through the dispatcher: programs (their DisplayIcon, else their
// exe), store games launched by exe, Unreal projects, and the icon cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <functional>
#include <string>
#include <variant>

#include "icon_files.hpp"
#include "orbel/base/hash.hpp"
#include "orbel/library/programs/icons/exe_icon.hpp"
#include "orbel/platform/registry.hpp"
#include "test_app.hpp"
#include "windows_machine.hpp"

namespace orbel::testing {
namespace {

namespace fs = std::filesystem;
using platform::Hive;

constexpr std::string_view kToolDir = R"(C:\Program Files\Tool)";
constexpr std::string_view kUninstall = R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)";
constexpr std::uint32_t kOrange = 0xFFA500FF;
constexpr std::uint32_t kRed = 0xFF0000FF;
constexpr std::uint32_t kLime = 0x00FF00FF;
constexpr std::uint32_t kBlue = 0x0000FFFF;
constexpr std::uint32_t kYellow = 0xFFFF00FF;

class AppIcons : public ::testing::Test {
 protected:
  TestApp app;
  WindowsMachine pc{app.windows()};

  void copy(std::string_view fixture, std::string_view windows_path) { pc.write(windows_path, icon_file(fixture)); }

  // "Tool Suite" in C:\Program Files\Tool, whose exe is Tool.exe (the
  // fixture tool.exe: an orange 256 × 256 first group), with `display_icon`.
  std::string tool_suite(std::string_view display_icon) {
    copy("tool.exe", std::string(kToolDir) + R"(\Tool.exe)");
    return program("ToolSuite", "Tool Suite", kToolDir, display_icon);
  }

  // An Uninstall entry; its id from apps_list.
  std::string program(std::string_view key, std::string_view name, std::string_view folder,
                      std::string_view display_icon) {
    const std::string k = std::string(kUninstall) + "\\" + std::string(key);
    pc.set_string(Hive::CurrentUser, k, "DisplayName", name);
    pc.set_string(Hive::CurrentUser, k, "InstallLocation", folder);
    pc.set_string(Hive::CurrentUser, k, "DisplayIcon", display_icon);
    const auto list = app.call("apps_list", Json{{"gameDirs", Json::array()}});
    EXPECT_TRUE(list) << rejection(list).dump();
    for (const auto& a : (*list)["apps"]) {
      if (a["name"] == name) return a["id"];
    }
    ADD_FAILURE() << name << " is not listed";
    return "";
  }

  // The answer as a picture, or "code: message".
  std::expected<Rgba, std::string> icon(std::string_view id) {
    auto o = app.call_raw("app_icon", Json{{"id", id}});
    if (!o) return std::unexpected(o.error().value("code", "") + ": " + o.error().value("message", ""));
    const auto* bytes = std::get_if<Bytes>(&*o);
    if (bytes == nullptr) return std::unexpected(std::string("a JSON answer"));
    EXPECT_TRUE(bytes->data.starts_with("\x89PNG"));
    return rgba_of(bytes->data);
  }

  fs::path cache_dir() const { return app.data() / "cache" / "icons"; }
  std::vector<fs::path> cache_files() const {
    std::vector<fs::path> out;
    if (fs::exists(cache_dir())) {
      for (const auto& e : fs::directory_iterator(cache_dir())) out.push_back(e.path());
    }
    return out;
  }
};

const std::string kNoIcon = "not_found: Pas d'icône.";

TEST_F(AppIcons, TheDisplayIconChoosesTheGroupThenOthersThenTheExe) {
  copy("multi.dll", std::string(kToolDir) + R"(\multi.dll)");
  copy("broken.dll", std::string(kToolDir) + R"(\broken.dll)");
  // multi.dll's groups in directory order: NAMED red, 1 lime, 3 blue,
  // 5 (no picture), 7 yellow.
  struct Case {
    const char* display_icon;
    std::uint32_t colour;
  };
  const Case cases[] = {
      {R"(C:\Program Files\Tool\multi.dll,-3)", kBlue},  // the group of id 3
      {R"(C:\Program Files\Tool\multi.dll,2)", kBlue},   // the third group
      {R"(C:\Program Files\Tool\multi.dll,1)", kLime},
      {R"("C:\Program Files\Tool\multi.dll",-7)", kYellow},
      {R"(C:\Program Files\Tool\multi.dll)", kRed},         // index 0
      {R"(C:\Program Files\Tool\multi.dll,-5)", kRed},      // gives nothing: the others in order
      {R"(C:\Program Files\Tool\multi.dll,-9)", kRed},      // no such id
      {R"(C:\Program Files\Tool\multi.dll,40)", kRed},      // no such place
      {R"(C:\Program Files\Tool\broken.dll,0)", kOrange},   // no group gives one: the exe's
      {R"(C:\Program Files\Tool\missing.dll,0)", kOrange},  // no such file
      {"", kOrange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display_icon);
    const auto got = icon(tool_suite(c.display_icon));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->centre(), c.colour);
  }
}

TEST_F(AppIcons, TheLargestImageWinsAndADamagedOneGivesWayToTheNext) {
  const auto whole = icon(tool_suite(""));
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->width, 256u);
  EXPECT_EQ(whole->centre(), kOrange);
  // Its 256 × 256 PNG damaged: the 48 × 48 32-bit image, not the 8-bit one.
  copy("damaged.exe", std::string(kToolDir) + R"(\damaged.exe)");
  const auto next = icon(tool_suite(R"(C:\Program Files\Tool\damaged.exe)"));
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(*next, rgba_of(icon_file("g32.png")));
}

TEST_F(AppIcons, IconAndPictureFilesAreUsedAndScaledDownTo256Wide) {
  struct Case {
    const char* file;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"red.ico", 16, 16},    {"mixed.ico", 256, 256}, {"wide.png", 256, 150},
      {"wide.jpg", 256, 171}, {"small.jpg", 100, 80},  {"plain.bmp", 37, 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(kToolDir) + "\\" + c.file;
    copy(c.file, path);
    const auto got = icon(tool_suite(path));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->width, c.width);
    EXPECT_EQ(got->height, c.height);
  }
  // A picture that does not decode: the exe's icon.
  pc.write(std::string(kToolDir) + R"(\fake.png)", "not a picture");
  const auto fallback = icon(tool_suite(std::string(kToolDir) + R"(\fake.png)"));
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(fallback->centre(), kOrange);
}

TEST_F(AppIcons, OnlySystemRootInThatCaseIsReplaced) {
  copy("multi.dll", R"(C:\Windows\System32\multi.dll)");
  const auto replaced = icon(tool_suite(R"(%SystemRoot%\System32\multi.dll,-3)"));
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(replaced->centre(), kBlue);
  const auto other_case = icon(tool_suite(R"(%systemroot%\System32\multi.dll,-3)"));
  ASSERT_TRUE(other_case) << other_case.error();
  EXPECT_EQ(other_case->centre(), kOrange);
}

TEST_F(AppIcons, TheCacheIsKeyedByPathIndexAndWriteTime) {
  const std::string exe = R"(C:\Program Files\Plain\Plain.exe)";
  copy("plain.exe", exe);
  const std::string id = program("Plain", "Plain", R"(C:\Program Files\Plain)", exe);
  const fs::path native = pc.native(exe);
  const auto mtime = fs::last_write_time(native);

  // No icon group: an empty cache file under the name the path, the index
  // and the write time give.
  EXPECT_EQ(icon(id).error(), kNoIcon);
  struct stat st {};
  ASSERT_EQ(::stat(native.c_str(), &st), 0);
  const std::string name =
      sha256_hex("v2|c:\\program files\\plain\\plain.exe|0|" + std::to_string(st.st_mtim.tv_sec)).substr(0, 24) +
      ".png";
  EXPECT_EQ(icons::icon_cache_name(exe, 0, st.st_mtim.tv_sec), name);
  ASSERT_EQ(cache_files(), std::vector<fs::path>{cache_dir() / name});
  EXPECT_EQ(fs::file_size(cache_dir() / name), 0u);

  // New bytes with the same write time: the file is not read again.
  copy("tool.exe", exe);
  fs::last_write_time(native, mtime);
  EXPECT_EQ(icon(id).error(), kNoIcon);

  // Touched: a new cache file, the new icon.
  fs::last_write_time(native, mtime + std::chrono::seconds(10));
  const auto fresh = icon(id);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->centre(), kOrange);
  EXPECT_EQ(cache_files().size(), 2u);

  // And the other way: the icon stays cached while the write time does.
  copy("plain.exe", exe);
  fs::last_write_time(native, mtime + std::chrono::seconds(10));
  const auto cached = icon(id);
  ASSERT_TRUE(cached) << cached.error();
  EXPECT_EQ(*cached, *fresh);
  // No temporary is left beside the cache files.
  EXPECT_EQ(cache_files().size(), 2u);
}

// A program's icon comes from its entry as the registry holds it when the
// icon is asked for, not as the list saw it: a changed DisplayIcon, an entry
// of the current user added for the same exe (it wins) and a removed entry
// all show.
TEST_F(AppIcons, TheIconFollowsTheRegistryAfterTheList) {
  copy("tool.exe", std::string(kToolDir) + R"(\Tool.exe)");
  copy("multi.dll", std::string(kToolDir) + R"(\multi.dll)");
  const std::string key = std::string(kUninstall) + R"(\ToolSuite)";
  const auto entry = [&](Hive hive, std::string_view display_icon) {
    pc.set_string(hive, key, "DisplayName", "Tool Suite");
    pc.set_string(hive, key, "InstallLocation", kToolDir);
    pc.set_string(hive, key, "DisplayIcon", display_icon);
  };
  entry(Hive::LocalMachine, R"(C:\Program Files\Tool\multi.dll,-3)");
  const auto list = app.call("apps_list", Json{{"gameDirs", Json::array()}});
  ASSERT_TRUE(list) << rejection(list).dump();
  ASSERT_EQ((*list)["apps"].size(), 1u);
  const std::string id = (*list)["apps"][0]["id"];

  struct Step {
    const char* what;
    std::function<void()> change;
    std::expected<std::uint32_t, std::string> colour;
  };
  const Step steps[] = {
      {"as listed", [] {}, kBlue},
      {"asked again", [] {}, kBlue},
      {"another DisplayIcon", [&] { entry(Hive::LocalMachine, R"(C:\Program Files\Tool\multi.dll,1)"); }, kLime},
      {"the current user's entry", [&] { entry(Hive::CurrentUser, R"(C:\Program Files\Tool\multi.dll,-7)"); }, kYellow},
      {"both removed",
       [&] {
         pc.set_string(Hive::CurrentUser, key, "DisplayName", "");
         pc.set_string(Hive::LocalMachine, key, "DisplayName", "");
       },
       std::unexpected(kNoIcon)},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const auto got = icon(id);
    ASSERT_EQ(got.has_value(), step.colour.has_value()) << (got ? "" : got.error());
    if (got) {
      EXPECT_EQ(got->centre(), *step.colour);
    } else {
      EXPECT_EQ(got.error(), step.colour.error());
    }
  }
}

TEST_F(AppIcons, StoreGamesLaunchedByExeShowItsIcon) {
  const std::string key = R"(SOFTWARE\GOG.com\Games)";
  copy("tool.exe", R"(C:\GOG Games\Tool Game\tool.exe)");
  pc.set_string(Hive::LocalMachine, key + R"(\1001)", "gameName", "Tool Game");
  pc.set_string(Hive::LocalMachine, key + R"(\1001)", "path", R"(C:\GOG Games\Tool Game)");
  pc.set_string(Hive::LocalMachine, key + R"(\1001)", "exe", R"(C:\GOG Games\Tool Game\tool.exe)");
  // Its exe is gone: GOG Galaxy's URL starts it, and there is no icon.
  pc.set_string(Hive::LocalMachine, key + R"(\1002)", "gameName", "Gone Game");
  pc.set_string(Hive::LocalMachine, key + R"(\1002)", "path", R"(C:\GOG Games\Gone)");
  pc.set_string(Hive::LocalMachine, key + R"(\1002)", "exe", R"(C:\GOG Games\Gone\gone.exe)");

  const auto got = icon("gog:1001");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->centre(), kOrange);
  EXPECT_EQ(icon("gog:1002").error(), kNoIcon);
  EXPECT_EQ(icon("gog:1003").error(), kNoIcon);
  EXPECT_EQ(icon("app:0123456789abcdef").error(), kNoIcon);
  EXPECT_EQ(icon("").error(), kNoIcon);
}

TEST_F(AppIcons, ProjectThumbnailsAreReducedTo480Wide) {
  const fs::path documents = pc.native(R"(C:\Users\Player\Documents)");
  pc.set_env("ORBLN_DOCUMENTS", documents.string());
  pc.set_env("ORBLN_LOCALAPPDATA", pc.native(R"(C:\Users\Player\AppData\Local)").string());
  const auto project = [&](std::string_view name, std::optional<std::string> screenshot) {
    const fs::path dir = documents / "Unreal Projects" / name;
    write_bytes(dir / (std::string(name) + ".uproject"), "{}");
    if (screenshot) write_bytes(dir / "Saved" / "AutoScreenshot.png", *screenshot);
  };
  project("Wide", icon_file("thumb_1920x1080.png"));
  project("Tall", icon_file("thumb_400x2000.png"));
  project("Bare", std::nullopt);
  project("Broken", "not a picture");
  const auto list = app.call("unreal_projects");
  ASSERT_TRUE(list) << rejection(list).dump();
  const auto id_of = [&](std::string_view name) {
    for (const auto& p : (*list)["projects"]) {
      if (p["name"] == name) return p["id"].get<std::string>();
    }
    ADD_FAILURE() << name;
    return std::string();
  };

  const auto wide = icon(id_of("Wide"));
  ASSERT_TRUE(wide) << wide.error();
  EXPECT_EQ(std::pair(wide->width, wide->height), std::pair(480u, 270u));
  const auto tall = icon(id_of("Tall"));
  ASSERT_TRUE(tall) << tall.error();
  EXPECT_EQ(*tall, rgba_of(icon_file("thumb_400x2000.png")));
  EXPECT_EQ(icon(id_of("Bare")).error(), "not_found: Pas de miniature.");
  EXPECT_EQ(icon(id_of("Broken")).error(), "not_found: en-tête png illisible");
  EXPECT_EQ(icon("uproj:0123456789abcdef").error(), "not_found: Projet introuvable : il a peut-être été déplacé.");
}

}  // namespace
}  // namespace orbel::testing
