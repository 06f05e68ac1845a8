#pragma once
// A TestApp whose web API client talks to a test site. Declare the site
// before the TestApp: the client's kept-alive connections then close before
// the site stops, which would otherwise wait for them.

#include <gtest/gtest.h>

#include <utility>

#include "fake_site.hpp"
#include "orbel/web/api.hpp"
#include "test_app.hpp"

namespace orbel::testing {

using fake::FakeSite;
using fake::Reply;
using fake::Request;

inline void connect(TestApp& app, const FakeSite& site, HttpSessionOptions options = default_http_options()) {
  auto client = make_api_client(site.api_base(), std::move(options));
  ASSERT_TRUE(client) << client.error();
  app.state.api = std::move(*client);
}

}  // namespace orbel::testing
