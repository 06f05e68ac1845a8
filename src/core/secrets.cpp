/*
 * Reaches the platform credential store through entries filed under kProductName and a user name.
 * open_credential_entry refuses an empty user. read_secret builds the user as "secret-" plus the
 * name, and turns every failure, absence or empty value into none.
 */
#include "orbel/core/secrets.hpp"

#include "orbel/core/app_state.hpp"

namespace orbel {

std::expected<std::optional<std::string>, platform::CredentialError> CredentialEntry::get() const {
  return platform::credential_store().read(kProductName, user_);
}

std::expected<void, platform::CredentialError> CredentialEntry::set(std::string_view secret) const {
  return platform::credential_store().write(kProductName, user_, secret);
}

std::expected<void, platform::CredentialError> CredentialEntry::remove() const {
  return platform::credential_store().remove(kProductName, user_);
}

std::expected<CredentialEntry, platform::CredentialError> open_credential_entry(std::string_view user) {
  if (user.empty()) return std::unexpected(platform::CredentialError{"empty user name"});
  return CredentialEntry(std::string(user));
}

std::optional<std::string> read_secret(std::string_view name) {
  auto entry = open_credential_entry("secret-" + std::string(name));
  if (!entry) return std::nullopt;
  auto secret = entry->get();
  // Three layers are checked in turn: the store answered, an entry exists, and its text is
  // non-empty; if any one fails, the result is none.
  if (!secret || !*secret || (*secret)->empty()) return std::nullopt;
  return **secret;
}

}  // namespace orbel
