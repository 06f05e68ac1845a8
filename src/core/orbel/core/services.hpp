#pragma once
// The data folder and the credential store as the commands use them.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orbel/platform/credentials.hpp"

namespace orbel {

// The local application-data folder joined with "Orbel Launcher" (a private
// per-user folder when that cannot be had), created on every call.
std::filesystem::path data_dir();
std::filesystem::path data_subdir(std::string_view name);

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
