#pragma once
// The error value of every command, and the answers a command can give.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "orbel/base/json.hpp"
#include "orbel/core/error_codes.hpp"

namespace orbel {

struct CommandError {
  std::string code;
  std::string message;
  std::optional<Json> details;
};

CommandError command_error(ErrorCode code, std::string_view message);
CommandError command_error_owned(ErrorCode code, std::string message);

// {code, message} plus `details` only when present (a present null stays).
Json command_error_json(const CommandError& error);

Json copy_json_value(const Json& value);
std::optional<Json> clone_json_value(const std::optional<Json>& value);

// Permission denied gives `access_denied` with the administrator text, any
// other error `io` with "Erreur de fichier : " and the system's text, in
// French for the common ones (`system_error_text`).
CommandError io_error(const std::error_code& ec);

// `json` with "Réponse illisible : " and the reader's or writer's text.
CommandError json_error(std::string_view what);

// A caller's text as a message or `details` repeats it: whole up to
// kEchoLimit characters, else its first kEchoLimit and "…", so a rejection
// of a huge argument stays readable.
inline constexpr std::size_t kEchoLimit = 64;
std::string echo_text(std::string_view text, std::size_t limit = kEchoLimit);

// Raw bytes answered by the picture commands; never turned into JSON.
struct Bytes {
  std::string data;
};

using Answer = std::variant<Json, Bytes>;
using CommandResult = std::expected<Answer, CommandError>;

}  // namespace orbel
