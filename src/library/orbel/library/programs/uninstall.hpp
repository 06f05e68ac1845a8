#pragma once
// Running a program's uninstall command line, as its registry entry gives it.

#include <expected>
#include <string_view>

#include "orbel/core/error.hpp"

namespace orbel {

// Starts `command` ("\"C:\X\unins000.exe\" /S", "MsiExec.exe /X{GUID}") and
// returns at once. No shell ever reads it: the line is split by the Windows
// rules and its program started directly, so ";", "$( )" or "%VAR%" stay
// literal arguments. A blank command, or one holding "&", "|", "<", ">", "^",
// a line feed or a carriage return, is refused (`unsupported`) as before;
// a program that cannot start gives `launch`, a missing one named by its
// path: with no command interpreter here to show the system's own message,
// a success would tell the user an uninstall started that never did.
std::expected<void, CommandError> run_uninstall_string(std::string_view command);

}  // namespace orbel
