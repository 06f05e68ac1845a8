#pragma once
// French words for the system and transfer failures a user meets. The back
// end's messages are French, but the system (errno), the HTTP library and
// the desktop's opener describe their failures in English; each of them maps
// its own codes to a `Fault` here, so every such text comes from one table.
// The rare failures outside it keep their raw text.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orbel {

enum class Fault {
  access_denied,
  not_found,
  no_space,
  read_only,
  not_a_directory,
  is_a_directory,
  name_too_long,
  busy,
  file_too_large,
  not_supported,
  exists,
  not_empty,
  cross_device,
  disk_io,
  too_many_open,
  out_of_memory,
  timed_out,
  refused,
  unreachable,
  resolve,
  tls,
  connection_cut,
  answer_too_large,
  bad_answer,
  too_many_redirects,
  invalid_address,
  no_handler,
  not_a_program,
  login_refused,
  refused_by_server,
};

// The French words, lower case, to follow "Erreur de fichier : " and the like.
std::string_view fault_text(Fault fault);

// The fault of a system error (errno values), if the table has it.
std::optional<Fault> fault_of(const std::error_code& ec);

// The French words and " (os error N)" for a system error the table has;
// otherwise `describe_error`'s raw text.
std::string system_error_text(const std::error_code& ec);

}  // namespace orbel
