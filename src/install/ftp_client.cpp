// The FTP client on libcurl: one logged-in connection per command, passive
// data connections, FTPS on request.

#include "orbel/install/ftp_client.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "orbel/base/system_text.hpp"
#include "orbel/web/http.hpp"

namespace orbel {
namespace {

// Beside the configuration file while its new content is on its way.
constexpr std::string_view kTempSuffix = ".orbel-upload";

std::mutex& limits_mutex() {
  static std::mutex mu;
  return mu;
}

FtpLimits& limits_value() {
  static FtpLimits limits;
  return limits;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// FTP commands end at CR LF, so a text holding a control character could
// add commands of its own; nothing of the kind is ever sent.
bool has_control(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// curl refuses to build the address only for a part it cannot take (a
// host with a blank, say) or for want of memory.
std::string_view url_error_text(CURLUcode code) {
  return fault_text(code == CURLUE_OUT_OF_MEMORY ? Fault::out_of_memory : Fault::invalid_address);
}

}  // namespace

CommandError ftp_control_refused(std::string_view text) {
  return command_error_owned(err::bad_request,
                             fmt::format("Caractère de contrôle interdit dans : {}", Json(std::string(text)).dump()));
}

std::optional<CommandError> ftp_refuse_controls(const std::vector<std::string_view>& texts) {
  for (auto t : texts) {
    if (has_control(t)) return ftp_control_refused(t);
  }
  return std::nullopt;
}

FtpLimits ftp_limits() {
  std::lock_guard guard(limits_mutex());
  return limits_value();
}

void set_ftp_limits(FtpLimits limits) {
  std::lock_guard guard(limits_mutex());
  limits_value() = std::move(limits);
}

CommandError ftp_error(std::string_view text) {
  return command_error_owned(err::ftp, fmt::format("Serveur FTP : {}", text));
}

// --- The connection ---

struct FtpConnection::Handle {
  CURL* curl = nullptr;
  FtpServer server;
  std::string password;
  FtpLimits limits;
  char errors[CURL_ERROR_SIZE] = {};

  ~Handle() {
    // Cleaning up the handle says QUIT on a connection that is still there.
    if (curl) curl_easy_cleanup(curl);
  }

  // What every request on this connection shares; curl keeps the logged-in
  // connection between requests of one handle and reuses it.
  std::expected<std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>, CommandError> prepare(std::string_view path) {
    curl_easy_reset(curl);
    errors[0] = '\0';
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url) return std::unexpected(ftp_error(fault_text(Fault::out_of_memory)));
    std::string host = server.host;
    if (host.find(':') != std::string::npos && !host.starts_with('[')) host = "[" + host + "]";
    const std::string port = std::to_string(server.port == 0 ? 21 : server.port);
    // The path is escaped whole ("/" too): with the no-CWD method curl sends
    // it back decoded as one argument, so "/x" stays absolute.
    std::string escaped_path = "/";
    if (!path.empty()) {
      char* e = curl_easy_escape(curl, path.data(), static_cast<int>(path.size()));
      if (!e) return std::unexpected(ftp_error(fault_text(Fault::out_of_memory)));
      escaped_path += e;
      curl_free(e);
    }
    CURLUcode uc = curl_url_set(url.get(), CURLUPART_SCHEME, "ftp", 0);
    if (!uc) uc = curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0);
    if (uc) {
      return std::unexpected(
          command_error_owned(err::ftp, fmt::format("Adresse introuvable : {}", url_error_text(uc))));
    }
    uc = curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0);
    if (!uc) uc = curl_url_set(url.get(), CURLUPART_PATH, escaped_path.c_str(), 0);
    if (uc) return std::unexpected(ftp_error(url_error_text(uc)));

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
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
    if (server.secure) {
      curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
      curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
      curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
      if (!limits.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, limits.ca_file.c_str());
    }
    return url;
  }

  // The table's French words when it knows the failure, else curl's text.
  std::string error_text(CURLcode code) const {
    long os_errno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
    // FTP has no answer head: running out of memory is only that.
    if (const auto fault = curl_fault(code, os_errno, true)) return std::string(fault_text(*fault));
    return errors[0] ? std::string(errors) : std::string(curl_easy_strerror(code));
  }
};

namespace {

struct SList {
  curl_slist* list = nullptr;
  SList() = default;
  explicit SList(const std::vector<std::string>& lines) {
    for (const auto& l : lines) list = curl_slist_append(list, l.c_str());
  }
  SList(const SList&) = delete;
  SList& operator=(const SList&) = delete;
  ~SList() { curl_slist_free_all(list); }
};

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct FileReader {
  int fd = -1;
  int error = 0;
};

size_t read_fd(char* buffer, size_t size, size_t count, void* user) {
  auto* r = static_cast<FileReader*>(user);
  for (;;) {
    const ssize_t n = ::read(r->fd, buffer, size * count);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    r->error = errno;
    return CURL_READFUNC_ABORT;
  }
}

struct TextReader {
  std::string_view rest;
};

size_t read_text(char* buffer, size_t size, size_t count, void* user) {
  auto* r = static_cast<TextReader*>(user);
  const size_t n = std::min(size * count, r->rest.size());
  std::copy_n(r->rest.data(), n, buffer);
  r->rest.remove_prefix(n);
  return n;
}

}  // namespace

FtpConnection::FtpConnection(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
FtpConnection::FtpConnection(FtpConnection&&) noexcept = default;
FtpConnection& FtpConnection::operator=(FtpConnection&&) noexcept = default;
FtpConnection::~FtpConnection() = default;

void FtpConnection::close() { handle_.reset(); }

int FtpConnection::change_dir(std::string_view dir) {
  if (!handle_ || has_control(dir)) return 0;
  auto url = handle_->prepare("");
  if (!url) return 0;
  // A refusal must not end the connection: the reply code is the answer.
  SList quote({"*CWD " + std::string(dir)});
  curl_easy_setopt(handle_->curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(handle_->curl, CURLOPT_QUOTE, quote.list);
  const CURLcode rc = curl_easy_perform(handle_->curl);
  long reply = 0;
  curl_easy_getinfo(handle_->curl, CURLINFO_RESPONSE_CODE, &reply);
  if (rc != CURLE_OK) return 0;
  return static_cast<int>(reply);
}

std::expected<void, CommandError> FtpConnection::upload(std::string_view remote, int fd, std::uint64_t size,
                                                        const std::vector<std::string>& before) {
  if (!handle_) return std::unexpected(ftp_error(fault_text(Fault::connection_cut)));
  for (const auto& c : before) {
    if (has_control(c)) return std::unexpected(ftp_control_refused(c));
  }
  if (has_control(remote)) return std::unexpected(ftp_control_refused(remote));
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
  if (quote.list) curl_easy_setopt(curl, CURLOPT_QUOTE, quote.list);
  const CURLcode rc = curl_easy_perform(curl);
  if (reader.error) return std::unexpected(io_error(std::error_code(reader.error, std::generic_category())));
  if (rc != CURLE_OK) return std::unexpected(ftp_error(handle_->error_text(rc)));
  return {};
}

std::expected<void, CommandError> FtpConnection::replace(std::string_view remote, std::string_view content) {
  if (!handle_) return std::unexpected(ftp_error(fault_text(Fault::connection_cut)));
  if (has_control(remote)) return std::unexpected(ftp_control_refused(remote));
  const std::string temp = std::string(remote) + std::string(kTempSuffix);
  auto url = handle_->prepare(temp);
  if (!url) return std::unexpected(url.error());
  SList rename({"RNFR " + temp, "RNTO " + std::string(remote)});
  TextReader reader{content};
  CURL* curl = handle_->curl;
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_text);
  curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(content.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(curl, CURLOPT_POSTQUOTE, rename.list);
  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) return {};
  const std::string text = handle_->error_text(rc);
  // The old file is untouched; do not leave the half-way copy behind.
  if (auto again = handle_->prepare(""); again) {
    SList drop({"*DELE " + temp});
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_QUOTE, drop.list);
    (void)curl_easy_perform(curl);
  }
  return std::unexpected(ftp_error(text));
}

std::expected<std::optional<std::string>, CommandError> FtpConnection::download(std::string_view remote) {
  if (!handle_) return std::unexpected(ftp_error(fault_text(Fault::connection_cut)));
  if (has_control(remote)) return std::unexpected(ftp_control_refused(remote));
  auto url = handle_->prepare(remote);
  if (!url) return std::unexpected(url.error());
  std::string bytes;
  curl_easy_setopt(handle_->curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(handle_->curl, CURLOPT_WRITEDATA, &bytes);
  const CURLcode rc = curl_easy_perform(handle_->curl);
  if (rc == CURLE_REMOTE_FILE_NOT_FOUND) return std::optional<std::string>();
  if (rc != CURLE_OK) return std::unexpected(ftp_error(handle_->error_text(rc)));
  return std::optional<std::string>(std::move(bytes));
}

std::expected<FtpConnection, CommandError> ftp_connect(const FtpServer& server, std::string_view password) {
  global_init();
  if (auto refused = ftp_refuse_controls({server.host, server.user})) return std::unexpected(*refused);
  if (has_control(password)) {
    return std::unexpected(command_error(err::bad_request, "Caractère de contrôle interdit dans le mot de passe FTP."));
  }
  auto handle = std::make_unique<FtpConnection::Handle>();
  handle->curl = curl_easy_init();
  if (!handle->curl) return std::unexpected(ftp_error(fault_text(Fault::out_of_memory)));
  handle->server = server;
  handle->password = std::string(password);
  handle->limits = ftp_limits();

  auto url = handle->prepare("");
  if (!url) return std::unexpected(url.error());
  // Logs in and sets binary mode; nothing is transferred.
  SList quote({"TYPE I"});
  curl_easy_setopt(handle->curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(handle->curl, CURLOPT_QUOTE, quote.list);
  const CURLcode rc = curl_easy_perform(handle->curl);
  switch (rc) {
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

}  // namespace orbel
