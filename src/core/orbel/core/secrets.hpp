#pragma once
// The credential store as the commands use it: entries under the service
// "Orbel Launcher".

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "orbel/platform/credentials.hpp"

namespace orbel {

// One credential entry under the service "Orbel Launcher".
class CredentialEntry {
 public:
  explicit CredentialEntry(std::string user) : user_(std::move(user)) {}
  const std::string& user() const { return user_; }
  // None when nothing is stored; an error when the store cannot be reached.
  std::expected<std::optional<std::string>, platform::CredentialError> get() const;
  std::expected<void, platform::CredentialError> set(std::string_view secret) const;
  std::expected<void, platform::CredentialError> remove() const;

 private:
  std::string user_;
};

std::expected<CredentialEntry, platform::CredentialError> open_credential_entry(std::string_view user);

// The secret stored under "secret-" + name; none when missing, empty or
// unreadable.
std::optional<std::string> read_secret(std::string_view name);

}  // namespace orbel
