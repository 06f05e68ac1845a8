// Store scan speed: store_games through the real dispatcher on Windows
// machines with 2,000 and with 20,000 Steam games over two libraries and a
// local configuration of as many apps for each of three users, beside
// python3-vdf (Debian's /usr/bin/python3) loading the same files. Then a
// machine of 2,000 Steam games with the other stores too: 300 Uninstall
// entries (EA app, Blizzard, Rockstar and plain programs, over the three
// roots) and 200 Epic games, each with its launcher manifest (".item") and
// its folder's ".egstore". Last, Steam's application-information cache on
// that machine: an "appinfo.vdf" (version 28) of 60,000 entries, about 150 MB
// like a real one, 2,000 of them wanted (the installed games), timed fresh
// (the file touched before each call) and remembered, beside python3-vdf
// walking the same file and decoding the wanted entries with
// vdf.binary_loads.
//
// Every run is one scan, in interleaved rounds with `sync` before each;
// Python is timed inside its own process, without its start-up.
//
//   bench_store_scan [--runs N] [--games N]     (default 7 rounds, 2000 games)
//
// Build it with the release preset for meaningful numbers.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "bench_kit.hpp"
#include "call_and_wait.hpp"
#include "orbel/base/endian.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/runtime.hpp"
#include "orbel/library/stores/steam/steam_games.hpp"
#include "private_home.hpp"
#include "windows_machine.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orbel::Json;

namespace {

constexpr int kDefaultGames = 2000;
constexpr int kUninstallKeys = 300;  // a quarter each: EA, Blizzard, Rockstar, plain programs
// The three quarters of the Uninstall entries whose publisher is one of the first three in
// kPublishers (i % 4 below 3) count as games; the plain programs do not. With integer division 300
// / 4 * 3 gives 225.
constexpr int kUninstallGames = kUninstallKeys / 4 * 3;
constexpr int kEpicGames = 200;
constexpr const char* kEpicManifests = R"(C:\ProgramData\Epic\EpicGamesLauncher\Data\Manifests)";
constexpr int kUsers = 3;
// The same folder as library "0" in libraryfolders.vdf. The registry's SteamPath names it in lower
// case with forward slashes.
constexpr const char* kSteam = R"(C:\Program Files (x86)\Steam)";
// Library "1" in libraryfolders.vdf, on the D drive that build_machine adds.
constexpr const char* kLibrary = R"(D:\SteamLibrary)";
// The installed games' ids, 100000 + i * 10, fall inside this range while games stays at 50001 or
// fewer. The default 2000 games give ids 100000 to 119990, which are entries 10000 to 11999.
constexpr int kAppInfoEntries = 60000;  // app ids 10, 20, ... 600000: the installed games' among them

// The text key-values manifest of one installed app. {0} is the id, used as name and installdir.
// {2} to {4} are the three ids after it, used as depot and DLC ids.
std::string manifest(int app_id) {
  return fmt::format(R"("AppState"
{{
	"appid"		"{0}"
	"Universe"		"1"
	"LauncherPath"		"C:\\Program Files (x86)\\Steam\\steam.exe"
	"name"		"Game Number {0}"
	"StateFlags"		"4"
	"installdir"		"Game Number {0}"
	"LastUpdated"		"1712345678"
	"LastPlayed"		"1712345000"
	"SizeOnDisk"		"{1}"
	"StagingSize"		"0"
	"buildid"		"13456789"
	"LastOwner"		"76561198000000000"
	"UpdateResult"		"0"
	"BytesToDownload"		"0"
	"BytesDownloaded"		"0"
	"AutoUpdateBehavior"		"0"
	"AllowOtherDownloadsWhileRunning"		"0"
	"ScheduledAutoUpdate"		"0"
	"InstalledDepots"
	{{
		"{2}"
		{{
			"manifest"		"8123456789012345678"
			"size"		"{1}"
		}}
		"{3}"
		{{
			"manifest"		"2123456789012345678"
			"size"		"12345"
			"dlcappid"		"{4}"
		}}
	}}
	"SharedDepots"
	{{
		"228988"		"228980"
	}}
	"UserConfig"
	{{
		"language"		"english"
	}}
	"MountedConfig"
	{{
		"language"		"english"
	}}
}}
)",
                     app_id, 1000000 + app_id * 7919, app_id + 1, app_id + 2, app_id + 3);
}

// One user's configuration with a block for each of `games` apps. The ids are 100000 + i * 10, the
// same as the manifests, so every listed game has a play time. For user 2 and i = 3: LastPlayed
// 1700000006, Playtime 113, Playtime2wks 3.
std::string localconfig(int user, int games) {
  std::string apps;
  for (int i = 0; i < games; ++i) {
    apps += fmt::format(R"(					"{}"
					{{
						"LastPlayed"		"{}"
						"Playtime"		"{}"
						"Playtime2wks"		"{}"
						"cloud"
						{{
							"last_sync_state"		"synchronized"
							"quota_bytes"		"1000000000"
							"quota_files"		"100000"
						}}
						"autocloud"
						{{
							"lastlaunch"		"1712345000"
							"lastexit"		"1712349000"
						}}
						"BadgeData"		"020000000b000000"
					}}
)",
                        100000 + i * 10, 1700000000 + i * user, (i * 37 + user) % 5000, i % 7);
  }
  // The apps blocks sit five objects deep (UserLocalConfigStore, Software, Valve, Steam, apps),
  // the path the Python scan indexes. `apps` is spliced in with its own tab indentation.
  return fmt::format(R"("UserLocalConfigStore"
{{
	"Friends"
	{{
		"PersonaName"		"Player {}"
		"communitypreferences"		"0a0208011001"
	}}
	"Software"
	{{
		"Valve"
		{{
			"Steam"
			{{
				"apps"
				{{
{}				}}
				"LastPlayedTimesSyncTime"		"1712345678"
			}}
		}}
	}}
	"apptickets"
	{{
		"10"		"not used here"
	}}
}}
)",
                     user, apps);
}

// The registry as one export: Steam's path and, with `other_stores`, the
// Uninstall entries. Written at once, as a machine's registry is read.
std::string registry_export(bool other_stores) {
  // Lines end in CRLF as in a registry export. The Steam key comes first in both variants, so the
  // full export still holds SteamPath.
  std::string out =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Valve\\Steam]\r\n"
      "\"SteamPath\"=\"c:/program files (x86)/steam\"\r\n\r\n";
  // build_machine writes this Steam-only form; add_other_stores later replaces the file with the
  // full one.
  if (!other_stores) return out;
  // Entry i goes under root i % 3, so the 300 entries split 100 per root.
  constexpr const char* kRoots[] = {
      R"(HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall)",
      R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)",
      R"(HKEY_CURRENT_USER\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)"};
  // Publisher i % 4 together with root i % 3 puts every publisher under every root. For example i
  // = 5 gives root 2 (the current user's), publisher 1 and folder Vendor1\Title 5.
  constexpr const char* kPublishers[] = {"Electronic Arts", "Blizzard Entertainment", "Rockstar Games",
                                         "Example Software"};
  for (int i = 0; i < kUninstallKeys; ++i) {
    // The same i % 4 and i that add_other_stores uses for game.exe, so each DisplayIcon and
    // InstallLocation points at a file that exists.
    const std::string folder = fmt::format(R"(C:\Games\Vendor{}\Title {})", i % 4, i);
    out += fmt::format("[{}\\Title {}]\r\n", kRoots[i % 3], i);
    // The text values go through the kit's reg_export_text. DisplayVersion is quoted in place
    // because it holds no backslash.
    out += fmt::format("\"DisplayName\"={}\r\n", orbel::bench::reg_export_text(fmt::format("Title {}", i)));
    out += fmt::format("\"DisplayVersion\"=\"1.{}.0\"\r\n", i);
    out += fmt::format("\"Publisher\"={}\r\n", orbel::bench::reg_export_text(kPublishers[i % 4]));
    out += fmt::format("\"InstallLocation\"={}\r\n", orbel::bench::reg_export_text(folder));
    out += fmt::format("\"UninstallString\"={}\r\n",
                       orbel::bench::reg_export_text(fmt::format(R"("{}\unins000.exe" /SILENT)", folder)));
    out += fmt::format("\"DisplayIcon\"={}\r\n",
                       orbel::bench::reg_export_text(fmt::format(R"("{}\game.exe",0)", folder)));
    // Eight hex digits, as a dword takes. For i = 0, 1000000 is written as 000f4240.
    out += fmt::format("\"EstimatedSize\"=dword:{:08x}\r\n\"NoModify\"=dword:00000001\r\n\r\n", 1000000 + i);
  }
  return out;
}

// One launcher manifest as the Epic launcher writes it.
std::string epic_item(int i) {
  // The folder also gets the .egstore file written in add_other_stores and serves as the base of
  // StagingLocation.
  const std::string folder = fmt::format(R"(D:\Epic Games\EpicTitle{})", i);
  // Dumped with one tab per level. InstallationGuid is i as 32 upper-case hex digits, the same
  // string that names the .item file and the .mancpn file. So i = 26 gives thirty zeros followed
  // by 1A.
  return Json{{"FormatVersion", 0},
              {"bIsIncompleteInstall", false},
              {"LaunchCommand", ""},
              {"LaunchExecutable", fmt::format("EpicTitle{0}/Binaries/Win64/EpicTitle{0}.exe", i)},
              {"ManifestLocation", R"(C:\ProgramData\Epic\EpicGamesLauncher\Data\Manifests)"},
              {"ManifestHash", "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c"},
              {"bIsApplication", true},
              {"bIsExecutable", true},
              {"bIsManaged", false},
              {"bNeedsValidation", false},
              {"bRequiresAuth", true},
              {"bAllowMultipleInstances", false},
              {"bCanRunOffline", false},
              {"bAllowUriCmdArgs", false},
              {"BaseURLs", {"https://epicgames-download1.akamaized.net/Builds/Org/o-x/default"}},
              {"BuildLabel", "Live"},
              {"AppCategories", {"public", "games", "applications"}},
              {"ChunkDbs", Json::array()},
              {"CompatibleApps", Json::array()},
              {"DisplayName", fmt::format("Epic Title {}", i)},
              {"InstallationGuid", fmt::format("{:032X}", i)},
              {"InstallLocation", folder},
              {"InstallSessionId", fmt::format("{:032X}", i + 7)},
              {"InstallTags", Json::array()},
              {"InstallComponents", Json::array()},
              {"HostInstallationGuid", "00000000000000000000000000000000"},
              {"PrereqIds", Json::array()},
              {"StagingLocation", folder + R"(\.egstore\bps)"},
              {"TechnicalType", "games,applications"},
              {"VaultThumbnailUrl", ""},
              {"VaultTitleText", ""},
              {"InstallSize", 10000000000 + i},
              {"MainWindowProcessName", ""},
              {"ProcessNames", Json::array()},
              {"BackgroundProcessNames", Json::array()},
              {"MandatoryAppFolderNames", Json::array()},
              {"OwnershipToken", "false"},
              {"CatalogNamespace", fmt::format("ns{:028x}", i)},
              {"CatalogItemId", fmt::format("item{:028x}", i)},
              {"AppName", fmt::format("EpicTitle{}", i)},
              {"AppVersionString", "1.0.0-CL-123456"},
              {"MainGameCatalogNamespace", fmt::format("ns{:028x}", i)},
              {"MainGameCatalogItemId", fmt::format("item{:028x}", i)},
              {"MainGameAppName", fmt::format("EpicTitle{}", i)},
              {"AllowedUriEnvVars", Json::array()}}
      .dump(1, '\t');
}

// The other stores' files: the Uninstall entries' executables, the Epic
// launcher's manifests and its games' folders.
void add_other_stores(orbel::testing::WindowsMachine& pc) {
  // Replaces the Steam-only registry.reg that build_machine wrote. The full export starts with the
  // same Steam key.
  orbel::testing::write_bytes(pc.root() / "registry.reg", registry_export(true));
  // Two bytes at each entry's DisplayIcon path, so the executable exists on disk.
  for (int i = 0; i < kUninstallKeys; ++i)
    pc.write(fmt::format(R"(C:\Games\Vendor{}\Title {}\game.exe)", i % 4, i), "MZ");
  // Each game gets two files: its .item in the manifests folder and a .mancpn in its .egstore. The
  // .mancpn repeats the item's AppName, namespace and item id.
  for (int i = 0; i < kEpicGames; ++i) {
    pc.write(fmt::format(R"({}\{:032X}.item)", kEpicManifests, i), epic_item(i));
    pc.write(fmt::format(R"(D:\Epic Games\EpicTitle{}\.egstore\{:032X}.mancpn)", i, i),
             Json{{"FormatVersion", 0},
                  {"AppName", fmt::format("EpicTitle{}", i)},
                  {"CatalogNamespace", fmt::format("ns{:028x}", i)},
                  {"CatalogItemId", fmt::format("item{:028x}", i)}}
                 .dump());
  }
}

// Games alternate between the two libraries: even i go to the Steam folder, odd i to
// D:\SteamLibrary. 2000 games give 1000 manifests each.
void build_machine(orbel::testing::WindowsMachine& pc, int games) {
  // The drive must exist before anything is written on D.
  pc.add_drive('D');
  orbel::testing::write_bytes(pc.root() / "registry.reg", registry_export(false));
  // Both libraries are listed by index, so a scan visits exactly these two steamapps folders.
  pc.write(std::string(kSteam) + R"(\steamapps\libraryfolders.vdf)", R"("libraryfolders"
{
	"0" { "path" "C:\\Program Files (x86)\\Steam" "label" "" }
	"1" { "path" "D:\\SteamLibrary" "label" "" }
})");
  // Each library's folder found once: the files go straight into it.
  pc.make_dir(std::string(kLibrary) + R"(\steamapps)");
  const fs::path steamapps[] = {pc.native(std::string(kSteam) + R"(\steamapps)"),
                                pc.native(std::string(kLibrary) + R"(\steamapps)")};
  // Manifests go through write_bytes on the already-resolved native folders, not through pc.write,
  // once per game.
  for (int i = 0; i < games; ++i) {
    // The same id formula as localconfig, listed_games and the Python scripts' wanted set.
    const int app_id = 100000 + i * 10;
    orbel::testing::write_bytes(steamapps[i % 2] / fmt::format("appmanifest_{}.acf", app_id), manifest(app_id));
  }
  // Users get folders 1001 to 1003, and each configuration holds every game. A reader must
  // therefore merge three entries per app.
  for (int user = 1; user <= kUsers; ++user) {
    pc.write(fmt::format(R"({}\userdata\{}\config\localconfig.vdf)", kSteam, 1000 + user), localconfig(user, games));
  }
}

// The games store_games lists of a machine of `games`: Steam's tools among
// the app ids are left out.
std::size_t listed_games(int games) {
  // The expected count that store_games_seconds checks. Any id that is_excluded_steam_app rejects
  // as type "Game" is subtracted, and a count that differs from the listing stops the benchmark.
  std::size_t n = 0;
  for (int i = 0; i < games; ++i) n += orbel::is_excluded_steam_app(std::to_string(100000 + i * 10), "Game") ? 0 : 1;
  return n;
}

// Valve's binary key-values as Steam writes its application information.
class BinaryKv {
 public:
  // Every field begins with a type byte and then its NUL-terminated key. open starts a nested
  // object that a later close() must end.
  BinaryKv& open(std::string_view key) { return field('\x00', key); }
  BinaryKv& text(std::string_view key, std::string_view value) {
    field('\x01', key);
    out_ += value;
    out_ += '\0';
    return *this;
  }
  // The value is four bytes little-endian after the key.
  BinaryKv& number(std::string_view key, std::uint32_t value) {
    field('\x02', key);
    orbel::append_le32(out_, value);
    return *this;
  }
  // Ends the innermost open object. Opens and closes must balance for the body to parse.
  BinaryKv& close() {
    out_ += '\x08';
    return *this;
  }
  // Moves the buffer out, so a builder yields one body.
  std::string take() { return std::move(out_); }

 private:
  BinaryKv& field(char type, std::string_view key) {
    out_ += type;
    out_ += key;
    out_ += '\0';
    return *this;
  }
  std::string out_;
};

// One application's object, about 2.5 kB as real ones average.
std::string appinfo_body(std::uint32_t app_id) {
  // The root object "appinfo" holds "common". These are the two keys the Python decoder indexes to
  // reach name, type and workshop_visible.
  BinaryKv kv;
  kv.open("appinfo").number("appid", app_id).open("common");
  // Ids divisible by 7 are DLC. For example 100030 = 7 × 14290 gives "DLC", while 100000 gives
  // "Game".
  kv.text("name", fmt::format("Game Number {}", app_id)).text("type", app_id % 7 == 0 ? "DLC" : "Game");
  kv.text("oslist", "windows").text("osarch", "64").text("controller_support", "full");
  // The products are unsigned 32-bit and wrap, then print as 40 zero-padded hex digits.
  kv.text("icon", fmt::format("{:040x}", app_id * 2654435761u)).text("logo", fmt::format("{:040x}", app_id * 7u));
  // workshop_visible is "1" for ids divisible by 3, such as 100020.
  kv.text("clienticon", fmt::format("{:040x}", app_id * 13u)).text("workshop_visible", app_id % 3 == 0 ? "1" : "0");
  kv.number("review_score", 8).number("review_percentage", 91).text("steam_release_date", "1510000000");
  kv.open("small_capsule").text("english", "capsule_231x87.jpg").text("french", "capsule_231x87_french.jpg").close();
  kv.open("header_image").text("english", "header.jpg").text("french", "header_french.jpg").close();
  kv.open("library_assets")
      .text("library_capsule", "en,fr")
      .text("library_hero", "en")
      .text("library_logo", "en")
      .close();
  kv.open("store_tags");
  // Twenty numeric tags from 1000 to 1703, that is 1000 + 19 × 37.
  for (int i = 0; i < 20; ++i) kv.number(std::to_string(i), 1000 + static_cast<std::uint32_t>(i) * 37);
  kv.close().open("category");
  // Twelve categories, category_3 to category_36 in steps of 3.
  for (int i = 1; i <= 12; ++i) kv.text(fmt::format("category_{}", i * 3), "1");
  kv.close().open("associations");
  kv.open("0").text("type", "developer").text("name", "Example Studio").close();
  // The second close here ends "associations". The close at the start of the next line ends
  // "common", so "extended" is common's sibling.
  kv.open("1").text("type", "publisher").text("name", "Example Publishing").close().close();
  kv.close().open("extended").text("developer", "Example Studio").text("publisher", "Example Publishing");
  kv.text("homepage", "https://www.example.com/")
      .text("listofdlc", fmt::format("{},{},{}", app_id + 1, app_id + 2, app_id + 3));
  // Closing "extended" before "config" keeps it at the same depth as "common".
  kv.close().open("config").text("installdir", fmt::format("Game Number {}", app_id)).open("launch");
  for (int i = 0; i < 2; ++i) {
    kv.open(std::to_string(i)).text("executable", fmt::format("bin\\game{}.exe", i)).text("type", "default");
    // The two closes end this launch entry's "config" and then the entry itself.
    kv.open("config").text("oslist", "windows").text("osarch", "64").close().close();
  }
  // These two closes end "launch" and "config" before "depots" opens.
  kv.close().close().open("depots");
  for (std::uint32_t d = 1; d <= 10; ++d) {
    kv.open(std::to_string(app_id + d)).open("config").text("oslist", "windows").close();
    // The manifest gid is written as decimal text: 8123456789012345678 minus app_id × d, in 64-bit
    // unsigned.
    kv.open("manifests").open("public").text("gid", fmt::format("{}", 8123456789012345678ull - app_id * d));
    kv.text("size", fmt::format("{}", 1000000ull * d))
        .text("download", fmt::format("{}", 900000ull * d))
        .close()
        .close();
    // Ends this depot's object, after "public" and "manifests" were closed above.
    kv.close();
  }
  // "branches" sits inside "depots", since depots is still open here.
  kv.open("branches").open("public").text("buildid", "13456789").text("timeupdated", "1712345678").close().close();
  // The last two closes end "depots" and the root "appinfo".
  kv.close().close();
  return kv.take();
}

// "appinfo.vdf" version 28: each entry's 60-byte header (state, update time,
// token, two digests, change number) before its object.
void write_appinfo(const fs::path& path) {
  // The file header is two little-endian words (8 bytes). The Python walker starts reading entries
  // at offset 8.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string head;
  orbel::append_le32(head, 0x07564428);
  orbel::append_le32(head, 1);
  out << head;
  std::string entry;
  // 60,000 bodies of about 2.5 kB each make the file about 150 MB. Ids ascend in steps of 10.
  for (std::uint32_t k = 1; k <= kAppInfoEntries; ++k) {
    const std::uint32_t app_id = k * 10;
    const std::string body = appinfo_body(app_id);
    entry.clear();
    orbel::append_le32(entry, app_id);
    // The size covers the 60-byte header plus the object. A reader skips an entry by adding it to
    // the offset after the id and size words, as the Python loop does.
    orbel::append_le32(entry, static_cast<std::uint32_t>(60 + body.size()));
    orbel::append_le32(entry, 2);
    orbel::append_le32(entry, 1700000000 + k);
    orbel::append_le64(entry, 0);
    // Forty bytes of one filler byte stand in the place of the two digests. Together with the
    // words before and after them, the header comes to 60 bytes.
    entry.append(40, '\x5a');
    orbel::append_le32(entry, k * 3);
    out << entry << body;
  }
  // A zero id ends the entries, and the Python loop stops on it.
  std::string end;
  orbel::append_le32(end, 0);
  out << end;
}

// The same in Python: the whole file walked entry by entry, the wanted ones
// decoded with vdf.binary_loads. Prints the median.
constexpr const char* kPythonAppinfo = R"PY(
import statistics, struct, sys, time
import vdf
path, runs = sys.argv[1], int(sys.argv[2])
wanted = set(100000 + i * 10 for i in range(int(sys.argv[3])))
def load():
    with open(path, "rb") as f:
        data = f.read()
    found = {}
    at = 8
    while len(data) - at >= 8:
        app_id, size = struct.unpack_from("<II", data, at)
        if app_id == 0:
            break
        body = at + 8
        at = body + size
        if app_id in wanted:
            common = vdf.binary_loads(data[body + 60:at])["appinfo"]["common"]
            found[app_id] = (common.get("name"), common.get("type", "").lower(), common.get("workshop_visible") == "1")
    return found
times = []
for _ in range(runs):
    start = time.perf_counter()
    found = load()
    times.append(time.perf_counter() - start)
assert len(found) == len(wanted), len(found)
print(statistics.median(times))
)PY";

// The same reading in Python: every manifest and every user's configuration
// loaded with python3-vdf, play time looked up per game. Prints the median.
constexpr const char* kPython = R"PY(
import os, statistics, sys, time
import vdf
libraries, runs, expected = sys.argv[1:-2], int(sys.argv[-2]), int(sys.argv[-1])
def scan():
    playtime = {}
    for lib in libraries:
        userdata = os.path.join(lib, "userdata")
        for user in (os.listdir(userdata) if os.path.isdir(userdata) else []):
            with open(os.path.join(userdata, user, "config", "localconfig.vdf"), encoding="utf-8") as f:
                apps = vdf.load(f)["UserLocalConfigStore"]["Software"]["Valve"]["Steam"]["apps"]
            for app, data in apps.items():
                old = playtime.get(app, (0, 0))
                playtime[app] = (max(old[0], int(data.get("Playtime", 0))), max(old[1], int(data.get("LastPlayed", 0))))
    games = []
    for lib in libraries:
        steamapps = os.path.join(lib, "steamapps")
        for name in os.listdir(steamapps):
            if name.startswith("appmanifest_") and name.endswith(".acf"):
                with open(os.path.join(steamapps, name), encoding="utf-8") as f:
                    state = vdf.load(f)["AppState"]
                games.append((state["name"], state["appid"], playtime.get(state["appid"], (0, 0))))
    games.sort(key=lambda g: g[0].lower())
    return games
times = []
for _ in range(runs):
    start = time.perf_counter()
    found = scan()
    times.append(time.perf_counter() - start)
assert len(found) == expected, len(found)
print(statistics.median(times))
)PY";

// One store_games call listing `expected` games: its seconds, or exits.
double store_games_seconds(orbel::Dispatcher& dispatcher, std::size_t expected) {
  // The clock covers the whole call_and_wait, so the dispatcher's queueing is counted with the
  // scan.
  const auto start = Clock::now();
  auto out = orbel::testing::call_and_wait(dispatcher, "store_games", Json::object());
  const double took = orbel::bench::seconds_since(start);
  if (!out) {
    std::fprintf(stderr, "store_games failed: %s\n", out.error().dump().c_str());
    std::exit(1);
  }
  // The games array's length is checked before the time is accepted, so a scan that listed too few
  // or too many games is never reported.
  const std::size_t listed = std::get<Json>(*out)["games"].size();
  if (listed != expected) {
    std::fprintf(stderr, "store_games listed %zu games, not %zu\n", listed, expected);
    std::exit(1);
  }
  return took;
}

// Single-quotes a path for the shell. Each embedded ' becomes '\'' (close, escaped quote, reopen),
// so a'b becomes 'a'\''b'.
std::string quote(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The seconds a Python script prints; exits when it fails.
double python_seconds(const std::string& command) {
  // popen runs the command through the shell. Only the first line is read, up to 63 characters,
  // which is enough for the printed median.
  FILE* pipe = ::popen(command.c_str(), "r");
  char buf[64] = {};
  const bool read = pipe != nullptr && std::fgets(buf, sizeof buf, pipe) != nullptr;
  // A nonzero exit, such as the script's failed count assertion, makes pclose nonzero and ends the
  // benchmark.
  if (pipe == nullptr || ::pclose(pipe) != 0 || !read) {
    std::fprintf(stderr, "python3-vdf run failed: %s\n", command.c_str());
    std::exit(1);
  }
  return std::atof(buf);
}

// A machine of its own Windows root; runs switch to it.
struct Machine {
  fs::path root;
  // Overwrites a process-wide variable. Each contender therefore calls use() before its run,
  // because interleaved rounds switch between machines.
  void use() const { ::setenv("ORBLN_WINDOWS_ROOT", root.c_str(), 1); }
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  int games = kDefaultGames;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--games") == 0 && i + 1 < argc) {
      // At least two games, so each library gets one.
      games = std::max(2, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: bench_store_scan [--runs N] [--games N]\n");
      return 2;
    }
  }
  // The default gives 20,000 games.
  const int large_games = games * 10;

  orbel::testing::PrivateHome home("bench-store-scan");
  // Each machine is built under the private home, and only its root is kept for use().
  const auto make = [&](const char* name, int count) {
    orbel::testing::WindowsMachine pc(home.root() / name);
    build_machine(pc, count);
    return Machine{pc.root()};
  };
  std::fprintf(stderr, "making machines of %d and %d Steam games...\n", games, large_games);
  const Machine small = make("small", games);
  const Machine large = make("large", large_games);
  // It starts as a copy of "small" in size and then gains the other stores.
  const Machine every = make("every", games);
  orbel::testing::WindowsMachine pc(every.root);
  add_other_stores(pc);
  // With the default, this is listed_games(2000) + 225 + 200.
  const std::size_t every_games = listed_games(games) + static_cast<std::size_t>(kUninstallGames + kEpicGames);

  orbel::AppState state;
  orbel::Runtime runtime;
  orbel::App app{&state, &runtime, nullptr, nullptr};
  orbel::Dispatcher dispatcher(app);

  const fs::path script = home.root() / "scan.py";
  orbel::testing::write_bytes(script, kPython);
  // One run per Python process. The interleaved rounds supply the repeats whose median is taken.
  // Only the Steam folder has a userdata folder, so play time comes from there.
  const auto python = [&](const Machine& m, int count) {
    m.use();
    return python_seconds(fmt::format("/usr/bin/python3 {} {} {} 1 {}", quote(script), quote(pc.native(kSteam)),
                                      quote(pc.native(kLibrary)), count));
  };
  const auto ours = [&](const Machine& m, std::size_t count) {
    m.use();
    return store_games_seconds(dispatcher, count);
  };
  // The results' order follows this list: t[0] to t[3] in pairs per machine, and t[4] for every
  // store.
  const std::vector<orbel::bench::Contender> steam = {
      {"ours, small", [&] { return ours(small, listed_games(games)); }},
      {"python3-vdf, small", [&] { return python(small, games); }},
      {"ours, large", [&] { return ours(large, listed_games(large_games)); }},
      {"python3-vdf, large", [&] { return python(large, large_games); }},
      {"ours, every store", [&] { return ours(every, every_games); }},
  };
  for (const auto& c : steam) c.run();  // file caches filled, the registry read
  const auto t = orbel::bench::interleaved(steam, runs);

  // Steam's application information for the installed games.
  every.use();
  // The appinfo file is written only after the Steam rounds, so those timings never include it.
  const fs::path appinfo = pc.native(std::string(kSteam) + R"(\appcache\appinfo.vdf)");
  fs::create_directories(appinfo.parent_path());
  write_appinfo(appinfo);
  const fs::path appinfo_script = home.root() / "appinfo.py";
  orbel::testing::write_bytes(appinfo_script, kPythonAppinfo);
  const std::vector<orbel::bench::Contender> appinfo_runs = {
      {"ours, appinfo fresh",
       [&] {
         // A new write time: what was remembered of the file cannot answer.
         fs::last_write_time(appinfo, fs::last_write_time(appinfo) + std::chrono::seconds(1));
         // The same call as the next contender. The only difference is the write time moved just
         // before it.
         return ours(every, every_games);
       }},
      {"ours, appinfo remembered", [&] { return ours(every, every_games); }},
      {"python3-vdf, appinfo",
       [&] {
         // The count `games` becomes the script's wanted set of ids 100000 + i * 10.
         return python_seconds(
             fmt::format("/usr/bin/python3 {} {} 1 {}", quote(appinfo_script), quote(appinfo), games));
       }},
  };
  // Fresh, remembered and Python runs alternate in each round. Each fresh run bumps the time
  // again, after a remembered run has used the file.
  const auto a = orbel::bench::interleaved(appinfo_runs, runs);
  // Stops the runtime after the last dispatcher call and before the results are printed.
  runtime.shutdown();

  // Median seconds in milliseconds.
  const auto ms = [](const std::vector<double>& v) { return orbel::bench::median_seconds(v) * 1000; };
  fmt::print("{} interleaved rounds, sync before each run; load average {}\n", runs, orbel::bench::load_average());
  fmt::print("Steam games in 2 libraries, play time of as many apps for {} users:\n", kUsers);
  // Each tuple pairs a machine's two result lists. The ratio is Python over ours, so a value above
  // 1 means Python took longer.
  for (const auto& [label, mine, theirs, count] :
       {std::tuple{"small", &t[0], &t[1], games}, std::tuple{"large", &t[2], &t[3], large_games}}) {
    fmt::print("  {:>6} games: store_games {:8.1f} ms, python3-vdf {:8.1f} ms, python3-vdf/ours {:5.1f}x ({})\n", count,
               ms(*mine), ms(*theirs), orbel::bench::median_ratio(*theirs, *mine), label);
  }
  fmt::print("with {} Uninstall entries ({} EA, Blizzard and Rockstar games) and {} Epic games:\n", kUninstallKeys,
             kUninstallGames, kEpicGames);
  fmt::print("  store_games, every store: {:8.1f} ms ({} games)\n", ms(t[4]), every_games);
  // The size is in decimal megabytes, about 150 for 60,000 entries.
  fmt::print("with an appinfo.vdf of {} entries ({:.0f} MB), {} wanted:\n", kAppInfoEntries,
             static_cast<double>(fs::file_size(appinfo)) / 1e6, games);
  fmt::print("  store_games, appinfo fresh:      {:8.1f} ms\n", ms(a[0]));
  fmt::print("  store_games, appinfo remembered: {:8.1f} ms\n", ms(a[1]));
  fmt::print("  python3-vdf, wanted entries:     {:8.1f} ms (the file walked, binary_loads)\n", ms(a[2]));
  return 0;
}
