/*
 * Turns system error codes into short French messages for the user. fault_of maps errno values
 * from the generic or system category onto the Fault enum. fault_text gives each Fault its
 * sentence. system_error_text joins the two and adds the raw number, or falls back to
 * describe_error when no Fault matches.
 */
#include "orbel/base/system_text.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "orbel/base/files.hpp"

namespace orbel {

// Every Fault has its own case. The text after the switch is reached only by a value outside the
// named enumerators, such as one cast from an integer.
std::string_view fault_text(Fault fault) {
  switch (fault) {
    case Fault::access_denied: return "accès refusé";
    case Fault::not_found: return "fichier ou dossier introuvable";
    case Fault::no_space: return "plus de place sur le disque";
    case Fault::read_only: return "le disque ou le dossier est en lecture seule";
    case Fault::not_a_directory: return "un élément du chemin n'est pas un dossier";
    case Fault::is_a_directory: return "c'est un dossier, pas un fichier";
    case Fault::name_too_long: return "nom de fichier ou chemin trop long";
    case Fault::busy: return "fichier ou périphérique occupé par un autre programme";
    case Fault::file_too_large: return "fichier trop volumineux";
    case Fault::not_supported: return "opération non prise en charge par ce disque";
    case Fault::exists: return "un fichier de ce nom existe déjà";
    case Fault::not_empty: return "le dossier n'est pas vide";
    case Fault::cross_device: return "déplacement impossible d'un disque à un autre";
    case Fault::disk_io: return "erreur de lecture ou d'écriture sur le disque";
    case Fault::too_many_open: return "trop de fichiers ouverts";
    case Fault::out_of_memory: return "mémoire insuffisante";
    case Fault::timed_out: return "délai d'attente dépassé";
    case Fault::refused: return "connexion refusée par le serveur";
    case Fault::unreachable: return "serveur injoignable";
    case Fault::resolve: return "nom du serveur introuvable";
    case Fault::tls: return "échec de la connexion sécurisée (TLS)";
    case Fault::connection_cut: return "la connexion a été coupée";
    case Fault::answer_too_large: return "réponse du serveur trop volumineuse";
    case Fault::bad_answer: return "réponse du serveur incompréhensible";
    case Fault::too_many_redirects: return "trop de redirections";
    case Fault::invalid_address: return "adresse invalide";
    case Fault::no_handler: return "aucune application n'est associée à ce fichier ou à ce lien";
    case Fault::not_a_program: return "ce fichier n'est pas un programme exécutable";
    case Fault::login_refused: return "identifiant ou mot de passe incorrect";
    case Fault::refused_by_server: return "le serveur a refusé l'opération";
  }
  return "erreur inconnue";
}

// Several errno values share one Fault: EACCES and EPERM both read as access denied, and ENOSPC
// and EDQUOT as no space. A code from any other category gives nullopt even when its number equals
// an errno, because that number means something else there.
std::optional<Fault> fault_of(const std::error_code& ec) {
  if (ec.category() != std::generic_category() && ec.category() != std::system_category()) return std::nullopt;
  // Codes with no Fault, such as EINVAL, fall to the default case and give nullopt.
  switch (ec.value()) {
    case EACCES:
    case EPERM: return Fault::access_denied;
    case ENOENT: return Fault::not_found;
    case ENOSPC:
    case EDQUOT: return Fault::no_space;
    case EROFS: return Fault::read_only;
    case ENOTDIR: return Fault::not_a_directory;
    case EISDIR: return Fault::is_a_directory;
    case ENAMETOOLONG: return Fault::name_too_long;
    case EBUSY:
    case ETXTBSY: return Fault::busy;
    case EFBIG: return Fault::file_too_large;
    case EOPNOTSUPP: return Fault::not_supported;
    case EEXIST: return Fault::exists;
    case ENOTEMPTY: return Fault::not_empty;
    case EXDEV: return Fault::cross_device;
    case EIO: return Fault::disk_io;
    case EMFILE:
    case ENFILE: return Fault::too_many_open;
    case ENOMEM: return Fault::out_of_memory;
    case ETIMEDOUT: return Fault::timed_out;
    case ECONNREFUSED: return Fault::refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN: return Fault::unreachable;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE: return Fault::connection_cut;
    case ENOEXEC: return Fault::not_a_program;
    default: return std::nullopt;
  }
}

// Example: an error_code of ENOENT in the generic category gives "fichier ou dossier introuvable
// (os error N)", where N is the platform's ENOENT value. An unmapped code is left entirely to
// describe_error.
std::string system_error_text(const std::error_code& ec) {
  if (const auto fault = fault_of(ec)) return fmt::format("{} (os error {})", fault_text(*fault), ec.value());
  return describe_error(ec);
}

}  // namespace orbel
