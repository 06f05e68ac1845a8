#include "orbel/core/error.hpp"

#include <fmt/format.h>

#include "orbel/base/files.hpp"

namespace orbel {

CommandError command_error(ErrorCode code, std::string_view message) {
  return CommandError{std::string(code.text), std::string(message), std::nullopt};
}

CommandError command_error_owned(ErrorCode code, std::string message) {
  return CommandError{std::string(code.text), std::move(message), std::nullopt};
}

Json command_error_json(const CommandError& error) {
  Json out = Json::object();
  out["code"] = error.code;
  out["message"] = error.message;
  if (error.details) out["details"] = copy_json_value(*error.details);
  return out;
}

Json copy_json_value(const Json& value) { return value; }

std::optional<Json> clone_json_value(const std::optional<Json>& value) { return value; }

CommandError io_error(const std::error_code& ec) {
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
    return command_error(err::access_denied,
                         "Windows refuse l'écriture dans ce dossier. Lance Orbel Launcher en administrateur ou "
                         "choisis un dossier accessible.");
  }
  return command_error_owned(err::io, "Erreur de fichier : " + describe_error(ec));
}

CommandError json_error(std::string_view what) {
  return command_error_owned(err::json, fmt::format("Réponse illisible : {}", what));
}

}  // namespace orbel
