// fortnite_image_replace, _restore, _restore_all and _reapply through the
// dispatcher, on a cache whose pictures convert makes at test time.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vips/vips.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "orbel/base/hash.hpp"
#include "orbel/creator/fortnite/image_state.hpp"
#include "orbel/image/format.hpp"
#include "picture_app.hpp"
#include "picture_difference.hpp"
#include "planted_fifo.hpp"

// Declared here so start_invoke can hand this test process's whole environment to the spawned
// orbel-invoke, which then sees the same settings as the in-process app.
extern char** environ;

namespace fs = std::filesystem;
using namespace orbel::testing;
using orbel::Json;
namespace image = orbel::image;

namespace {

// The tests expect this URL to give the key "art:lobby-season"; that key also names the stored
// custom PNG, as the first 24 hex characters of its SHA-256 followed by ".png".
constexpr const char* kLobbyUrl = "https://cdn2.unrealengine.com/Lobby-Season-1920x1080-3fa9c0e21b.jpg";
// Another size of the same picture: the same key, "art:lobby-season".
constexpr const char* kLobbySmallUrl = "https://cdn2.unrealengine.com/Lobby-Season-512x512-77aa00bb11.jpg";
// 40 shifted left by 20 is 40 × 1,048,576 = 41,943,040 bytes. A chosen file of exactly this size
// passes the size check, and one byte more is refused as too big.
constexpr std::uint64_t k40MiB = 40ull << 20;

// What ImageMagick's identify prints for a file with this format.
std::string identify(const fs::path& file, const std::string& format) {
  // popen runs the command through the shell, so both the format and the path go through
  // shell_quote and stay single words.
  const std::string cmd = "identify -format " + shell_quote(format) + " " + shell_quote(file.string());
  std::string out;
  // If popen fails the answer stays empty, so a comparison such as the "92" quality check fails
  // instead of the test stopping.
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    // fgets reads at most 255 characters per call; longer output arrives over several turns of the
    // loop and is appended in order.
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
  }
  return out;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  // A folder not yet made counts as empty, so tests can check originals() or custom() before any
  // replacement has created them.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The hidden temporaries of write_atomic (".<name>.<16 hex>.tmp") in `dir`.
std::set<std::string> temporaries_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& name : names_in(dir)) {
    // Only the leading dot and the ".tmp" end are checked, which is looser than the write_atomic
    // pattern. Any hidden ".tmp" file in the folder is counted.
    if (name.starts_with(".") && name.ends_with(".tmp")) out.insert(name);
  }
  return out;
}

// Starts orbel-invoke COMMAND ARGS with this test's environment, its answer
// into `out`.
pid_t start_invoke(const std::string& command, const std::string& args, const fs::path& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes to `out`, truncated on each spawn, so the file holds only the
  // answer of the latest run.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all = {ORBEL_INVOKE_PATH, command, args};
  std::vector<char*> argv;
  // `all` owns the strings and outlives posix_spawn; data() gives the mutable char pointers that
  // argv needs, and the final nullptr ends the list.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // When the spawn fails, the test records a failure and pid keeps its initial -1.
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void wait_for(pid_t pid) {
  int status = 0;
  // The wait repeats only while a signal interrupts it. It ends once the child has been reaped, or
  // on any other error.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

class FortniteReplace : public PictureApp {
 protected:
  // A picture the user picks, outside the cache.
  fs::path chosen(const std::string& name, const std::string& convert_args) {
    // Pictures go under scratch "pictures", outside cms.files(), so a chosen source is never
    // itself an indexed cache file.
    const fs::path p = app.scratch("pictures") / name;
    make_picture(p, convert_args);
    return p;
  }
  std::string cache_bytes(const std::string& file) const { return read_bytes(cms.files() / file); }
  // Empty for a success; for a rejection, the "message" member, or an empty string when it is
  // absent.
  std::string error_text(const CallResult& r) const { return r ? "" : rejection(r).value("message", ""); }
};

// The source is 1000 wide by 500 tall after the rotation. To cover 512×512 it is scaled by 512/500
// = 1.024 to 1024×512, and the middle 512 columns are kept, dropping 256 on each side.
TEST_F(FortniteReplace, JpegIsCutFromTheCentreOfTheScaledPicture) {
  cached("lobby.jpg", "-size 512x512 xc:gray", kLobbyUrl);
  const std::string original = cache_bytes("lobby.jpg");
  // Colour runs from left to right, so a cut from anywhere but the centre shows.
  const fs::path pick = chosen("wide.png", "-size 500x1000 gradient:red-blue -rotate -90");
  auto r = replace("lobby.jpg", pick);
  ASSERT_TRUE(r) << value(r).dump();
  EXPECT_EQ(r->at("ok"), true);
  EXPECT_TRUE(r->at("running").is_boolean());

  const std::string written = cache_bytes("lobby.jpg");
  ASSERT_EQ(image::sniff(written), image::ImageFormat::Jpeg);
  // identify's %Q reports the JPEG quality the encoder used, so the written cache JPEG is expected
  // at quality 92.
  EXPECT_EQ(identify(cms.files() / "lobby.jpg", "%Q"), "92");
  const auto ours = decoded(written);
  ASSERT_EQ(ours.size(), (image::ImageSize{512, 512}));

  const fs::path centre = app.scratch("ref") / "centre.png";
  const fs::path left = app.scratch("ref") / "left.png";
  // The "^" makes the smaller side reach 512, giving 1024×512 from 1000×500. Extent then crops to
  // 512×512 around the gravity set in front, centre or west.
  const std::string cover = shell_quote(pick.string()) + " -filter Lanczos -resize 512x512^ -extent 512x512";
  make_picture(centre, "-gravity center " + cover);
  make_picture(left, "-gravity west " + cover);
  // Under 3 against the centred cut and over 20 against the left-hand one: with a left-to-right
  // gradient, only a centred crop meets both.
  EXPECT_LT(mean_difference(ours, decoded(read_bytes(centre))), 3.0);
  EXPECT_GT(mean_difference(ours, decoded(read_bytes(left))), 20.0);

  // The game's bytes backed up, the chosen picture kept as PNG, one entry.
  EXPECT_EQ(read_bytes(originals() / "lobby.jpg"), original);
  const std::string key = "art:lobby-season";
  const std::string custom_name = orbel::sha256_hex(key).substr(0, 24) + ".png";
  const std::string stored = read_bytes(custom() / custom_name);
  EXPECT_EQ(image::sniff(stored), image::ImageFormat::Png);
  // The stored PNG keeps the chosen picture at its own 1000×500 size; only the cache copy is cut
  // to 512×512.
  EXPECT_EQ(decoded(stored).size(), (image::ImageSize{1000, 500}));
  const Json state = state_file();
  ASSERT_EQ(state.size(), 1u) << state.dump();
  const Json& entry = state[key];
  const std::string hash = orbel::sha256_hex(written);
  EXPECT_EQ(entry["custom"], custom_name);
  EXPECT_EQ(entry["file"], "lobby.jpg");
  EXPECT_EQ(entry["url"], kLobbyUrl);
  // Both "written" and the per-file map hold the SHA-256 of the bytes now in the cache file, which
  // is how later reapply and restore calls can tell whether the game has changed that file.
  EXPECT_EQ(entry["written"], hash);
  EXPECT_EQ(entry["files"], (Json{{"lobby.jpg", hash}}));
  EXPECT_TRUE(entry["date"].get<std::string>().ends_with("+00:00")) << entry["date"];
  // Written sorted, with a two-space indent.
  EXPECT_TRUE(read_bytes(app.data() / "fortnite_images" / "state.json")
                  .starts_with("{\n  \"art:lobby-season\": {\n    \"custom\""));
}

// The pick is 30×30 with only its left half painted, so the PNG result must keep an alpha channel,
// while each file keeps its own size and format.
TEST_F(FortniteReplace, EachCachePictureKeepsItsFormat) {
  cached("icon.png", "-size 64x48 xc:gray", "https://cdn.example/Icon-Png.png");
  cached("wrap.webp", "-size 60x40 xc:gray -quality 70", "https://cdn.example/Wrap-Lossy.webp");
  const fs::path pick = chosen("pick.png", "-size 30x30 xc:none -fill red -draw 'rectangle 0,0 14,29'");
  ASSERT_TRUE(replace("icon.png", pick));
  ASSERT_TRUE(replace("wrap.webp", pick));

  const std::string png = cache_bytes("icon.png");
  EXPECT_EQ(image::sniff(png), image::ImageFormat::Png);
  EXPECT_EQ(decoded(png).size(), (image::ImageSize{64, 48}));
  EXPECT_TRUE(decoded(png).has_alpha());
  const std::string webp = cache_bytes("wrap.webp");
  ASSERT_EQ(image::sniff(webp), image::ImageFormat::WebP);
  // Lossless: a VP8L chunk, no lossy VP8 one.
  EXPECT_NE(webp.find("VP8L"), std::string::npos);
  // "VP8 " with a trailing space is the chunk tag of lossy WebP data; its absence, together with
  // VP8L, shows the WebP was re-encoded losslessly even though the game's file was lossy.
  EXPECT_EQ(webp.find("VP8 "), std::string::npos);
  EXPECT_EQ(decoded(webp).size(), (image::ImageSize{60, 40}));
}

// The second replacement must not copy the first replacement's output over the backup.
TEST_F(FortniteReplace, ASecondReplacementKeepsTheGamesBackup) {
  cached("a.jpg", "-size 100x100 xc:gray", kLobbyUrl);
  // Another file of the game's folder whose name write_atomic's temporary
  // would have taken.
  write_bytes(cms.files() / "a.tmp", "the game's own file");
  const std::string original = cache_bytes("a.jpg");
  ASSERT_TRUE(replace("a.jpg", chosen("one.png", "-size 50x50 xc:red")));
  ASSERT_TRUE(replace("a.jpg", chosen("two.png", "-size 50x50 xc:blue")));
  EXPECT_EQ(read_bytes(originals() / "a.jpg"), original);
  EXPECT_EQ(read_bytes(cms.files() / "a.tmp"), "the game's own file");
  // Only these two names remain, so neither write left a temporary behind or touched the game's
  // look-alike "a.tmp".
  EXPECT_EQ(names_in(cms.files()), (std::set<std::string>{"a.jpg", "a.tmp"}));
  EXPECT_EQ(names_in(originals()), (std::set<std::string>{"a.jpg"}));
  // The second picture is the one in place.
  const fs::path blue = app.scratch("ref") / "blue.png";
  make_picture(blue, "-size 100x100 xc:blue");
  // A mean difference under 3 from a plain blue picture shows the cache holds the second pick, not
  // the first.
  EXPECT_LT(mean_difference(decoded(cache_bytes("a.jpg")), decoded(read_bytes(blue))), 3.0);
}

// Every case below must be refused; the final checks (no backup, no custom copy, no state file)
// show that validation comes before any write.
TEST_F(FortniteReplace, ChosenFilesAreCheckedBeforeAnythingIsWritten) {
  cached("a.png", "-size 20x20 xc:gray", kLobbyUrl);
  const fs::path dir = app.scratch("sources");
  write_bytes(dir / "text.png", "just words");
  write_bytes(dir / "exact.bin", "");
  // resize_file pads with zero bytes, so this file is exactly at the limit and gets through the
  // size check, then fails as an unknown format.
  fs::resize_file(dir / "exact.bin", k40MiB);  // zeros: accepted in size, not a picture
  write_bytes(dir / "big.png", "");
  fs::resize_file(dir / "big.png", k40MiB + 1);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const fs::path real = chosen("real.png", "-size 8x8 xc:red");  // only a NUL keeps it from being taken

  struct Case {
    std::string file;
    std::string source;
    const char* code;
    std::string message;
  };
  const std::string unsupported = "Format d'image non pris en charge : ";
  // A directory, /dev/zero and a FIFO are all refused as "not a file" rather than read. A FIFO
  // opened for reading could block, and /dev/zero never ends.
  const Case cases[] = {
      {"a.png", (dir / "missing.png").string(), "not_found", "Image choisie introuvable."},
      {"a.png", real.string() + std::string(1, '\0') + ".txt", "not_found", "Image choisie introuvable."},
      {"a.png", (dir / "big.png").string(), "too_big", "Image trop lourde (40 Mo maximum)."},
      {"a.png", (dir / "exact.bin").string(), "image", unsupported + "format d'image inconnu"},
      {"a.png", (dir / "text.png").string(), "image", unsupported + "format d'image inconnu"},
      {"a.png", "/dev/zero", "image", unsupported + "ce n'est pas un fichier."},
      {"a.png", (dir / "pipe").string(), "image", unsupported + "ce n'est pas un fichier."},
      {"a.png", dir.string(), "image", unsupported + "ce n'est pas un fichier."},
      {"../a.png", (dir / "text.png").string(), "bad_request", "Nom d'image invalide."},
      {"unindexed.png", (dir / "text.png").string(), "not_found", "Image introuvable dans le cache de Fortnite."},
  };
  // SCOPED_TRACE tags each failure with the source path, because several cases share the same file
  // and the same expected message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto r = replace(c.file, c.source);
    EXPECT_EQ(code_of(r), c.code);
    EXPECT_EQ(error_text(r), c.message);
  }
  EXPECT_TRUE(names_in(originals()).empty());
  EXPECT_TRUE(names_in(custom()).empty());
  EXPECT_FALSE(fs::exists(app.data() / "fortnite_images" / "state.json"));
}

// pc.native maps the Windows path onto a local file; the command gets the backslash path
// unchanged. The cache differing from its backup shows the picture was found and written.
TEST_F(FortniteReplace, TheSourceMayBeAWindowsPath) {
  cached("a.png", "-size 20x20 xc:gray", kLobbyUrl);
  make_picture(pc.native(R"(C:\Users\Player\Pictures\Mine.png)"), "-size 20x20 xc:red");
  auto r = app.call("fortnite_image_replace", {{"file", "a.png"}, {"source", R"(C:\Users\Player\Pictures\Mine.png)"}});
  ASSERT_TRUE(r) << value(r).dump();
  EXPECT_NE(cache_bytes("a.png"), read_bytes(originals() / "a.png"));
}

// Both URLs give the same key, so one replacement covers both cache files. Its answer and the
// state's "files" map end up holding both.
TEST_F(FortniteReplace, TwoSizesOfOnePictureSettleAndComeBackWhole) {
  cached("big.jpg", "-size 192x108 xc:gray", kLobbyUrl);
  cached("small.jpg", "-size 64x64 xc:silver", kLobbySmallUrl);
  const std::string big = cache_bytes("big.jpg");
  const std::string small = cache_bytes("small.jpg");
  ASSERT_TRUE(replace("big.jpg", chosen("mine.png", "-size 90x90 xc:orange")));

  auto reapply = [&] { return value(app.call("fortnite_image_reapply")); };
  // The first reapply writes the other size: small.jpg, still at its own 64×64. The next three
  // find every file holding its recorded hash and report 0.
  EXPECT_EQ(reapply(), (Json{{"reapplied", 1}}));  // the other size
  EXPECT_EQ(decoded(cache_bytes("small.jpg")).size(), (image::ImageSize{64, 64}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reapply(), (Json{{"reapplied", 0}}));
  // Neither backup was overwritten by the launcher's own picture.
  EXPECT_EQ(read_bytes(originals() / "big.jpg"), big);
  EXPECT_EQ(read_bytes(originals() / "small.jpg"), small);
  const Json files = state_file()["art:lobby-season"]["files"];
  EXPECT_EQ(files.size(), 2u);

  // Restoring one file of a key restores every file of that key and removes the entry, both
  // backups and the custom picture together.
  EXPECT_EQ(value(restore("small.jpg")), (Json{{"ok", true}}));
  EXPECT_EQ(cache_bytes("big.jpg"), big);
  EXPECT_EQ(cache_bytes("small.jpg"), small);
  EXPECT_TRUE(names_in(originals()).empty());
  EXPECT_TRUE(names_in(custom()).empty());
  EXPECT_EQ(state_file(), Json::object());
}

TEST_F(FortniteReplace, AGameRedownloadIsReappliedOnceAndRestoreLeavesTheGamesNewFile) {
  cached("a.jpg", "-size 64x64 xc:gray", kLobbyUrl);
  ASSERT_TRUE(replace("a.jpg", chosen("mine.png", "-size 64x64 xc:red")));
  const std::string mine = cache_bytes("a.jpg");

  // This simulates the game downloading the picture again: a.jpg no longer holds the written hash.
  make_picture(cms.files() / "a.jpg", "-size 64x64 xc:navy");
  const std::string redownloaded = cache_bytes("a.jpg");
  EXPECT_EQ(value(app.call("fortnite_image_reapply")), (Json{{"reapplied", 1}}));
  // The reapplied bytes equal the first output, so encoding the same custom picture gives the same
  // bytes. The backup now holds the game's new download.
  EXPECT_EQ(cache_bytes("a.jpg"), mine);
  EXPECT_EQ(read_bytes(originals() / "a.jpg"), redownloaded);  // the backup follows the game
  EXPECT_EQ(value(app.call("fortnite_image_reapply")), (Json{{"reapplied", 0}}));

  // A second game download, then restore: the test expects the game's newest file to be left in
  // place, not overwritten with the older backup.
  make_picture(cms.files() / "a.jpg", "-size 64x64 xc:teal");
  const std::string newest = cache_bytes("a.jpg");
  EXPECT_EQ(value(restore("a.jpg")), (Json{{"ok", true}}));
  EXPECT_EQ(cache_bytes("a.jpg"), newest);
  EXPECT_TRUE(names_in(originals()).empty());
  EXPECT_TRUE(names_in(custom()).empty());
  EXPECT_EQ(state_file(), Json::object());
}

TEST_F(FortniteReplace, RestoreWithoutReplacementOrWithoutBackup) {
  cached("a.jpg", "-size 64x64 xc:gray", kLobbyUrl);
  // Never replaced: false, and the state file written all the same.
  EXPECT_EQ(value(restore("a.jpg")), (Json{{"ok", false}}));
  EXPECT_EQ(state_file(), Json::object());

  ASSERT_TRUE(replace("a.jpg", chosen("mine.png", "-size 64x64 xc:red")));
  const std::string mine = cache_bytes("a.jpg");
  // Removing the backup by hand makes restore fail with not_found. The cache, the state entry and
  // the custom picture are all kept.
  fs::remove(originals() / "a.jpg");
  auto r = restore("a.jpg");
  EXPECT_EQ(code_of(r), "not_found");
  EXPECT_EQ(error_text(r), "Sauvegarde de l'original introuvable : l'image reste modifiée.");
  EXPECT_EQ(cache_bytes("a.jpg"), mine);
  EXPECT_TRUE(state_file().contains("art:lobby-season"));
  EXPECT_EQ(names_in(custom()).size(), 1u);
  // restore-all leaves that entry and does not count it.
  EXPECT_EQ(value(app.call("fortnite_image_restore_all")), (Json{{"restored", 0}}));
  EXPECT_TRUE(state_file().contains("art:lobby-season"));
}

TEST_F(FortniteReplace, RestoreAllKeepsWhatItDidBeforeAnError) {
  cached("a.jpg", "-size 64x64 xc:gray", kLobbyUrl);
  cached("b.png", "-size 64x64 xc:gray", "https://cdn.example/Banner-Other.png");
  const std::string a = cache_bytes("a.jpg");
  const std::string b = cache_bytes("b.png");
  const fs::path pick = chosen("mine.png", "-size 64x64 xc:red");
  ASSERT_TRUE(replace("a.jpg", pick));
  ASSERT_TRUE(replace("b.png", pick));

  // A hand-edited entry after both, in key order, that cannot be undone.
  Json state = state_file();
  // "zz" sorts after the two real keys, so restore-all undoes both before it meets this entry,
  // whose "../escape" file name is refused as bad_request.
  state["zz"] = {{"file", "../escape"}, {"written", "x"}};
  write_bytes(app.data() / "fortnite_images" / "state.json", state.dump());
  auto r = app.call("fortnite_image_restore_all");
  EXPECT_EQ(code_of(r), "bad_request");
  EXPECT_EQ(cache_bytes("a.jpg"), a);
  EXPECT_EQ(cache_bytes("b.png"), b);
  // Work done before the error is saved: both files are back, and only the bad entry is left in
  // the state.
  EXPECT_EQ(state_file(), (Json{{"zz", {{"file", "../escape"}, {"written", "x"}}}}));

  state = state_file();
  state.erase("zz");
  write_bytes(app.data() / "fortnite_images" / "state.json", state.dump());
  // With the bad entry gone the state is empty, so nothing is left to restore.
  EXPECT_EQ(value(app.call("fortnite_image_restore_all")), (Json{{"restored", 0}}));
}

TEST_F(FortniteReplace, AnInvalidStateFileIsKeptAside) {
  cached("a.jpg", "-size 64x64 xc:gray", kLobbyUrl);
  const fs::path dir = app.data() / "fortnite_images";
  // The strict parser rejects this text, so the file is handled as invalid: moved aside, with an
  // empty state used in its place.
  const std::string bom = "\xEF\xBB\xBF{\"art:lobby-season\": {\"file\": \"a.jpg\"}}";
  write_bytes(dir / "state.json", bom);
  // Read as empty: the picture is "original" and nothing is restored.
  EXPECT_EQ(value(restore("a.jpg")), (Json{{"ok", false}}));
  EXPECT_EQ(read_bytes(dir / "state.json.invalid"), bom);
  EXPECT_EQ(state_file(), Json::object());

  write_bytes(dir / "state.json", "[1, 2]");
  ASSERT_TRUE(replace("a.jpg", chosen("mine.png", "-size 64x64 xc:red")));
  EXPECT_EQ(read_bytes(dir / "state.json.invalid"), bom);
  // A second invalid file goes to ".invalid-2", so the first copy set aside is not overwritten.
  EXPECT_EQ(read_bytes(dir / "state.json.invalid-2"), "[1, 2]");
  EXPECT_TRUE(state_file().contains("art:lobby-season"));
}

TEST_F(FortniteReplace, ConcurrentReplacementsLoseNoEntry) {
  const fs::path pick = chosen("mine.png", "-size 32x32 xc:red");
  for (int i = 0; i < 8; ++i) {
    // Each of the eight files gets its own URL, and so its own key and state entry.
    const std::string file = "p" + std::to_string(i) + ".png";
    make_picture(cms.files() / file, "-size 48x48 xc:gray");
    cms.download("k" + std::to_string(i), file, "https://cdn.example/Picture-" + std::string(1, 'a' + i) + ".png");
  }
  cms.write_index();

  // All eight in flight at once, as the page may send them.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<orbel::Outcome> outcomes;
  for (int i = 0; i < 8; ++i) {
    // dispatcher.invoke returns before the work is done; each answer arrives through the callback,
    // which appends under `mu` and wakes the waiting test thread.
    app.dispatcher.invoke("fortnite_image_replace",
                          Json{{"file", "p" + std::to_string(i) + ".png"}, {"source", pick.string()}},
                          [&](orbel::Outcome o) {
                            std::lock_guard g(mu);
                            outcomes.push_back(std::move(o));
                            cv.notify_all();
                          });
  }
  std::unique_lock lock(mu);
  // The predicate guards against spurious wake-ups, and wait_for returns false once 60 seconds
  // pass without all eight answers.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return outcomes.size() == 8; }));
  for (const auto& o : outcomes) EXPECT_TRUE(o) << o.error().dump();
  // Eight entries and eight backups: no replacement overwrote another's state update.
  EXPECT_EQ(state_file().size(), 8u);
  EXPECT_EQ(names_in(originals()).size(), 8u);
}

// A replacement stopped between saving the state and writing the cache file,
// as a kill there would stop it, never costs the game's original: after any
// such sequence a replacement still works and restore gives the game's bytes
// back. "stop" is a replacement stopped there; "lose state" deletes
// "state.json" (a backup found then is never written over).
TEST_F(FortniteReplace, AReplacementCutShortNeverCostsTheOriginal) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"the first replacement stopped", {"stop", "replace"}},
      {"a later replacement stopped", {"replace", "stop", "replace"}},
      {"stopped twice in a row", {"replace", "stop", "stop", "replace"}},
      {"stopped, with nothing after", {"replace", "stop"}},
      {"the state file lost", {"replace", "lose state", "replace"}},
      {"stopped, then the state file lost", {"replace", "stop", "lose state", "replace"}},
  };
  const std::vector<std::string> colours = {"red", "blue", "green", "orange", "purple"};
  const fs::path state = app.data() / "fortnite_images" / "state.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from no app data at all and a freshly made gray lobby.jpg, so cases do not
    // see each other's backups.
    fs::remove_all(app.data() / "fortnite_images");
    cached("lobby.jpg", "-size 64x64 xc:gray", kLobbyUrl);
    const std::string original = cache_bytes("lobby.jpg");
    std::size_t picks = 0;
    for (const auto& step : c.steps) {
      if (step == "lose state") {
        fs::remove(state);
        continue;
      }
      // Only replacement steps draw a colour; no case has more than four of them, so five colours
      // give each pick a picture different from the last.
      const std::string colour = colours.at(picks++ % colours.size());
      const fs::path pick = chosen(colour + ".png", "-size 40x40 xc:" + colour);
      if (step == "stop") {
        // The hook throws just before the cache write, and it is cleared right after the call so
        // later steps run to their end. The thrown error comes back as code "internal".
        orbel::fortnite::set_before_cache_write_for_tests([] { throw std::runtime_error("stopped here"); });
        const auto stopped = replace("lobby.jpg", pick);
        orbel::fortnite::set_before_cache_write_for_tests(nullptr);
        EXPECT_EQ(code_of(stopped), "internal");
      } else {
        ASSERT_TRUE(replace("lobby.jpg", pick));
      }
      // After every step, including a stop or a lost state file, the backup still holds the game's
      // first bytes.
      EXPECT_EQ(read_bytes(originals() / "lobby.jpg"), original) << "after " << step;
    }
    EXPECT_EQ(value(restore("lobby.jpg")), (Json{{"ok", true}}));
    EXPECT_EQ(cache_bytes("lobby.jpg"), original);
    EXPECT_TRUE(names_in(originals()).empty());
  }
}

// A write killed before its rename leaves its hidden temporary beside the
// file; the next write of that file removes it, in the game's folder as in
// ours. Names that only look alike (the game's own files) stay.
TEST_F(FortniteReplace, TemporariesOfKilledWritesGoWithTheNextWrite) {
  cached("lobby.jpg", "-size 64x64 xc:gray", kLobbyUrl);
  const std::string original = cache_bytes("lobby.jpg");
  const fs::path images = app.data() / "fortnite_images";
  const std::string custom_name = orbel::sha256_hex("art:lobby-season").substr(0, 24) + ".png";
  // Each leftover follows the ".<name>.<16 lowercase hex>.tmp" form, one in each folder the
  // replacement writes.
  const std::vector<fs::path> leftovers = {
      cms.files() / ".lobby.jpg.0123456789abcdef.tmp",
      originals() / ".lobby.jpg.fedcba9876543210.tmp",
      custom() / ("." + custom_name + ".00000000deadbeef.tmp"),
      images / ".state.json.1111111111111111.tmp",
  };
  // Each name here breaks that form in one way: no hex part, uppercase hex, 15 hex digits, another
  // file's name, or no leading dot. So each must survive.
  const std::set<std::string> game_files = {
      ".lobby.jpg.tmp",
      ".lobby.jpg.0123456789ABCDEF.tmp",
      ".lobby.jpg.0123456789abcde.tmp",
      ".other.jpg.0123456789abcdef.tmp",
      "lobby.jpg.0123456789abcdef.tmp",
  };
  const auto plant = [&] {
    for (const auto& p : leftovers) write_bytes(p, "half written");
    for (const auto& name : game_files) write_bytes(cms.files() / name, "the game's own");
  };

  plant();
  ASSERT_TRUE(replace("lobby.jpg", chosen("mine.png", "-size 40x40 xc:red")));
  for (const auto& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& name : game_files) EXPECT_EQ(read_bytes(cms.files() / name), "the game's own") << name;

  // Restore writes the cache file and the state: their leftovers go too.
  plant();
  EXPECT_EQ(value(restore("lobby.jpg")), (Json{{"ok", true}}));
  EXPECT_EQ(cache_bytes("lobby.jpg"), original);
  // Restore writes only the cache file and the state, so only those two leftovers are checked
  // here.
  EXPECT_FALSE(fs::exists(leftovers[0]));
  EXPECT_FALSE(fs::exists(leftovers[3]));
  for (const auto& name : game_files) EXPECT_EQ(read_bytes(cms.files() / name), "the game's own") << name;
}

// orbel-invoke killed (SIGKILL) at moments spread over a whole replacement:
// after each kill restore gives the game's picture back, and once a
// replacement runs to its end no temporary is left in the cache folder or
// in ours.
TEST_F(FortniteReplace, AReplacementKilledAnywhereLeavesTheOriginalAndNoTemporary) {
  // Larger pictures make a full replacement take long enough for kills to land at different
  // stages.
  cached("lobby.png", "-size 600x400 gradient:gray-white", kLobbyUrl);
  const std::string original = cache_bytes("lobby.png");
  const fs::path pick = chosen("mine.png", "-size 900x600 gradient:red-blue");
  const std::string args = Json{{"file", "lobby.png"}, {"source", pick.string()}}.dump();
  const fs::path out = app.scratch("invoke") / "answer.txt";
  const fs::path images = app.data() / "fortnite_images";
  const std::vector<fs::path> folders = {cms.files(), images, originals(), custom()};

  // How long a whole replacement takes here.
  const auto start = std::chrono::steady_clock::now();
  wait_for(start_invoke("fortnite_image_replace", args, out));
  const auto whole = std::chrono::steady_clock::now() - start;
  // The answer file is printed if the first full run did not change the cache.
  ASSERT_NE(cache_bytes("lobby.png"), original) << read_bytes(out);
  ASSERT_EQ(value(restore("lobby.png")), (Json{{"ok", true}}));

  constexpr int kKills = 12;
  int left = 0;
  for (int i = 0; i < kKills; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    const pid_t pid = start_invoke("fortnite_image_replace", args, out);
    // Kill i comes at (i+1)/13 of a full run: with a 130 ms run, kills fall at 10, 20 and so on up
    // to 120 ms.
    std::this_thread::sleep_for(whole * (i + 1) / (kKills + 1));
    ::kill(pid, SIGKILL);
    wait_for(pid);
    // Temporaries left by kills are counted and printed but not asserted, since a killed write may
    // leave one until the next write of that file.
    for (const auto& dir : folders) left += static_cast<int>(temporaries_in(dir).size());
    // Restore must succeed and give the game's bytes back, whether the kill came before or after
    // the state was saved.
    ASSERT_TRUE(restore("lobby.png"));
    EXPECT_EQ(cache_bytes("lobby.png"), original);
  }
  ASSERT_TRUE(replace("lobby.png", pick));
  ASSERT_EQ(value(restore("lobby.png")), (Json{{"ok", true}}));
  EXPECT_EQ(cache_bytes("lobby.png"), original);
  for (const auto& dir : folders) EXPECT_EQ(temporaries_in(dir), std::set<std::string>{}) << dir;
  std::printf("%d kills, %d temporaries left by them\n", kKills, left);
}

// A FIFO in place of "state.json" or of a stored thumbnail is never waited
// on: every command answers as if the file were not there, and the next
// save keeps the FIFO aside rather than reading from it.
TEST_F(FortniteReplace, FifosInPlaceOfStateFilesAreNeverWaitedOn) {
  cached("lobby.jpg", "-size 64x64 xc:gray", kLobbyUrl);
  // A whole-second modification time makes the thumbnail name below predictable, since thumbnail
  // names carry seconds.
  set_mtime(cms.files() / "lobby.jpg", 1'700'000'000);
  const fs::path pick = chosen("pick.png", "-size 40x40 xc:red");
  const fs::path state = app.data() / "fortnite_images" / "state.json";
  // The thumbnail name holds the file name, the requested max of 360 and the modification time in
  // seconds.
  const fs::path thumb = app.data() / "cache" / "fortnite_thumbs" / "lobby.jpg.360.1700000000.jpg";
  struct Case {
    const char* command;
    Json args;
    fs::path fifo;
    const char* member;  // of the JSON answer; none for picture bytes
    Json expected;
  };
  // Each expected value is what the command gives with no state at all. The thumbnail case expects
  // JPEG bytes instead of a JSON member.
  const Case cases[] = {
      {"fortnite_images", Json::object(), state, "replaced", 0},
      {"fortnite_image", {{"file", "lobby.jpg"}, {"max", 360}}, thumb, nullptr, nullptr},
      {"fortnite_image_restore", {{"file", "lobby.jpg"}}, state, "ok", false},
      {"fortnite_image_restore_all", Json::object(), state, "restored", 0},
      {"fortnite_image_reapply", Json::object(), state, "reapplied", 0},
      {"fortnite_image_replace", {{"file", "lobby.jpg"}, {"source", pick.string()}}, state, "ok", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Each case starts without the state folder or the thumbnail folder, and then the FIFO is
    // planted at that case's path.
    fs::remove_all(app.data() / "fortnite_images");
    fs::remove_all(thumb.parent_path());
    const PlantedFifo fifo(c.fifo);
    const auto outcome = answers_without_waiting([&] { return app.call_raw(c.command, c.args); }, {&fifo});
    // The outer check is that answers_without_waiting produced an outcome at all; the inner check
    // is that the call itself succeeded.
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(*outcome) << outcome->error().dump();
    if (c.member == nullptr) {
      // A picture answer is the Bytes alternative of the outcome's variant, not Json.
      const auto* bytes = std::get_if<orbel::Bytes>(&**outcome);
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(image::sniff(bytes->data), image::ImageFormat::Jpeg);
    } else {
      EXPECT_EQ(std::get<Json>(**outcome).value(c.member, Json()), c.expected);
    }
  }
  // The replacement saved its state in the FIFO's place and kept the FIFO aside.
  EXPECT_TRUE(state_file().contains("art:lobby-season"));
  // The replace case runs last, so its state.json FIFO is the one found set aside at ".invalid".
  EXPECT_TRUE(fs::is_fifo(state.string() + ".invalid"));
}

}  // namespace
