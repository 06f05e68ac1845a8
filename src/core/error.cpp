/*
 * Builds the CommandError values commands fail with and turns them into the JSON object the page
 * receives. It also maps file errors to codes and shortens quoted caller text by characters, not
 * bytes.
 */
#include "orbel/core/error.hpp"

#include <fmt/format.h>

#include "orbel/base/system_text.hpp"
#include "orbel/base/utf8.hpp"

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
  // The details key is written whenever the optional holds a value, even a JSON null, and omitted
  // only when it is empty.
  if (error.details) out["details"] = copy_json_value(*error.details);
  return out;
}

Json copy_json_value(const Json& value) { return value; }

std::optional<Json> clone_json_value(const std::optional<Json>& value) { return value; }

CommandError io_error(const std::error_code& ec) {
  // Both errno values map to access_denied with the fixed text; every other code becomes io with
  // the system's own message appended.
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
    return command_error(err::access_denied,
                         "Windows refuse l'écriture dans ce dossier. Lance Orbel Launcher en administrateur ou "
                         "choisis un dossier accessible.");
  }
  return command_error_owned(err::io, "Erreur de fichier : " + system_error_text(ec));
}

CommandError json_error(std::string_view what) {
  return command_error_owned(err::json, fmt::format("Réponse illisible : {}", what));
}

// Counts UTF-8 characters by decoding from each offset; with limit 64, a 64-character text comes
// back whole, while a 70-character one keeps its first 64 characters and gains "…".
std::string echo_text(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size(); ++chars) {
    // The cut is at a character boundary, since at only ever advances by whole decoded lengths, so
    // no multi-byte character is split.
    if (chars == limit) return std::string(text.substr(0, at)) + "…";
    at += decode_utf8(text, at).length;
  }
  return std::string(text);
}

}  // namespace orbel
