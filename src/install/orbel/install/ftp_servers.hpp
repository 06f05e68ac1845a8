#pragma once
// The FTP servers of the settings (ftp_save, ftp_delete, ftp_test). A
// server's password lives only in the credential store, under
// "secret-ftp-" + id.

#include <expected>
#include <string>
#include <string_view>

#include "orbel/core/error.hpp"
#include "orbel/core/settings.hpp"

namespace orbel {

struct FoundFtpServer {
  FtpServer server;
  std::string password;  // empty when none is stored
};

// Whether a server's host can be saved: a host name (international ones
// too), an IPv4 address, or an IPv6 address with or without brackets.
// "ftp.example.net", "192.0.2.7" and "[2001:db8::1]" are; "a b",
// "ftp://example.net", "example.net:2121" and "1.2.3" are not.
bool valid_ftp_host(std::string_view host);

// The first server of the settings with this id, and its stored password;
// `not_found` "Serveur FTP inconnu." when there is none.
std::expected<FoundFtpServer, CommandError> find_ftp_server(std::string_view id);

}  // namespace orbel
