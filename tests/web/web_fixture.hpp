#pragma once
// The test web site and an application whose web API client talks to it.

#include <gtest/gtest.h>

#include <string>

#include "orbel/core/settings.hpp"
#include "test_app_site.hpp"

namespace orbel::testing {

class WebTest : public ::testing::Test {
 protected:
  void SetUp() override { connect(app, site); }

  static void set_lang(const std::string& lang) {
    Settings s = load_settings();
    s.lang = lang;
    ASSERT_TRUE(save_settings(s));
  }
  static void set_token(const std::string& token) { ASSERT_TRUE(save_token(token)); }

  FakeSite site;
  TestApp app{"orbel-web"};
};

}  // namespace orbel::testing
