// FTP servers of the settings (ftp_save, ftp_delete) and what is done with
// them (ftp_test, ftp_deploy), on libcurl's FTP client.

#include "orbel/install/ftp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>

#include <curl/curl.h>
#include <fmt/format.h>

#include "orbel/base/json_read.hpp"
#include "orbel/base/threads.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/services.hpp"
#include "orbel/install/installed.hpp"

namespace orbel {
namespace {

namespace fs = std::filesystem;

// Sample address shown to the user in the message ftp_save returns when the host is empty or holds
// a "/".
constexpr std::string_view kExampleHost = "ftp.monserveur.fr";
// Beside the configuration file while its new content is on its way.
constexpr std::string_view kTempSuffix = ".orbel-upload";

// One process-wide lock guarding the limits below; ftp_limits and set_ftp_limits take it so a
// reader never sees a half-written FtpLimits.
std::mutex& limits_mutex() {
  static std::mutex mu;
  return mu;
}

// Function-local static, built on first use, holding the limits every new connection copies.
FtpLimits& limits_value() {
  static FtpLimits limits;
  return limits;
}

// curl's global setup runs once per process, before the first easy handle; ftp_connect calls this
// first.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Name of the credential-store entry for a server, e.g. id "42" gives "secret-ftp-42"; ftp_save
// writes it and ftp_delete removes it.
std::string secret_user(std::string_view id) { return "secret-ftp-" + std::string(id); }

// FTP commands end at CR LF, so a text holding a control character could
// add commands of its own; nothing of the kind is ever sent.
bool has_control(std::string_view text) {
  // Only C0 controls and DEL are refused; bytes from 0x80 up, such as UTF-8 letters, pass.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The text is dumped as JSON so the offending character shows escaped in the message instead of
// breaking it.
CommandError control_refused(std::string_view text) {
  return command_error_owned(err::bad_request,
                             fmt::format("Caractère de contrôle interdit dans : {}", Json(std::string(text)).dump()));
}

// Returns the error for the first text holding a control character, or nothing when every text is
// plain.
std::optional<CommandError> refuse_controls(const std::vector<std::string_view>& texts) {
  for (auto t : texts) {
    if (has_control(t)) return control_refused(t);
  }
  return std::nullopt;
}

}  // namespace

// Hands out a copy, so a caller keeps its values even if set_ftp_limits runs afterwards.
FtpLimits ftp_limits() {
  std::lock_guard guard(limits_mutex());
  return limits_value();
}

// Takes effect for connections opened later; an open connection keeps the copy it took in
// ftp_connect.
void set_ftp_limits(FtpLimits limits) {
  std::lock_guard guard(limits_mutex());
  limits_value() = std::move(limits);
}

CommandError ftp_error(std::string_view text) {
  return command_error_owned(err::ftp, fmt::format("Serveur FTP : {}", text));
}

// Reads the settings afresh on each call. A server with no stored secret under "ftp-" plus its id
// gets an empty password instead of failing.
std::expected<FoundFtpServer, CommandError> find_ftp_server(std::string_view id) {
  const Settings settings = load_settings();
  for (const auto& server : settings.ftp_servers) {
    if (server.id == id) return FoundFtpServer{server, read_secret("ftp-" + server.id).value_or("")};
  }
  return std::unexpected(command_error(err::not_found, "Serveur FTP inconnu."));
}

// --- The connection ---

struct FtpConnection::Handle {
  // Owned by this Handle and freed in the destructor; null only if curl_easy_init failed.
  CURL* curl = nullptr;
  FtpServer server;
  std::string password;
  FtpLimits limits;
  // Filled by curl through CURLOPT_ERRORBUFFER with the detail of the last failure; error_text
  // prefers it to the generic code text.
  char errors[CURL_ERROR_SIZE] = {};

  ~Handle() {
    // Cleaning up the handle says QUIT on a connection that is still there.
    if (curl) curl_easy_cleanup(curl);
  }

  // What every request on this connection shares; curl keeps the logged-in
  // connection between requests of one handle and reuses it.
  std::expected<std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>, CommandError> prepare(std::string_view path) {
    // Reset drops the options of the previous request (UPLOAD, NOBODY, QUOTE and so on) while curl
    // keeps the live connection, so each request starts from the same base.
    curl_easy_reset(curl);
    // Cleared so a failure reports its own detail, not text left by an earlier request.
    errors[0] = '\0';
    // The returned URL handle is set with CURLOPT_CURLU and must outlive curl_easy_perform; each
    // caller keeps it in scope until its request ends.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url) return std::unexpected(ftp_error("out of memory"));
    std::string host = server.host;
    // A bare IPv6 address needs brackets in a URL, e.g. "::1" becomes "[::1]"; a host already
    // bracketed is left as is.
    if (host.find(':') != std::string::npos && !host.starts_with('[')) host = "[" + host + "]";
    // A stored port of 0 falls back to the FTP default 21.
    const std::string port = std::to_string(server.port == 0 ? 21 : server.port);
    // The path is escaped whole ("/" too): with the no-CWD method curl sends
    // it back decoded as one argument, so "/x" stays absolute.
    std::string escaped_path = "/";
    if (!path.empty()) {
      // Example: path "/res/a.lua" is escaped to "%2Fres%2Fa.lua", so the URL path becomes
      // "/%2Fres%2Fa.lua".
      char* e = curl_easy_escape(curl, path.data(), static_cast<int>(path.size()));
      if (!e) return std::unexpected(ftp_error("out of memory"));
      escaped_path += e;
      curl_free(e);
    }
    // Scheme and host are set first and their failure reads as an unknown address; port and path
    // failures below get the general FTP error.
    CURLUcode uc = curl_url_set(url.get(), CURLUPART_SCHEME, "ftp", 0);
    if (!uc) uc = curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0);
    if (uc) {
      return std::unexpected(
          command_error_owned(err::ftp, fmt::format("Adresse introuvable : {}", curl_url_strerror(uc))));
    }
    uc = curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0);
    if (!uc) uc = curl_url_set(url.get(), CURLUPART_PATH, escaped_path.c_str(), 0);
    if (uc) return std::unexpected(ftp_error(curl_url_strerror(uc)));

    // From here on every option applies to the next curl_easy_perform on this handle.
    curl_easy_setopt(curl, CURLOPT_CURLU, url.get());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERNAME, server.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    // Data connections go to the host of the control connection, whatever
    // address the passive reply names.
    curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
    // A stalled server must not hold a command forever: a reply that does
    // not come, or a data connection that stops moving, ends it.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(limits.stall.count()));
    // Less than 1 byte per second for stall seconds aborts the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
    // With secure set, TLS is required on control and data connections (explicit AUTH TLS, at
    // least TLS 1.2) and the certificate and host name are verified.
    if (server.secure) {
      curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
      curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
      curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
      // An empty ca_file leaves curl's own certificate store in use.
      if (!limits.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, limits.ca_file.c_str());
    }
    return url;
  }

  // Used after a failed perform and before the next prepare, since prepare wipes the buffer.
  std::string error_text(CURLcode code) const {
    return errors[0] ? std::string(errors) : std::string(curl_easy_strerror(code));
  }
};

namespace {

// Owns a curl_slist of raw FTP commands; copying is deleted so the list is freed exactly once.
struct SList {
  curl_slist* list = nullptr;
  SList() = default;
  explicit SList(const std::vector<std::string>& lines) {
    for (const auto& l : lines) list = curl_slist_append(list, l.c_str());
  }
  // An empty vector leaves list null, which upload checks before setting CURLOPT_QUOTE.
  SList(const SList&) = delete;
  SList& operator=(const SList&) = delete;
  ~SList() { curl_slist_free_all(list); }
};

// Returns the full count because curl treats any shorter return as an error and aborts.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Appends every chunk curl receives to the std::string passed as WRITEDATA.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// State for read_fd: the file descriptor to read and the errno of a failed read, 0 while none.
struct FileReader {
  int fd = -1;
  int error = 0;
};

// Feeds curl from the descriptor; a return of 0 at end of file ends the upload.
size_t read_fd(char* buffer, size_t size, size_t count, void* user) {
  auto* r = static_cast<FileReader*>(user);
  for (;;) {
    const ssize_t n = ::read(r->fd, buffer, size * count);
    if (n >= 0) return static_cast<size_t>(n);
    // A read cut short by a signal is retried; any other error is recorded and the transfer
    // aborted.
    if (errno == EINTR) continue;
    r->error = errno;
    return CURL_READFUNC_ABORT;
  }
}

// The part of the content not yet handed to curl.
struct TextReader {
  std::string_view rest;
};

// Copies at most what curl's buffer holds and shrinks the rest; returns 0 once all is sent, ending
// the upload.
size_t read_text(char* buffer, size_t size, size_t count, void* user) {
  auto* r = static_cast<TextReader*>(user);
  const size_t n = std::min(size * count, r->rest.size());
  std::copy_n(r->rest.data(), n, buffer);
  r->rest.remove_prefix(n);
  return n;
}

}  // namespace

// A connection exists only through ftp_connect, which passes in a handle already logged in.
FtpConnection::FtpConnection(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
FtpConnection::FtpConnection(FtpConnection&&) noexcept = default;
FtpConnection& FtpConnection::operator=(FtpConnection&&) noexcept = default;
FtpConnection::~FtpConnection() = default;

// Destroying the handle says QUIT; afterwards upload, replace and download return errors and
// change_dir returns 0.
void FtpConnection::close() { handle_.reset(); }

// Returns the server's reply code to CWD, or 0 when the connection is closed, dir holds a control
// character, or the request fails.
int FtpConnection::change_dir(std::string_view dir) {
  if (!handle_ || has_control(dir)) return 0;
  auto url = handle_->prepare("");
  if (!url) return 0;
  // A refusal must not end the connection: the reply code is the answer.
  SList quote({"*CWD " + std::string(dir)});
  // NOBODY with the empty path makes the request only log in and run the quoted command, with no
  // transfer.
  curl_easy_setopt(handle_->curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(handle_->curl, CURLOPT_QUOTE, quote.list);
  const CURLcode rc = curl_easy_perform(handle_->curl);
  long reply = 0;
  // The reply code is read before checking rc, but only returned when the request itself
  // succeeded.
  curl_easy_getinfo(handle_->curl, CURLINFO_RESPONSE_CODE, &reply);
  if (rc != CURLE_OK) return 0;
  return static_cast<int>(reply);
}

// Each text in before is sent as a raw command ahead of the transfer, prefixed with "*" so its
// failure, such as MKD on a folder already there, does not stop the upload.
std::expected<void, CommandError> FtpConnection::upload(std::string_view remote, int fd, std::uint64_t size,
                                                        const std::vector<std::string>& before) {
  if (!handle_) return std::unexpected(ftp_error("connection closed"));
  // All commands and the path are checked before anything is prepared or sent.
  for (const auto& c : before) {
    if (has_control(c)) return std::unexpected(control_refused(c));
  }
  if (has_control(remote)) return std::unexpected(control_refused(remote));
  auto url = handle_->prepare(remote);
  if (!url) return std::unexpected(url.error());
  std::vector<std::string> quoted;
  for (const auto& c : before) quoted.push_back("*" + c);
  SList quote(quoted);
  FileReader reader{fd, 0};
  CURL* curl = handle_->curl;
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_fd);
  curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  // With no commands the QUOTE option stays unset.
  if (quote.list) curl_easy_setopt(curl, CURLOPT_QUOTE, quote.list);
  const CURLcode rc = curl_easy_perform(curl);
  // Checked before rc: an abort by read_fd makes curl report a callback abort, and the saved errno
  // says more about the local file.
  if (reader.error) return std::unexpected(io_error(std::error_code(reader.error, std::generic_category())));
  if (rc != CURLE_OK) return std::unexpected(ftp_error(handle_->error_text(rc)));
  return {};
}

// Writes content to remote plus kTempSuffix, then renames it over remote only after the upload
// succeeded, so a broken transfer never leaves a half-written remote.
std::expected<void, CommandError> FtpConnection::replace(std::string_view remote, std::string_view content) {
  if (!handle_) return std::unexpected(ftp_error("connection closed"));
  if (has_control(remote)) return std::unexpected(control_refused(remote));
  // Example: "server.cfg" is first written as "server.cfg.orbel-upload".
  const std::string temp = std::string(remote) + std::string(kTempSuffix);
  auto url = handle_->prepare(temp);
  if (!url) return std::unexpected(url.error());
  // POSTQUOTE commands run after the transfer; RNFR and RNTO take the paths unescaped.
  SList rename({"RNFR " + temp, "RNTO " + std::string(remote)});
  TextReader reader{content};
  CURL* curl = handle_->curl;
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_text);
  curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(content.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  // Without the "*" prefix a failed rename fails the whole request and so goes through the cleanup
  // below.
  curl_easy_setopt(curl, CURLOPT_POSTQUOTE, rename.list);
  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) return {};
  // Taken before prepare runs again, since prepare clears the error buffer.
  const std::string text = handle_->error_text(rc);
  // The old file is untouched; do not leave the half-way copy behind.
  if (auto again = handle_->prepare(""); again) {
    // The "*" prefix keeps a missing temporary file from counting as a failure; the result is
    // ignored anyway.
    SList drop({"*DELE " + temp});
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_QUOTE, drop.list);
    (void)curl_easy_perform(curl);
  }
  return std::unexpected(ftp_error(text));
}

// Returns the file's bytes, an empty optional when the server says the file does not exist, or an
// error for any other failure.
std::expected<std::optional<std::string>, CommandError> FtpConnection::download(std::string_view remote) {
  if (!handle_) return std::unexpected(ftp_error("connection closed"));
  if (has_control(remote)) return std::unexpected(control_refused(remote));
  auto url = handle_->prepare(remote);
  if (!url) return std::unexpected(url.error());
  std::string bytes;
  curl_easy_setopt(handle_->curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(handle_->curl, CURLOPT_WRITEDATA, &bytes);
  const CURLcode rc = curl_easy_perform(handle_->curl);
  // Only this code means "no such file"; ftp_deploy relies on that to start a configuration from
  // empty text.
  if (rc == CURLE_REMOTE_FILE_NOT_FOUND) return std::optional<std::string>();
  if (rc != CURLE_OK) return std::unexpected(ftp_error(handle_->error_text(rc)));
  return std::optional<std::string>(std::move(bytes));
}

std::expected<FtpConnection, CommandError> ftp_connect(const FtpServer& server, std::string_view password) {
  global_init();
  // Host and user are checked here because, unlike paths, they are not escaped into the URL.
  if (auto refused = refuse_controls({server.host, server.user})) return std::unexpected(*refused);
  if (has_control(password)) {
    return std::unexpected(command_error(err::bad_request, "Caractère de contrôle interdit dans le mot de passe FTP."));
  }
  // The handle sits behind a unique_ptr so every early return below frees the curl handle.
  auto handle = std::make_unique<FtpConnection::Handle>();
  handle->curl = curl_easy_init();
  if (!handle->curl) return std::unexpected(ftp_error("out of memory"));
  handle->server = server;
  handle->password = std::string(password);
  // Limits are copied once per connection.
  handle->limits = ftp_limits();

  // The empty path gives the URL "/" and no file is touched.
  auto url = handle->prepare("");
  if (!url) return std::unexpected(url.error());
  // Logs in and sets binary mode; nothing is transferred.
  SList quote({"TYPE I"});
  curl_easy_setopt(handle->curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(handle->curl, CURLOPT_QUOTE, quote.list);
  const CURLcode rc = curl_easy_perform(handle->curl);
  switch (rc) {
    // The logged-in connection stays inside the handle and later requests reuse it.
    case CURLE_OK: return FtpConnection(std::move(handle));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_URL_MALFORMAT:
      return std::unexpected(
          command_error_owned(err::ftp, fmt::format("Adresse introuvable : {}", handle->error_text(rc))));
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CIPHER:
      // The TLS settings themselves could not be built.
      return std::unexpected(command_error_owned(err::ftp, handle->error_text(rc)));
    case CURLE_LOGIN_DENIED:
    case CURLE_FTP_WEIRD_PASS_REPLY:
      return std::unexpected(
          command_error_owned(err::ftp_login, fmt::format("Connexion refusée : {}", handle->error_text(rc))));
    default: return std::unexpected(ftp_error(handle->error_text(rc)));
  }
}

// --- Paths and the configuration file ---

std::string ftp_remote_base(std::string_view remote_dir) {
  while (remote_dir.ends_with('/')) remote_dir.remove_suffix(1);
  std::string base = std::string(remote_dir) + "/[orbel]";
  if (!base.starts_with('/')) base.insert(0, "/");
  return base;
}

// Appends "ensure name" for each resource not already present as a trimmed line and lists what it
// added. Example: content "ensure a\n" with resources {a, b} gives "ensure a\n\r\nensure b\r\n"
// and added {"ensure b"}.
EnsureLines add_ensure_lines(std::string_view content, const std::vector<std::string>& resources) {
  EnsureLines out{std::string(content), {}};
  for (const auto& name : resources) {
    const std::string wanted = "ensure " + name;
    bool present = false;
    std::string_view rest = out.content;
    // The scan runs over out.content, which grows as lines are added, so a name given twice in
    // resources is added once.
    for (;;) {
      const auto nl = rest.find('\n');
      if (trim_unicode_space(rest.substr(0, nl)) == wanted) {
        present = true;
        break;
      }
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    if (present) continue;
    // Each new line is put after a CR LF, so it never joins a last line without a line end.
    out.content += "\r\n" + wanted;
    out.added.push_back(wanted);
  }
  // The trailing CR LF is added only when something changed; otherwise content comes back as
  // given.
  if (!out.added.empty()) out.content += "\r\n";
  return out;
}

namespace {

// The part of `file` below `folder`, one text per component; none when the
// file does not lie inside it or the way there is not plain ("." or "..").
std::optional<std::vector<std::string>> relative_components(const fs::path& folder, const fs::path& file) {
  // Empty components are skipped on both sides, so a trailing separator on the folder does not
  // matter.
  if (folder.empty()) return std::nullopt;
  std::vector<std::string> base;
  for (const auto& c : folder) {
    if (!c.empty()) base.push_back(c.string());
  }
  std::vector<std::string> all;
  for (const auto& c : file) {
    if (!c.empty()) all.push_back(c.string());
  }
  // Example: folder "/data/res" and file "/data/res/a/b.lua" give {"a", "b.lua"}; the folder
  // itself, or a file elsewhere, gives none.
  if (all.size() <= base.size() || !std::equal(base.begin(), base.end(), all.begin())) return std::nullopt;
  std::vector<std::string> rest(all.begin() + static_cast<std::ptrdiff_t>(base.size()), all.end());
  for (const auto& c : rest) {
    // A "." or ".." below the folder could leave the remote base, so such a file is left out.
    if (c == "." || c == "..") return std::nullopt;
  }
  return rest;
}

struct PlannedUpload {
  std::string local;
  std::string remote;
};

// ftp_save: the fields of `server` as they are stored.
struct SavedFields {
  FtpServer server;
  std::optional<std::string> password;
};

// Keeps the first count code points of UTF-8 text by counting bytes that are not continuation
// bytes. Example: "éa" with count 1 returns "é" (two bytes); shorter text comes back whole.
std::string first_scalars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) return std::string(text.substr(0, i));
      ++seen;
    }
  }
  return std::string(text);
}

// Absent or not a port number: 21; 0 becomes 1 and anything past 65535 that.
std::uint16_t port_field(const Json& server) {
  // Example: 70000 becomes 65535, 0 becomes 1, and a missing or non-numeric field gives 21.
  const auto n = get_u64(server, "port");
  if (!n) return 21;
  if (*n == 0) return 1;
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(*n, 65535));
}

// The id is the current time in milliseconds, raised by one until no saved server uses it.
std::string new_server_id(const Settings& settings) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  // Two servers added within one millisecond must not share an id.
  auto taken = [&](const std::string& id) {
    return std::ranges::any_of(settings.ftp_servers, [&](const FtpServer& s) { return s.id == id; });
  };
  std::string id = std::to_string(ms);
  while (taken(id)) id = std::to_string(++ms);
  return id;
}

// Saves one server from args["server"]; a given id replaces the server with that id, an empty id
// adds a new one. Returns the id used.
CommandResult ftp_save(App&, const Args& args) {
  ScopedAllowBlocking allow("ftp_save runs on the UI thread: settings.json and the credential store");
  const Json& in = args.at("server");
  const std::string host = trim_unicode_space(get_text(in, "host").value_or(""));
  // An empty host or one holding "/" (a URL or a path) is refused before anything is stored.
  if (host.empty() || host.find('/') != std::string::npos) {
    return std::unexpected(
        command_error_owned(err::bad_request, fmt::format("Adresse du serveur invalide (ex. {}).", kExampleHost)));
  }
  FtpServer server;
  server.host = host;
  const auto name = get_text(in, "name");
  // A missing name falls back to the host; either is cut to 60 code points.
  server.name = first_scalars(name ? trim_unicode_space(*name) : host, 60);
  server.port = port_field(in);
  server.user = trim_unicode_space(get_text(in, "user").value_or(""));
  const auto remote_dir = get_text(in, "remote_dir");
  // Only an absent remote_dir gets "/resources"; a blank one stays empty.
  server.remote_dir = remote_dir ? trim_unicode_space(*remote_dir) : "/resources";
  server.server_cfg = trim_unicode_space(get_text(in, "server_cfg").value_or(""));
  server.secure = get_bool(in, "secure").value_or(false);
  const std::string given_id = get_text(in, "id").value_or("");
  const std::string password = get_text(in, "password").value_or("");

  std::string id;
  // The settings lock is held from load to save so a concurrent change is not lost between them.
  std::lock_guard guard(settings_lock());
  Settings settings = load_settings();
  id = given_id.empty() ? new_server_id(settings) : given_id;
  server.id = id;
  // An empty password leaves whatever the credential store already holds for this id.
  if (!password.empty()) {
    auto entry = open_credential_entry(secret_user(id));
    std::expected<void, platform::CredentialError> stored = entry ? entry->set(password)
                                                                  : std::expected<void, platform::CredentialError>(
                                                                        std::unexpected(entry.error()));
    if (!stored) {
      return std::unexpected(
          command_error_owned(err::vault, fmt::format("Coffre Windows indisponible : {}", stored.error().message)));
    }
  }
  // Removing then appending keeps ids unique; an edited server moves to the end of the list.
  std::erase_if(settings.ftp_servers, [&](const FtpServer& s) { return s.id == id; });
  settings.ftp_servers.push_back(server);
  if (auto saved = save_settings(settings); !saved) return std::unexpected(io_error(saved.error()));
  Json answer = Json::object();
  answer["id"] = id;
  return answer;
}

// Removes the server and its stored password. An unknown id still succeeds and returns null, and a
// failure to remove the credential is ignored.
CommandResult ftp_delete(App&, const Args& args) {
  ScopedAllowBlocking allow("ftp_delete runs on the UI thread: settings.json and the credential store");
  const std::string& id = args.text("id");
  auto saved = update_settings([&](Settings& s) -> std::expected<void, CommandError> {
    std::erase_if(s.ftp_servers, [&](const FtpServer& f) { return f.id == id; });
    return {};
  });
  if (!saved) return std::unexpected(saved.error());
  if (auto entry = open_credential_entry(secret_user(id))) (void)entry->remove();
  return Json(nullptr);
}

// Logs in with the stored credentials and checks that remote_dir can be entered. Login failures
// come back as errors; a missing folder only sets remote_dir_ok to false.
CommandResult ftp_test(App&, const Args& args) {
  auto found = find_ftp_server(args.text("id"));
  if (!found) return std::unexpected(found.error());
  // Checked here because change_dir returns 0 for a control character, which would look like a
  // missing folder.
  if (has_control(found->server.remote_dir)) return std::unexpected(control_refused(found->server.remote_dir));
  auto conn = ftp_connect(found->server, found->password);
  if (!conn) return std::unexpected(conn.error());
  // 250 is the FTP reply for a successful CWD; any other code, or 0, counts as failure.
  const bool dir_ok = conn->change_dir(found->server.remote_dir) == 250;
  conn->close();
  Json answer = Json::object();
  answer["ok"] = true;
  answer["remote_dir_ok"] = dir_ok;
  return answer;
}

// Uploads every installed file of the project under the remote base, then adds missing "ensure"
// lines to the server's configuration. A failure stops at once and files sent before it stay on
// the server.
CommandResult ftp_deploy(App& app, const Args& args) {
  const std::string& code = args.text("code");
  const auto list = load_installed();
  auto record = std::ranges::find_if(list, [&](const Installed& r) { return r.code == code; });
  // Only a project installed on this machine has the file list to send.
  if (record == list.end())
    return std::unexpected(command_error(err::not_installed, "Installe d'abord ce projet sur ton PC."));
  if (record->resources.empty()) {
    return std::unexpected(
        command_error(err::bad_request, "Seules les ressources de serveur FiveM / RedM peuvent être envoyées."));
  }
  auto found = find_ftp_server(args.text("id"));
  if (!found) return std::unexpected(found.error());
  const FtpServer& server = found->server;

  // Example: remote_dir "/resources" gives "/resources/[orbel]", the root of every upload.
  const std::string base = ftp_remote_base(server.remote_dir);
  std::vector<PlannedUpload> plan;
  // Files outside the project's target folder, or reached through "." or "..", are skipped and not
  // counted in total.
  for (const auto& f : record->files) {
    auto rel = relative_components(fs::path(record->target_dir), fs::path(f.path));
    if (!rel) continue;
    std::string remote = base;
    for (auto part : *rel) {
      // Backslashes inside a component become remote separators.
      std::ranges::replace(part, '\\', '/');
      remote += "/" + part;
    }
    plan.push_back({f.path, std::move(remote)});
  }

  // Everything that would reach a command (or a line of the server's
  // configuration) is checked before anything is sent.
  std::vector<std::string_view> texts{base, server.server_cfg};
  for (const auto& p : plan) texts.push_back(p.remote);
  for (const auto& r : record->resources) texts.push_back(r);
  // Refused before connecting, so a bad name sends nothing at all.
  if (auto refused = refuse_controls(texts)) return std::unexpected(*refused);

  auto conn = ftp_connect(server, found->password);
  if (!conn) return std::unexpected(conn.error());

  // Folders already asked for on this connection, so each MKD is sent once per deploy.
  std::set<std::string> made;
  const auto total = static_cast<std::int64_t>(plan.size());
  std::int64_t done = 0;
  for (const auto& p : plan) {
    std::vector<std::string> mkd;
    // Every remote starts with base, which starts with "/", so rfind always finds a slash.
    const std::string parent = p.remote.substr(0, p.remote.rfind('/'));
    // Builds each ancestor in order. Example: parent "/res/[orbel]/a" yields MKD for "/res",
    // "/res/[orbel]", then "/res/[orbel]/a" on the last pass, where at is npos.
    for (std::size_t at = parent.find('/', 1);; at = parent.find('/', at + 1)) {
      const std::string prefix = parent.substr(0, at);
      if (made.insert(prefix).second) mkd.push_back("MKD " + prefix);
      if (at == std::string::npos) break;
    }
    // The file is opened and measured here so its size can be given to curl before the transfer
    // starts.
    auto file = open_fd(p.local, O_RDONLY);
    if (!file) return std::unexpected(io_error(file.error()));
    struct stat st {};
    if (::fstat(file->get(), &st) != 0) return std::unexpected(io_error(errno_code()));
    // A directory would have no bytes to send, so it is refused instead.
    if (S_ISDIR(st.st_mode)) return std::unexpected(io_error(std::make_error_code(std::errc::is_a_directory)));
    if (auto sent = conn->upload(p.remote, file->get(), static_cast<std::uint64_t>(st.st_size), mkd); !sent) {
      return std::unexpected(sent.error());
    }
    // One progress event per file sent, with done counting up to total.
    ++done;
    Json event = Json::object();
    event["code"] = code;
    event["done"] = done;
    event["total"] = total;
    (void)emit_event(app, "orbel://ftp", event);
  }

  Json added = Json::array();
  if (!server.server_cfg.empty()) {
    // Only a missing file starts from nothing: any other failure would
    // replace the server's whole configuration with our few lines.
    auto current = conn->download(server.server_cfg);
    if (!current) return std::unexpected(current.error());
    // A missing file counts as empty text, so the configuration is created with only the added
    // lines.
    auto edited = add_ensure_lines(current->value_or(""), record->resources);
    // Nothing is written back when every line was already present.
    if (!edited.added.empty()) {
      if (auto sent = conn->replace(server.server_cfg, edited.content); !sent) return std::unexpected(sent.error());
    }
    for (auto& line : edited.added) added.push_back(std::move(line));
  }
  // Sends QUIT before the answer is built.
  conn->close();

  Json answer = Json::object();
  answer["files"] = total;
  answer["remote_dir"] = base;
  answer["cfg_added"] = std::move(added);
  return answer;
}

// Registers each command under its name so the dispatcher can call it.
ORBEL_COMMAND("ftp_save", ftp_save);
ORBEL_COMMAND("ftp_delete", ftp_delete);
ORBEL_COMMAND("ftp_test", ftp_test);
ORBEL_COMMAND("ftp_deploy", ftp_deploy);

}  // namespace
}  // namespace orbel
