// Steam-style files written by python3-vdf read the same with our reader and
// with python3-vdf's own (duplicates not merged).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "orbel/library/stores/steam/vdf.hpp"
#include "private_home.hpp"

namespace fs = std::filesystem;

TEST(VdfDifferential, ReadsWhatPythonVdfReads) {
  orbel::testing::PrivateHome home("vdf-corpus");
  const fs::path corpus = home.root() / "corpus";
  // The source folder is needed to find the Python script that writes the corpus.
  const char* source = std::getenv("ORBEL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // Debian's python3 carries python3-vdf (scripts/setup installs it).
  const std::string command = fmt::format("/usr/bin/python3 '{}/tests/store_scan/vdf_corpus.py' '{}'", source,
                                          corpus.string());
  // The script writes each .vdf next to a .json holding python3-vdf's tree, and it must exit with
  // 0.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  int compared = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".vdf") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const orbel::Json ours = orbel::parse_vdf(orbel::testing::read_bytes(entry.path()));
    fs::path expected = entry.path();
    expected.replace_extension(".json");
    // Both sides are reparsed as nlohmann::json, so this compares content only. Member order is
    // checked separately on the next line.
    EXPECT_EQ(nlohmann::json::parse(ours.dump()), nlohmann::json::parse(orbel::testing::read_bytes(expected)));
    EXPECT_EQ(ours.dump(), orbel::sorted(ours).dump()) << "members in byte order of the key";
    ++compared;
  }
  // At least 60 files must be compared, so an empty or partial corpus cannot pass.
  EXPECT_GE(compared, 60);
}
