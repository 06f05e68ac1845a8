/*
 * Checks thread roles. ScopedThreadRole sets the calling thread's role for its scope and restores
 * the previous role afterwards, and the role never shows on another thread. In debug builds,
 * assert_blocking_allowed reports only under the Ui role when no ScopedAllowBlocking is in force.
 * Reports go to the handler given to set_blocking_violation_handler; with no handler set, the call
 * aborts with a message naming the work.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "orbel/base/threads.hpp"

namespace {
std::vector<std::string> g_seen;
void record(std::string_view what) { g_seen.emplace_back(what); }
}  // namespace

TEST(ThreadRoles, NestAndStayOnTheirThread) {
  EXPECT_EQ(orbel::current_thread_role(), orbel::ThreadRole::Other);
  {
    orbel::ScopedThreadRole ui(orbel::ThreadRole::Ui);
    EXPECT_EQ(orbel::current_thread_role(), orbel::ThreadRole::Ui);
    orbel::ThreadRole other_thread = orbel::ThreadRole::Ui;
    // A fresh thread starts as Other, whatever role the thread that started it holds.
    std::thread([&] { other_thread = orbel::current_thread_role(); }).join();
    EXPECT_EQ(other_thread, orbel::ThreadRole::Other);
    {
      orbel::ScopedThreadRole blocking(orbel::ThreadRole::Blocking);
      EXPECT_EQ(orbel::current_thread_role(), orbel::ThreadRole::Blocking);
    }
    EXPECT_EQ(orbel::current_thread_role(), orbel::ThreadRole::Ui);
  }
  EXPECT_EQ(orbel::current_thread_role(), orbel::ThreadRole::Other);
}

#ifndef NDEBUG
TEST(ThreadRoles, OnlyTheUiRoleWithoutAllowanceIsReported) {
  orbel::set_blocking_violation_handler(&record);
  g_seen.clear();
  // Outside any role nothing is reported.
  orbel::assert_blocking_allowed("outside any role");
  {
    orbel::ScopedThreadRole ui(orbel::ThreadRole::Ui);
    orbel::assert_blocking_allowed("unallowed");
    {
      orbel::ScopedAllowBlocking allow("a small file");
      // Allowances nest, and once both have ended the Ui role reports again.
      orbel::ScopedAllowBlocking again("nested");
      orbel::assert_blocking_allowed("allowed");
    }
    orbel::assert_blocking_allowed("allowance over");
  }
  // The handler is cleared so that later tests get the aborting behaviour.
  orbel::set_blocking_violation_handler(nullptr);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"unallowed", "allowance over"}));
}

TEST(ThreadRolesDeathTest, AnUnallowedCallAbortsInDebugBuilds) {
  EXPECT_DEATH(
      {
        orbel::ScopedThreadRole ui(orbel::ThreadRole::Ui);
        orbel::assert_blocking_allowed("settings.json");
      },
      "blocking work on the UI thread: settings.json");
}
#endif
