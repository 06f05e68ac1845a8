// The FTP servers of the settings (ftp_save, ftp_delete) and the connection
// check (ftp_test). A server's password lives only in the credential store.

#include "orbel/install/ftp_servers.hpp"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "orbel/base/ascii.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/base/text.hpp"
#include "orbel/base/threads.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/core/secrets.hpp"
#include "orbel/install/ftp_client.hpp"

namespace orbel {
namespace {

// Shown in the invalid-host error message as an example of a valid address.
constexpr std::string_view kExampleHost = "ftp.monserveur.fr";

// The credential-store user name that `ftp_save` writes a server's password under, and that
// `ftp_delete` removes, built from the server id.
std::string secret_user(std::string_view id) { return "secret-ftp-" + std::string(id); }

// True only when `inet_pton` fully parses `text` as an address of `family`. Sixteen bytes hold
// either an IPv4 or an IPv6 result.
bool ip_literal(int family, const std::string& text) {
  unsigned char address[16];
  return ::inet_pton(family, text.c_str(), address) == 1;
}

// A host name as the resolver takes it: the IDNA rules with the standard
// host characters (letters, digits and "-", international letters too), and
// a last label that is not all digits, which would read as a broken address.
bool host_name(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
  if (U_FAILURE(status)) return false;
  char ascii[512];
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  // The UTS 46 conversion turns international labels into their ASCII form. Any reported error, a
  // failed status or an empty result rejects the name.
  const int32_t length = uidna_nameToASCII_UTF8(idna, text.data(), static_cast<int32_t>(text.size()), ascii,
                                                static_cast<int32_t>(sizeof ascii), &info, &status);
  uidna_close(idna);
  if (U_FAILURE(status) || info.errors != 0 || length <= 0) return false;
  std::string_view name(ascii, static_cast<std::size_t>(length));
  // One trailing dot (a fully qualified name) is allowed and dropped before the checks. A leading
  // dot, or a name that was only a dot, is refused.
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.starts_with('.')) return false;
  // The last label is the part after the final dot, or the whole name when it has no dot. For
  // "host.123" it is "123", which is all digits, so the name is refused.
  const std::string_view last = name.substr(name.rfind('.') == std::string_view::npos ? 0 : name.rfind('.') + 1);
  return !std::ranges::all_of(last, [](char c) { return is_ascii_digit(c); });
}

}  // namespace

bool valid_ftp_host(std::string_view host) {
  // 253 is the longest text a DNS host name can have.
  if (host.empty() || host.size() > 253 || holds_nul(host)) return false;
  const std::string text(host);
  // A bracketed form such as "[::1]" must close with "]", and the inside must parse as IPv6.
  if (text.front() == '[') return text.back() == ']' && ip_literal(AF_INET6, text.substr(1, text.size() - 2));
  if (text.find(':') != std::string::npos) return ip_literal(AF_INET6, text);
  if (std::ranges::all_of(text, [](char c) { return is_ascii_digit(c) || c == '.'; })) return ip_literal(AF_INET, text);
  return host_name(text);
}

std::expected<FoundFtpServer, CommandError> find_ftp_server(std::string_view id) {
  const Settings settings = load_settings();
  for (const auto& server : settings.ftp_servers) {
    // The server comes back with an empty password when `read_secret` yields none.
    if (server.id == id) return FoundFtpServer{server, read_secret("ftp-" + server.id).value_or("")};
  }
  return std::unexpected(command_error(err::not_found, "Serveur FTP inconnu."));
}

namespace {

// Keeps the first `count` UTF-8 scalars. A byte starts a scalar unless its top bits are 10, so a
// multi-byte character is never cut. For "héllo" with count 2, the cut falls at the start of the
// first "l", giving "hé".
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
  // Missing or unreadable ports give 21, the FTP default. 0 gives 1, and 70000 is clamped to
  // 65535.
  const auto n = get_u64(server, "port");
  if (!n) return 21;
  if (*n == 0) return 1;
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(*n, 65535));
}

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

CommandResult ftp_save(App&, const Args& args) {
  ScopedAllowBlocking allow("ftp_save runs on the UI thread: settings.json and the credential store");
  const Json& in = args.at("server");
  const std::string host = trim_unicode_space(get_text(in, "host").value_or(""));
  if (!valid_ftp_host(host)) {
    return std::unexpected(
        command_error_owned(err::bad_request, fmt::format("Adresse du serveur invalide (ex. {}).", kExampleHost)));
  }
  FtpServer server;
  server.host = host;
  const auto name = get_text(in, "name");
  // A missing name falls back to the host. Either one is cut to 60 characters.
  server.name = first_scalars(name ? trim_unicode_space(*name) : host, 60);
  server.port = port_field(in);
  server.user = trim_unicode_space(get_text(in, "user").value_or(""));
  const auto remote_dir = get_text(in, "remote_dir");
  // Only an absent field gives "/resources". A field that trims to empty stays empty.
  server.remote_dir = remote_dir ? trim_unicode_space(*remote_dir) : "/resources";
  server.server_cfg = trim_unicode_space(get_text(in, "server_cfg").value_or(""));
  server.secure = get_bool(in, "secure").value_or(false);
  const std::string given_id = get_text(in, "id").value_or("");
  const std::string password = get_text(in, "password").value_or("");

  std::string id;
  // The lock is held from load to save, so two saves cannot both read the same settings and drop
  // each other's server.
  std::lock_guard guard(settings_lock());
  Settings settings = load_settings();
  id = given_id.empty() ? new_server_id(settings) : given_id;
  server.id = id;
  // An empty password leaves any stored one untouched, so editing a server keeps its password. The
  // password is stored before the settings are written, and a store failure returns with the
  // settings unchanged.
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
  // Saving under an existing id replaces that entry and moves it to the end of the list. An id
  // given by the caller that matches no entry adds a new server under that id.
  std::erase_if(settings.ftp_servers, [&](const FtpServer& s) { return s.id == id; });
  settings.ftp_servers.push_back(server);
  if (auto saved = save_settings(settings); !saved) return std::unexpected(io_error(saved.error()));
  Json answer = Json::object();
  answer["id"] = id;
  return answer;
}

CommandResult ftp_delete(App&, const Args& args) {
  ScopedAllowBlocking allow("ftp_delete runs on the UI thread: settings.json and the credential store");
  const std::string& id = args.text("id");
  auto saved = update_settings([&](Settings& s) -> std::expected<void, CommandError> {
    // An unknown id removes nothing and still succeeds.
    std::erase_if(s.ftp_servers, [&](const FtpServer& f) { return f.id == id; });
    return {};
  });
  if (!saved) return std::unexpected(saved.error());
  // The password is removed only after the settings were saved, and a failure to remove it is
  // ignored.
  if (auto entry = open_credential_entry(secret_user(id))) (void)entry->remove();
  return Json(nullptr);
}

CommandResult ftp_test(App&, const Args& args) {
  auto found = find_ftp_server(args.text("id"));
  if (!found) return std::unexpected(found.error());
  // The folder name goes into an FTP command, so control characters are refused before connecting.
  if (auto refused = ftp_refuse_controls({found->server.remote_dir})) return std::unexpected(*refused);
  auto conn = ftp_connect(found->server, found->password);
  if (!conn) return std::unexpected(conn.error());
  // 250 is the FTP reply for a successful change of directory. A failing folder still gives `ok`
  // true, since the connection and login worked.
  const bool dir_ok = conn->change_dir(found->server.remote_dir) == 250;
  conn->close();
  Json answer = Json::object();
  answer["ok"] = true;
  answer["remote_dir_ok"] = dir_ok;
  return answer;
}

ORBEL_COMMAND("ftp_save", ftp_save);
ORBEL_COMMAND("ftp_delete", ftp_delete);
ORBEL_COMMAND("ftp_test", ftp_test);

}  // namespace
}  // namespace orbel
