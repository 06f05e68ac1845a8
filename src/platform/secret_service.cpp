// The credential store on the desktop's Secret Service (libsecret).

#include <libsecret/secret.h>

#include <string>

#include "orbel/base/text.hpp"
#include "orbel/platform/credentials.hpp"

namespace orbel::platform {
namespace {

// Returns one schema built on first use and shared by read, write and remove, so every lookup,
// store and clear matches items by the same two string attributes, service and user. The null
// entry ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema s = {"com.kavrin.zediverarevov.Credential",
                                 SECRET_SCHEMA_NONE,
                                 {
                                     {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 }};
  return &s;
}

// Turns a libsecret error into a CredentialError and frees the GError, so callers must not use it
// afterwards. Errors in the D-Bus or GIO domains are reported as no keyring answering. Any other
// error, or a null one (write passes null when the store returns false without an error), gets a
// message naming the operation in what, such as "lecture".
CredentialError take_error(GError* error, const char* what) {
  std::string detail = error != nullptr && error->message != nullptr ? error->message : "erreur inconnue";
  const bool unreachable = error != nullptr && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR);
  // Message and domain are copied out first because the GError is freed here, whichever message is
  // returned.
  if (error != nullptr) g_error_free(error);
  if (unreachable) {
    return CredentialError{"Aucun trousseau de clés (Secret Service) ne répond : " + detail};
  }
  return CredentialError{std::string("Trousseau de clés : ") + what + " impossible : " + detail};
}

// Attribute values go to D-Bus as strings: they must be UTF-8 without NUL.
bool usable_text(std::string_view s) { return valid_utf8(s) && s.find('\0') == std::string_view::npos; }

// Each method checks that its strings are usable D-Bus text and copies them into std::string for
// NUL-terminated c_str. It then makes a blocking libsecret call with no cancellable.
class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialError> read(std::string_view service,
                                                                  std::string_view user) override {
    if (!usable_text(service) || !usable_text(user)) return std::unexpected(bad_name());
    const std::string s(service), u(user);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.c_str(), "user", u.c_str(),
                                               nullptr);
    // A reported error wins over the result. A missing item with no error is an empty optional,
    // not a failure, so callers can tell "not stored" from "keyring failed".
    if (error != nullptr) return std::unexpected(take_error(error, "lecture"));
    if (found == nullptr) return std::optional<std::string>{};
    // The secret is copied before secret_password_free releases libsecret's buffer.
    std::string secret(found);
    secret_password_free(found);
    return std::optional<std::string>{std::move(secret)};
  }

  std::expected<void, CredentialError> write(std::string_view service, std::string_view user,
                                             std::string_view secret) override {
    if (!usable_text(service) || !usable_text(user)) return std::unexpected(bad_name());
    if (!usable_text(secret)) {
      return std::unexpected(CredentialError{"Trousseau de clés : le secret n'est pas un texte valide."});
    }
    const std::string s(service), u(user), value(secret);
    // The label is user, a dot, then service: user "ana" and service "site" give "ana.site". It is
    // only a display name, and lookups match by attributes.
    const std::string label = u + "." + s;
    GError* error = nullptr;
    // Stored in the default collection. Storing again with the same service and user updates the
    // matching item instead of adding a second one.
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                   nullptr, &error, "service", s.c_str(), "user", u.c_str(), nullptr);
    if (error != nullptr || !ok) return std::unexpected(take_error(error, "écriture"));
    return {};
  }

  std::expected<void, CredentialError> remove(std::string_view service, std::string_view user) override {
    if (!usable_text(service) || !usable_text(user)) return std::unexpected(bad_name());
    const std::string s(service), u(user);
    GError* error = nullptr;
    (void)secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "user", u.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(take_error(error, "suppression"));
    return {};
  }

 private:
  static CredentialError bad_name() { return CredentialError{"Trousseau de clés : nom d'entrée invalide."}; }
};

}  // namespace

// The store has no fields, so each call's fresh instance behaves the same as any other.
std::shared_ptr<CredentialStore> make_secret_service_credential_store() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace orbel::platform
