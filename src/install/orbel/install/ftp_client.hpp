#pragma once
// The FTP client on libcurl. Each command opens its own connection (passive
// data connections, TLS for a `secure` server) and closes it before
// answering. Nothing holding a control character is ever sent: FTP commands
// end at CR LF, so such a text could add commands of its own.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbel/core/error.hpp"
#include "orbel/core/settings.hpp"

namespace orbel {

// How long a connection may wait. Tests shorten them and trust their own
// certificate authority; the program keeps the defaults.
struct FtpLimits {
  std::chrono::seconds connect{12};
  // A control reply, or data on a data connection, that does not come for
  // this long ends the command.
  std::chrono::seconds stall{30};
  // Certificates to trust instead of the system's; empty for the system's.
  std::string ca_file;
};
FtpLimits ftp_limits();
void set_ftp_limits(FtpLimits limits);

// `bad_request` naming the first text that holds a control character; none
// when every text is clean.
std::optional<CommandError> ftp_refuse_controls(const std::vector<std::string_view>& texts);
CommandError ftp_control_refused(std::string_view text);

// `ftp` "Serveur FTP : {}".
CommandError ftp_error(std::string_view text);

// A logged-in control connection in binary mode. Closing it (or destroying
// it) says QUIT.
class FtpConnection {
 public:
  struct Handle;
  explicit FtpConnection(std::unique_ptr<Handle> handle);
  FtpConnection(FtpConnection&&) noexcept;
  FtpConnection& operator=(FtpConnection&&) noexcept;
  ~FtpConnection();

  // The reply code of CWD `dir`; 0 when no reply came.
  int change_dir(std::string_view dir);

  // STOR of `size` bytes read from the open file `fd` to the absolute or
  // login-relative `remote` path. `before` are commands sent first whose
  // failures are ignored (MKD of missing folders). A read error of the local
  // file gives `io_error`, anything else `ftp_error`.
  std::expected<void, CommandError> upload(std::string_view remote, int fd, std::uint64_t size,
                                           const std::vector<std::string>& before = {});

  // Replaces `remote` with `content`: uploaded under a temporary name beside
  // it, then renamed over it, so the server never holds half a file.
  std::expected<void, CommandError> replace(std::string_view remote, std::string_view content);

  // The file's bytes; none when the server says it has no such file.
  std::expected<std::optional<std::string>, CommandError> download(std::string_view remote);

  void close();

 private:
  std::unique_ptr<Handle> handle_;
};

// Connects, switches to TLS when the server is `secure`, logs in and sets
// binary mode. `ftp` "Adresse introuvable : {}" when the host cannot be
// found, `ftp_login` "Connexion refusée : {}" when the login is refused,
// `ftp_error` for anything else.
std::expected<FtpConnection, CommandError> ftp_connect(const FtpServer& server, std::string_view password);

}  // namespace orbel
