/*
 * Holds the process's credential store in a replaceable service slot whose default comes from
 * make_secret_service_credential_store, and offers an in-memory store that can be put in its
 * place. credential_store first asserts that the calling thread may block and then hands out the
 * slot's store. set_credential_store swaps in another store.
 */
#include "orbel/platform/credentials.hpp"

#include <map>
#include <mutex>
#include <vector>

#include "orbel/base/service_slot.hpp"
#include "orbel/base/threads.hpp"

namespace orbel::platform {
namespace {

class MemoryStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialError> read(std::string_view service,
                                                                  std::string_view user) override {
    std::lock_guard g(mu_);
    auto it = secrets_.find(key(service, user));
    // A missing secret is a success that holds no value, not an error.
    if (it == secrets_.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  std::expected<void, CredentialError> write(std::string_view service, std::string_view user,
                                             std::string_view secret) override {
    std::lock_guard g(mu_);
    secrets_[key(service, user)] = std::string(secret);
    return {};
  }
  std::expected<void, CredentialError> remove(std::string_view service, std::string_view user) override {
    std::lock_guard g(mu_);
    // Removing a secret that is not there also succeeds.
    secrets_.erase(key(service, user));
    return {};
  }

 private:
  static std::string key(std::string_view service, std::string_view user) {
    // The map key is "user.service": user "me" with service "steam" gives "me.steam".
    return std::string(user) + "." + std::string(service);
  }
  // Guards secrets_ in every call.
  std::mutex mu_;
  std::map<std::string, std::string> secrets_;
};

constinit ServiceSlot<CredentialStore> g_store{&make_secret_service_credential_store};

}  // namespace

std::shared_ptr<CredentialStore> make_memory_credential_store() { return std::make_shared<MemoryStore>(); }

CredentialStore& credential_store() {
  assert_blocking_allowed("credential store");
  return g_store.get();
}

void set_credential_store(std::shared_ptr<CredentialStore> store) { g_store.set(std::move(store)); }

}  // namespace orbel::platform
