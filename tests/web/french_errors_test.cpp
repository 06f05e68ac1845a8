// The system's and the HTTP library's failures as a French user reads them:
// the table itself, the HTTP session's real failures, and commands that
// truly fail (a read-only folder, a full disk, an unreachable port, ...).

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <curl/curl.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "hostile_site.hpp"
#include "orbel/base/system_text.hpp"
#include "orbel/core/error.hpp"
#include "orbel/web/http.hpp"
#include "test_app_site.hpp"

namespace orbel::testing {
namespace {

namespace fs = std::filesystem;

// The offline error given for a refused connection, compared as a whole.
const Json kOffline = {{"code", "offline"},
                       {"message", "Impossible de joindre le site Kavrin Interactive. Vérifie ta connexion."}};

// Builds the generic "io" error: French words, then the OS error number in parentheses.
Json file_error(int number, std::string_view words) {
  return Json{{"code", "io"}, {"message", fmt::format("Erreur de fichier : {} (os error {})", words, number)}};
}

// EACCES gets its own code, access_denied, with fixed advice; every other errno here shares "io".
TEST(FrenchWording, FileErrorsOfTheTable) {
  struct Case {
    int number;
    Json error;
  } cases[] = {
      {EACCES,
       {{"code", "access_denied"},
        {"message",
         "Windows refuse l'écriture dans ce dossier. Lance Orbel Launcher en administrateur ou choisis un dossier "
         "accessible."}}},
      {ENOENT, file_error(ENOENT, "fichier ou dossier introuvable")},
      {ENOSPC, file_error(ENOSPC, "plus de place sur le disque")},
      {EROFS, file_error(EROFS, "le disque ou le dossier est en lecture seule")},
      {ENOTDIR, file_error(ENOTDIR, "un élément du chemin n'est pas un dossier")},
      {ENAMETOOLONG, file_error(ENAMETOOLONG, "nom de fichier ou chemin trop long")},
      {EBUSY, file_error(EBUSY, "fichier ou périphérique occupé par un autre programme")},
      {ETXTBSY, file_error(ETXTBSY, "fichier ou périphérique occupé par un autre programme")},
      {EFBIG, file_error(EFBIG, "fichier trop volumineux")},
      {EOPNOTSUPP, file_error(EOPNOTSUPP, "opération non prise en charge par ce disque")},
      {EXDEV, file_error(EXDEV, "déplacement impossible d'un disque à un autre")},
      {EIO, file_error(EIO, "erreur de lecture ou d'écriture sur le disque")},
      {ETIMEDOUT, file_error(ETIMEDOUT, "délai d'attente dépassé")},
      // The rare rest keeps the system's own words.
      {ELOOP, file_error(ELOOP, "Too many levels of symbolic links")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // The generic category is checked first, then the system category with the same number.
    EXPECT_EQ(command_error_json(io_error(std::error_code(c.number, std::generic_category()))), c.error);
    // The same whichever category the number came in.
    EXPECT_EQ(command_error_json(io_error(std::error_code(c.number, std::system_category()))), c.error);
  }
  // system_error_text alone gives only the words and number, so permission denied reads "accès
  // refusé" here, not the access_denied advice.
  EXPECT_EQ(system_error_text(std::make_error_code(std::errc::permission_denied)), "accès refusé (os error 13)");
}

// curl_fault takes the curl code, the OS errno and whether the head was received; COULDNT_CONNECT
// is split by errno, OUT_OF_MEMORY by the head, and a code outside the table (RANGE_ERROR) gives
// no fault.
TEST(FrenchWording, TransferErrorsOfTheTable) {
  struct Case {
    CURLcode code;
    long os_errno;
    bool head_received;
    std::optional<std::string> words;
  } cases[] = {
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, false, "connexion refusée par le serveur"},
      {CURLE_COULDNT_CONNECT, ENETUNREACH, false, "serveur injoignable"},
      {CURLE_COULDNT_CONNECT, EHOSTUNREACH, false, "serveur injoignable"},
      {CURLE_COULDNT_RESOLVE_HOST, 0, false, "nom du serveur introuvable"},
      {CURLE_OPERATION_TIMEDOUT, 0, true, "délai d'attente dépassé"},
      {CURLE_SSL_CONNECT_ERROR, 0, false, "échec de la connexion sécurisée (TLS)"},
      {CURLE_PEER_FAILED_VERIFICATION, 0, false, "échec de la connexion sécurisée (TLS)"},
      // libcurl's "Out of memory" before the head: a header line too long.
      {CURLE_OUT_OF_MEMORY, 0, false, "réponse du serveur trop volumineuse"},
      {CURLE_OUT_OF_MEMORY, 0, true, "mémoire insuffisante"},
      {CURLE_URL_MALFORMAT, 0, false, "adresse invalide"},
      {CURLE_RECV_ERROR, ECONNRESET, true, "la connexion a été coupée"},
      {CURLE_PARTIAL_FILE, 0, true, "la connexion a été coupée"},
      {CURLE_TOO_MANY_REDIRECTS, 0, true, "trop de redirections"},
      {CURLE_WEIRD_SERVER_REPLY, 0, false, "réponse du serveur incompréhensible"},
      {CURLE_RANGE_ERROR, 0, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(curl_easy_strerror(c.code));
    const auto fault = curl_fault(c.code, c.os_errno, c.head_received);
    // A missing fault is compared as nullopt, so the table's last row expects no words.
    EXPECT_EQ(fault ? std::optional<std::string>(fault_text(*fault)) : std::nullopt, c.words);
  }
}

// Real failures of the HTTP session, as its error says them.
TEST(FrenchWording, HttpSessionFailures) {
  // Plain text in answer to the TLS greeting.
  HostileSite plain_only([](HostileSite::Connection& c) { c.send("HTTP/1.1 400 Bad Request\r\n\r\n"); },
                         HostileSite::Start::AtOnce);
  // The fake site serves a reply delayed ten seconds and a 100,000-byte body cut after 1000 bytes.
  FakeSite site;
  site.on("GET", "/slow", Reply::ok().after(std::chrono::seconds(10)));
  site.on("GET", "/cut", Reply::bytes(std::string(100'000, 'x')).dropped_after(1000));
  // One session for all cases; each request sets its own time-out.
  auto http = HttpSession::create(default_http_options());
  ASSERT_TRUE(http);
  const std::string plain = "127.0.0.1:" + std::to_string(site.port());
  // The time-out defaults to none, so only the slow case shortens its wait, to 500 ms.
  struct Case {
    const char* name;
    std::string url;
    HttpErrorKind kind;
    std::string message;
    std::optional<std::chrono::milliseconds> timeout = std::nullopt;
  } cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(closed_port()) + "/", HttpErrorKind::Connect,
       "connexion refusée par le serveur"},
      {"TLS to a plain server", "https://127.0.0.1:" + std::to_string(plain_only.port()) + "/",
       HttpErrorKind::Transport, "échec de la connexion sécurisée (TLS)"},
      {"no answer in time", "http://" + plain + "/slow", HttpErrorKind::Timeout, "délai d'attente dépassé",
       std::chrono::milliseconds(500)},
      {"cut in the body", "http://" + plain + "/cut", HttpErrorKind::Transport, "la connexion a été coupée"},
      {"bad host name", "http://bad host/", HttpErrorKind::InvalidUrl, "adresse invalide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    request.url = c.url;
    request.timeout = c.timeout;
    // The error's kind tells connect, time-out, transport and bad address apart; a space in the
    // host name makes the URL invalid.
    auto answer = (*http)->fetch(request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, c.kind);
    EXPECT_EQ(answer.error().message, c.message);
  }
}

// A mount namespace of the test's own, so that it can mount a read-only or a
// full file system as root and leave the machine's mounts alone. Only before
// any thread starts: a process with threads cannot leave its namespace.
bool private_mounts() {
  // unshare gives the process a new mount namespace, and remounting "/" recursively private stops
  // the test's mounts from reaching the outer namespace; false means the mount cases are skipped.
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A mount that goes away with the case.
class Mounted {
 public:
  // Holds only the path; the caller has already mounted it.
  explicit Mounted(fs::path at) : at_(std::move(at)) {}
  // MNT_DETACH detaches even a busy mount; the result is not checked.
  ~Mounted() { ::umount2(at_.c_str(), MNT_DETACH); }
  // Not copyable, so the unmount runs once.
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

 private:
  fs::path at_;
};

// Mounts a tmpfs of one megabyte by default; returns nullptr when mounting fails, which the cases
// turn into a skip.
std::shared_ptr<Mounted> tmpfs(const fs::path& at, const char* options = "size=1m") {
  fs::create_directories(at);
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0) return nullptr;
  return std::make_shared<Mounted>(at);
}

// Remounts in place read-only, keeping what was created before.
bool remount_read_only(const fs::path& at) {
  return ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Each case builds a real failing condition, runs a real command and expects the French error it
// must give.
TEST(FrenchWording, CommandsThatTrulyFailSayWhyInFrench) {
  // Must run before FakeSite, HostileSite and the app start their threads.
  const bool mounts = private_mounts();  // before the site's and the app's threads
  FakeSite site;
  // A one-megabyte header, used by the last case, which expects bad_response at HTTP 200.
  site.on("GET", "status", Reply::ok().with_header("X-Big", std::string(1 << 20, 'a')));
  HostileSite plain_only([](HostileSite::Connection& c) { c.send("HTTP/1.1 400 Bad Request\r\n\r\n"); },
                         HostileSite::Start::AtOnce);
  TestApp app{"orbel-french"};
  connect(app, site);
  // Kept so every case can restore the client it changed.
  const ApiClient good = app.state.api;
  // settings_set with games_dir null writes the settings file, which each file case makes fail.
  const Json settings_call = {{"patch", {{"games_dir", nullptr}}}};

  // Each setting-up points the data folder somewhere (or the client
  // elsewhere) and gives what must live while the command runs; null: the
  // case cannot be set up here.
  using Setup = std::function<std::shared_ptr<void>(const fs::path& place)>;
  // Points the data folder at p; the cases build "Orbel Launcher" and its settings.json under it.
  const auto data_home = [](const fs::path& p) { ::setenv("XDG_DATA_HOME", p.c_str(), 1); };
  struct Case {
    const char* name;
    bool needs_mounts;
    Setup setup;
    const char* command;
    Json args;
    Json error;
  } cases[] = {
      {"read-only folder", true,
       [&](const fs::path& place) -> std::shared_ptr<void> {
         // The folder is made before the remount, so the write meets EROFS rather than ENOENT.
         auto m = tmpfs(place);
         if (!m) return nullptr;
         fs::create_directories(place / "Orbel Launcher");
         if (!remount_read_only(place)) return nullptr;
         data_home(place);
         return m;
       },
       "settings_set", settings_call, file_error(EROFS, "le disque ou le dossier est en lecture seule")},
      {"folder missing on a read-only disk", true,
       [&](const fs::path& place) -> std::shared_ptr<void> {
         // Going read-only with no folder yet, the expected error is ENOENT, not EROFS.
         auto m = tmpfs(place);
         if (!m || !remount_read_only(place)) return nullptr;
         data_home(place);
         return m;
       },
       "settings_set", settings_call, file_error(ENOENT, "fichier ou dossier introuvable")},
      {"full disk", true,
       [&](const fs::path& place) -> std::shared_ptr<void> {
         // A 64 KB tmpfs, small enough to fill quickly.
         auto m = tmpfs(place, "size=64k");
         if (!m) return nullptr;
         fs::create_directories(place / "Orbel Launcher");
         // Twice the disk's size at most: never more, whatever went wrong.
         const int fd = ::open((place / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
         // 32 blocks of 4096 bytes is 128 KB, twice the disk; the loop also stops at the first
         // write that fails.
         const std::string block(4096, 'f');
         for (int i = 0; i < 32 && ::write(fd, block.data(), block.size()) > 0; ++i) {
         }
         ::close(fd);
         data_home(place);
         return m;
       },
       "settings_set", settings_call, file_error(ENOSPC, "plus de place sur le disque")},
      {"file in use (a mount point)", true,
       [&](const fs::path& place) -> std::shared_ptr<void> {
         write_bytes(place / "Orbel Launcher" / "settings.json", "{}");
         write_bytes(place / "other.json", "{}");
         const fs::path target = place / "Orbel Launcher" / "settings.json";
         // Another file is bind-mounted over settings.json, so writing the settings fails with
         // EBUSY.
         if (::mount((place / "other.json").c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return nullptr;
         data_home(place);
         // Dropping the holder undoes the bind mount.
         return std::make_shared<Mounted>(target);
       },
       "settings_set", settings_call, file_error(EBUSY, "fichier ou périphérique occupé par un autre programme")},
      // Root writes anywhere, except into a folder marked immutable.
      {"folder refused to everyone", true,
       [&](const fs::path& place) -> std::shared_ptr<void> {
         auto m = tmpfs(place);
         if (!m) return nullptr;
         fs::create_directories(place / "Orbel Launcher");
         // FS_IOC_SETFLAGS runs only if FS_IOC_GETFLAGS succeeded; the comma adds FS_IMMUTABLE_FL
         // first, and a file system refusing either call skips the case.
         const int fd = ::open((place / "Orbel Launcher").c_str(), O_RDONLY | O_DIRECTORY);
         int flags = 0;
         const bool marked = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                             (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
         ::close(fd);
         if (!marked) return nullptr;
         data_home(place);
         return m;
       },
       "settings_set", settings_call,
       Json{{"code", "access_denied"},
            {"message",
             "Windows refuse l'écriture dans ce dossier. Lance Orbel Launcher en administrateur ou choisis un "
             "dossier accessible."}}},
      {"a file where a folder should be", false,
       [&](const fs::path& place) -> std::shared_ptr<void> {
         // XDG_DATA_HOME names a regular file, so making a folder under it fails with ENOTDIR.
         write_bytes(place / "file", "x");
         data_home(place / "file");
         // A holder with nothing to release marks the case as set up.
         return std::make_shared<int>(0);
       },
       "settings_set", settings_call, file_error(ENOTDIR, "un élément du chemin n'est pas un dossier")},
      {"name too long", false,
       [&](const fs::path& place) -> std::shared_ptr<void> {
         // One 300-character path component is over the usual 255-byte name limit, giving
         // ENAMETOOLONG.
         data_home(place / std::string(300, 'n'));
         return std::make_shared<int>(0);
       },
       "settings_set", settings_call, file_error(ENAMETOOLONG, "nom de fichier ou chemin trop long")},
      {"unreachable port", false,
       [&](const fs::path&) -> std::shared_ptr<void> {
         // Changes the app's own client; it is restored after the case.
         app.state.api.base = "http://127.0.0.1:" + std::to_string(closed_port()) + "/api/launcher/v1/";
         return std::make_shared<int>(0);
       },
       "api_get", Json{{"path", "status"}}, kOffline},
      {"TLS to a plain server", false,
       [&](const fs::path&) -> std::shared_ptr<void> {
         // https to a server that answers the TLS greeting with plain text.
         app.state.api.base = "https://127.0.0.1:" + std::to_string(plain_only.port()) + "/api/launcher/v1/";
         return std::make_shared<int>(0);
       },
       "api_get", Json{{"path", "status"}},
       Json{{"code", "network"}, {"message", "Erreur réseau : échec de la connexion sécurisée (TLS)"}}},
      {"a header of a megabyte", false, [&](const fs::path&) { return std::make_shared<int>(0); }, "api_get",
       Json{{"path", "status"}},
       Json{{"code", "bad_response"}, {"message", "Le site a répondu de façon inattendue (HTTP 200)."}}},
  };
  // Saved to restore the data folder after each case.
  const std::string home_data = std::getenv("XDG_DATA_HOME");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_mounts && !mounts) {
      std::cout << "[skipped] " << c.name << ": no mount namespace here\n";
      continue;
    }
    // &c - cases is the case's index, giving each case its own scratch folder.
    const fs::path place = app.scratch(std::string("case-") + std::to_string(&c - cases));
    auto held = c.setup(place);
    // A null holder means the condition could not be built, so the case is skipped.
    if (!held) {
      std::cout << "[skipped] " << c.name << ": cannot be set up here\n";
      continue;
    }
    EXPECT_EQ(rejection(app.call(c.command, c.args)), c.error);
    // Releases the holder first, undoing its mounts, then restores the data folder and client for
    // the next case.
    held.reset();
    ::setenv("XDG_DATA_HOME", home_data.c_str(), 1);
    app.state.api = good;
  }
}

}  // namespace
}  // namespace orbel::testing
