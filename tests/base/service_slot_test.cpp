/*
 * Checks ServiceSlot, which serves a shared service and falls back on a factory. get() makes the
 * default on first use and reuses it after that. set() puts in an override, and set(nullptr) goes
 * back to a newly made default. Each slot is a function static, so the factory call counter is
 * reset before it is counted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "orbel/base/service_slot.hpp"

namespace {

struct Greeter {
  explicit Greeter(std::string w) : word(std::move(w)) {}
  std::string word;
};

std::atomic<int> g_defaults_made{0};

std::shared_ptr<Greeter> make_default_greeter() {
  ++g_defaults_made;
  return std::make_shared<Greeter>("default");
}

}  // namespace

TEST(ServiceSlot, DefaultOnFirstUseOverrideAndBack) {
  // constinit requires constant initialization, so nothing runs until the first get() calls the
  // factory.
  static constinit orbel::ServiceSlot<Greeter> slot{&make_default_greeter};
  g_defaults_made = 0;
  EXPECT_EQ(slot.get().word, "default");
  EXPECT_EQ(slot.get().word, "default");
  EXPECT_EQ(g_defaults_made, 1);

  slot.set(std::make_shared<Greeter>("test"));
  EXPECT_EQ(slot.get().word, "test");

  slot.set(nullptr);
  EXPECT_EQ(slot.get().word, "default");
  // Going back to the default makes a new one rather than reusing the first, so the count rises to
  // 2.
  EXPECT_EQ(g_defaults_made, 2);
}

// A reference taken before a replacement stays usable (AddressSanitizer
// would report a use after free otherwise).
TEST(ServiceSlot, KeepsWhatItWasGiven) {
  static constinit orbel::ServiceSlot<Greeter> slot{&make_default_greeter};
  slot.set(std::make_shared<Greeter>("first"));
  Greeter& first = slot.get();
  slot.set(std::make_shared<Greeter>("second"));
  slot.set(nullptr);
  EXPECT_EQ(first.word, "first");
  EXPECT_EQ(slot.get().word, "default");
}
