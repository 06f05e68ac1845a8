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

// The process-wide store: the system's unless a test installed another.
CredentialStore& credential_store();
void set_credential_store(std::shared_ptr<CredentialStore> store);

std::shared_ptr<CredentialStore> make_memory_credential_store();

}  // namespace orbel::platform
