#pragma once
// Every `CommandError` code, named. `command_error` takes an `ErrorCode`, so a
// misspelt code fails to compile instead of reaching the page. Codes that the
// web API sends (and that pass through unchanged) are compared against the
// names below, never against free strings.

#include <string>
#include <string_view>

namespace orbel {

struct ErrorCode {
  std::string_view text;

  friend constexpr bool operator==(const ErrorCode& a, const ErrorCode& b) { return a.text == b.text; }
  friend constexpr bool operator==(const ErrorCode& a, std::string_view b) { return a.text == b; }
};

namespace err {

// Files and values (io_error, json_error).
inline constexpr ErrorCode access_denied{"access_denied"};
inline constexpr ErrorCode io{"io"};
inline constexpr ErrorCode json{"json"};
// A handler that threw, or a blocking body that never ran.
inline constexpr ErrorCode internal{"internal"};
// A command no subsystem has bound yet.
inline constexpr ErrorCode unsupported{"unsupported"};

// Shared by many commands.
inline constexpr ErrorCode bad_request{"bad_request"};
inline constexpr ErrorCode not_found{"not_found"};
inline constexpr ErrorCode invalid_path{"invalid_path"};
inline constexpr ErrorCode cancelled{"cancelled"};

// Shell commands.
inline constexpr ErrorCode open{"open"};
inline constexpr ErrorCode autostart{"autostart"};

// The web client and the account.
inline constexpr ErrorCode offline{"offline"};
inline constexpr ErrorCode network{"network"};
inline constexpr ErrorCode bad_response{"bad_response"};
inline constexpr ErrorCode api_error{"api_error"};
inline constexpr ErrorCode unauthorized{"unauthorized"};
inline constexpr ErrorCode expired_token{"expired_token"};
inline constexpr ErrorCode vault{"vault"};
inline constexpr ErrorCode file_missing{"file_missing"};
inline constexpr ErrorCode too_large{"too_large"};
// Sent by the web API; compared, never built here.
inline constexpr ErrorCode invalid_credentials{"invalid_credentials"};
inline constexpr ErrorCode authorization_pending{"authorization_pending"};

// The installer.
inline constexpr ErrorCode need_path{"need_path"};
inline constexpr ErrorCode needs_code_confirm{"needs_code_confirm"};
inline constexpr ErrorCode conflicts{"conflicts"};
inline constexpr ErrorCode blocked_files{"blocked_files"};
inline constexpr ErrorCode unsafe_archive{"unsafe_archive"};
inline constexpr ErrorCode game_exe_missing{"game_exe_missing"};
inline constexpr ErrorCode unsupported_format{"unsupported_format"};
inline constexpr ErrorCode paid{"paid"};
inline constexpr ErrorCode terms_required{"terms_required"};
inline constexpr ErrorCode not_installable{"not_installable"};
inline constexpr ErrorCode not_official{"not_official"};
inline constexpr ErrorCode no_file{"no_file"};
inline constexpr ErrorCode checksum{"checksum"};
inline constexpr ErrorCode download_failed{"download_failed"};
inline constexpr ErrorCode no_resource{"no_resource"};
inline constexpr ErrorCode empty_archive{"empty_archive"};
inline constexpr ErrorCode bad_archive{"bad_archive"};
inline constexpr ErrorCode not_installed{"not_installed"};
// Another install or removal holds the turn (set_enabled does not wait).
inline constexpr ErrorCode busy{"busy"};
// Inside the installer only: the layout asks for the Downloads fallback.
inline constexpr ErrorCode fallback_download{"fallback_download"};

// The local library and the creator tools: a program, game or editor that
// cannot start; a picture that cannot be read or written, or is too heavy.
inline constexpr ErrorCode launch{"launch"};
inline constexpr ErrorCode image{"image"};
inline constexpr ErrorCode too_big{"too_big"};
// An Orbel game that is still running.
inline constexpr ErrorCode already_running{"already_running"};

// FTP servers.
inline constexpr ErrorCode ftp{"ftp"};
inline constexpr ErrorCode ftp_login{"ftp_login"};

}  // namespace err
}  // namespace orbel
