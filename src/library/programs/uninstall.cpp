#include "orbel/library/programs/uninstall.hpp"

#include <fmt/format.h>

#include "orbel/base/utf8.hpp"
#include "orbel/core/error_codes.hpp"
#include "orbel/platform/processes.hpp"

namespace orbel {
namespace {

constexpr std::string_view kUnusualCommand =
    "Commande de désinstallation inhabituelle : utilise « Ajouter ou supprimer des programmes » de Windows.";

// Characters that chain or redirect commands in the Windows command
// interpreter; the page tells the user to use the system's own panel instead.
constexpr std::string_view kRefused = "&|<>^\n\r";

}  // namespace

std::expected<void, CommandError> run_uninstall_string(std::string_view command) {
  const std::string line = trim_unicode_space(command);
  if (line.empty() || line.find_first_of(kRefused) != std::string::npos) {
    return std::unexpected(command_error(err::unsupported, kUnusualCommand));
  }
  if (auto started = platform::processes().start_command_line(line); !started) {
    // Named: an entry often outlives the folder its uninstaller was in, and
    // nothing else would tell the user which file is gone.
    if (started.error().code == std::errc::no_such_file_or_directory) {
      return std::unexpected(command_error_owned(
          err::launch, fmt::format("Impossible de lancer la désinstallation : le programme de désinstallation « {} » "
                                   "est introuvable.",
                                   platform::split_command_line(line).front())));
    }
    return std::unexpected(
        command_error_owned(err::launch, "Impossible de lancer la désinstallation : " + started.error().message));
  }
  return {};
}

}  // namespace orbel
