#include "orbel/platform/folder_listings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "orbel/platform/drives.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
namespace p = orbel::platform;
using orbel::test::TempDir;

namespace {

// Drive C with a shared folder holding a few programs; what the lookups
// below ask for is mostly gone.
struct Machine {
  TempDir root{"listings"};
  Machine() {
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
      orbel::test::write_text(root / "C" / "Program Files" / name / (std::string(name) + ".EXE"), "MZ");
    }
    ::setenv("ORBLN_WINDOWS_ROOT", root.path.c_str(), 1);
  }
  ~Machine() { ::unsetenv("ORBLN_WINDOWS_ROOT"); }
  fs::path shared() const { return root / "C" / "Program Files"; }
};

// Folder listings taken while `lookups` runs.
template <class F>
std::uint64_t listings_during(F lookups) {
  const std::uint64_t before = p::folder_listings_taken();
  lookups();
  return p::folder_listings_taken() - before;
}

std::vector<std::string> gone_paths(int n) {
  std::vector<std::string> out;
  for (int k = 0; k < n; ++k) out.push_back(R"(C:\Program Files\Gone )" + std::to_string(k) + R"(\gone.exe)");
  return out;
}

}  // namespace

TEST(FolderListings, AScopeListsEachFolderOnceAndMapsAsWithout) {
  Machine m;
  // Gone programs in the shared folder, and present ones written in another
  // case, which need the listings of C, the shared folder and their own.
  std::vector<std::string> paths = gone_paths(40);
  for (const char* name : {"alpha", "BETA", "gamma"}) {
    paths.push_back(std::string(R"(c:\PROGRAM FILES\)") + name + "\\" + name + ".exe");
  }
  std::vector<fs::path> without;
  const auto unscoped = listings_during([&] {
    for (const auto& path : paths) without.push_back(p::native_path(path));
  });
  EXPECT_EQ(unscoped, 40u + 3u * 3u);

  std::vector<fs::path> within;
  const auto scoped = listings_during([&] {
    const p::ListingScope scope;
    for (const auto& path : paths) within.push_back(p::native_path(path));
    for (std::size_t k = 0; k < paths.size(); ++k) EXPECT_EQ(p::native_path(paths[k]), within[k]);
  });
  // C, the shared folder, and the three programs' folders.
  EXPECT_EQ(scoped, 5u);
  EXPECT_EQ(within, without);
  EXPECT_EQ(within[40], m.shared() / "Alpha" / "Alpha.EXE");
  EXPECT_EQ(within[0], m.shared() / "Gone 0" / "gone.exe");
}

TEST(FolderListings, WhatAppearsAfterAScopeIsFound) {
  Machine m;
  const char* path = R"(C:\Program Files\delta\delta.exe)";
  {
    const p::ListingScope scope;
    EXPECT_EQ(p::native_path(path), m.shared() / "delta" / "delta.exe");
  }
  orbel::test::write_text(m.shared() / "Delta" / "Delta.exe", "MZ");
  EXPECT_EQ(p::native_path(path), m.shared() / "Delta" / "Delta.exe");

  // Without a scope every lookup sees the folder as it is now.
  fs::rename(m.shared() / "Delta", m.shared() / "DELTA");
  EXPECT_EQ(p::native_path(path), m.shared() / "DELTA" / "Delta.exe");
  {
    const p::ListingScope scope;
    EXPECT_EQ(p::native_path(path), m.shared() / "DELTA" / "Delta.exe");
  }
}

TEST(FolderListings, ScopesNestAndStayOnTheirThread) {
  Machine m;
  const auto gone = gone_paths(3);
  const p::ListingScope outer;
  EXPECT_EQ(listings_during([&] { p::native_path(gone[0]); }), 1u);
  {
    const p::ListingScope inner;  // shares the outer one's memory
    EXPECT_EQ(listings_during([&] { p::native_path(gone[1]); }), 0u);
  }
  EXPECT_EQ(listings_during([&] { p::native_path(gone[2]); }), 0u);

  // Another thread (a command beside the scan) lists for itself, unless it
  // works for the scan.
  EXPECT_EQ(listings_during([&] { std::thread([&] { p::native_path(gone[0]); }).join(); }), 1u);
  EXPECT_EQ(listings_during([&] {
              std::thread([&, shared = outer.shared()] {
                const p::ListingScope worker(shared);
                p::native_path(gone[0]);
              }).join();
            }),
            0u);
}

TEST(FolderListings, AnExactNameWinsOverItsOtherCases) {
  Machine m;
  // Linux keeps both; Windows would not.
  fs::create_directories(m.shared() / "Tool");
  fs::create_directories(m.shared() / "TOOL");
  const std::vector<std::string> paths = {R"(C:\Program Files\Gone\x)", R"(C:\Program Files\Tool)",
                                          R"(C:\Program Files\TOOL)", R"(C:\Program Files\tool)"};
  std::vector<fs::path> without;
  for (const auto& path : paths) without.push_back(p::native_path(path));
  const p::ListingScope scope;
  for (std::size_t k = 0; k < paths.size(); ++k) EXPECT_EQ(p::native_path(paths[k]), without[k]) << paths[k];
  EXPECT_EQ(without[1], m.shared() / "Tool");
  EXPECT_EQ(without[2], m.shared() / "TOOL");
}
