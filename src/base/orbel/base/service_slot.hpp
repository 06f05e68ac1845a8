#pragma once
// A process-wide service with a test override.
//
//   // registry.cpp
//   std::shared_ptr<Registry> make_root_registry();
//   constinit ServiceSlot<Registry> g_registry{&make_root_registry};
//   Registry& registry() { return g_registry.get(); }
//   void set_registry(std::shared_ptr<Registry> r) { g_registry.set(std::move(r)); }
//
// Every service ever installed is kept until the process ends, so a reference
// that `get()` handed out before a replacement stays valid (a command still
// running while a test swaps the service must not touch freed memory).

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orbel {

template <class T>
class ServiceSlot {
 public:
  using Factory = std::shared_ptr<T> (*)();

  explicit constexpr ServiceSlot(Factory make_default) : make_default_(make_default) {}
  ServiceSlot(const ServiceSlot&) = delete;
  ServiceSlot& operator=(const ServiceSlot&) = delete;

  // The installed service; the default, made on first use, when none is.
  T& get() {
    std::lock_guard g(mu_);
    if (!current_) install(make_default_());
    return *current_;
  }

  // Installs `service`; null goes back to the default at the next `get()`.
  void set(std::shared_ptr<T> service) {
    std::lock_guard g(mu_);
    current_.reset();
    if (service) install(std::move(service));
  }

 private:
  void install(std::shared_ptr<T> service) {
    current_ = service;
    kept_.push_back(std::move(service));
  }

  std::mutex mu_;
  Factory make_default_;
  std::shared_ptr<T> current_;
  std::vector<std::shared_ptr<T>> kept_;
};

}  // namespace orbel
