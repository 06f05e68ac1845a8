#pragma once
// The credential store: one secret per user name under a fixed service.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbel::platform {

struct CredentialError {
  std::string message;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // None when no secret is stored under that user name.
  virtual std::expected<std::optional<std::string>, CredentialError> read(std::string_view service,
                                                                          std::string_view user) = 0;
  virtual std::expected<void, CredentialError> write(std::string_view service, std::string_view user,
                                                     std::string_view secret) = 0;
  // Removing a secret that is not there succeeds.
  virtual std::expected<void, CredentialError> remove(std::string_view service, std::string_view user) = 0;
};

// The process-wide store: the Secret Service unless a test installed another.
// A store once installed lives until the process ends, so a reference taken
// before a replacement stays valid.
CredentialStore& credential_store();
void set_credential_store(std::shared_ptr<CredentialStore> store);

// Secrets kept in this process's memory only (tests).
std::shared_ptr<CredentialStore> make_memory_credential_store();

// The desktop's Secret Service (gnome-keyring, KWallet, ...) over D-Bus. Each
// secret is an item with the attributes "service" and "user" and the label
// "{user}.{service}". When no Secret Service answers, every operation fails
// with a clear error; nothing is ever kept elsewhere.
std::shared_ptr<CredentialStore> make_secret_service_credential_store();

}  // namespace orbel::platform
