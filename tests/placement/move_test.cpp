// Files that extraction wrote (and hashed) are moved into place rather than
// copied and hashed again; anything else is still copied.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "orbel/base/hash.hpp"
#include "orbel/install/archive/entry_writer.hpp"
#include "orbel/install/placement.hpp"
#include "orbel/install/staged_digest.hpp"
#include "sandbox.hpp"

namespace {

// Writes staged files the way extraction does, so staged_digest has a hash for them, then places
// them with place_files.
class Move : public Sandbox {
 protected:
  // A staged file as extraction writes it: through the entry writer.
  orbel::PlannedCopy extracted(const std::string& name, std::string_view bytes, const fs::path& dest) {
    const fs::path src = app.root() / "staging" / name;
    fs::create_directories(src.parent_path());
    // Open, write, finish and drain run in this order; the digest check that follows shows a
    // digest exists once drain has returned.
    orbel::archive::EntryWriter writer;
    EXPECT_TRUE(writer.open(src));
    EXPECT_TRUE(writer.write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
    EXPECT_TRUE(writer.finish());
    EXPECT_TRUE(writer.drain());
    const auto digest = orbel::staged_digest(src);
    EXPECT_TRUE(digest);
    if (digest) {
      EXPECT_EQ(digest->sha256, orbel::sha256_hex(bytes));
    }
    return {src, dest};
  }
  std::expected<orbel::Installed, orbel::CommandError> place(const orbel::CopyPlan& plan, const fs::path& base) {
    // Both folder arguments are base; only the plan and the folder change between tests.
    return orbel::place_files(record("my-mod", "My Mod"), plan, base, base, {}, "my-mod", app, false);
  }
  static ino_t inode(const fs::path& p) {
    struct stat st {};
    // Returns 0 when stat fails, so a missing file never matches a real inode.
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

}  // namespace

TEST_F(Move, AnExtractedFileIsRenamedIntoPlaceWithItsDigest) {
  write_bytes(game / "readme.txt", "the game's own");
  const auto step = extracted("a/readme.txt", "mod readme", game / "readme.txt");
  // Read before placing, because the staged path is gone afterwards.
  const ino_t staged = inode(step.source);

  auto placed = place({step}, game);
  ASSERT_TRUE(placed) << placed.error().message;
  // The unchanged inode means a rename; the size is the 10 bytes of "mod readme".
  EXPECT_EQ(inode(game / "readme.txt"), staged);  // the same file, not a copy
  EXPECT_FALSE(fs::exists(step.source));
  EXPECT_EQ(read_bytes(game / "readme.txt"), "mod readme");
  ASSERT_EQ(placed->files.size(), 1u);
  EXPECT_EQ(placed->files[0].sha256, orbel::sha256_hex("mod readme"));
  EXPECT_EQ(placed->files[0].size, 10u);
  // The original was backed up as a true copy before the move replaced it.
  ASSERT_EQ(placed->backups.size(), 1u);
  EXPECT_EQ(read_bytes(placed->backups[0].backup), "the game's own");
}

TEST_F(Move, AFileChangedSinceExtractionIsHashedAgain) {
  const auto step = extracted("b/data.meta", "as unpacked", game / "data.meta");
  // Same size, other bytes, a clock tick later (file times are coarse).
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // "as modified" has the same 11 bytes as "as unpacked", so only the file time shows the change;
  // staged_digest then has nothing and placement hashes the file itself.
  write_bytes(step.source, "as modified");
  EXPECT_FALSE(orbel::staged_digest(step.source));

  auto placed = place({step}, game);
  ASSERT_TRUE(placed) << placed.error().message;
  EXPECT_EQ(placed->files[0].sha256, orbel::sha256_hex("as modified"));
  EXPECT_EQ(read_bytes(game / "data.meta"), "as modified");
}

// Two steps share one source. Moving it for the first step would leave nothing for the second to
// copy, so copies come first and the rename last, and both entries get equal digests.
TEST_F(Move, ASourcePlacedTwiceIsCopiedFirstAndMovedLast) {
  const auto first = extracted("c/shared.lua", "shared", game / "one" / "shared.lua");
  const orbel::PlannedCopy second{first.source, game / "two" / "shared.lua"};

  auto placed = place({first, second}, game);
  ASSERT_TRUE(placed) << placed.error().message;
  EXPECT_EQ(read_bytes(game / "one" / "shared.lua"), "shared");
  EXPECT_EQ(read_bytes(game / "two" / "shared.lua"), "shared");
  ASSERT_EQ(placed->files.size(), 2u);
  EXPECT_EQ(placed->files[0].sha256, placed->files[1].sha256);
}

TEST_F(Move, AcrossFileSystemsTheMoveFallsBackToACopy) {
  // /dev/shm is a tmpfs: another file system than the test's own folder.
  struct stat here {
  }, there{};
  // Skips unless /dev/shm exists, is writable and is on another device than the app root.
  if (::stat(app.root().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system to place into";
  }
  // The pid keeps parallel runs apart.
  const fs::path other = fs::path("/dev/shm") / ("orbel-move-" + std::to_string(::getpid()));
  fs::create_directories(other);
  write_bytes(other / "big.rpf", "old");
  std::string bytes(3 << 20, '\0');
  // 3 MiB of a repeating non-zero pattern, so a block out of place would change the digest.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  const auto step = extracted("d/big.rpf", bytes, other / "big.rpf");

  auto placed = place({step}, other);
  ASSERT_TRUE(placed) << placed.error().message;
  EXPECT_EQ(read_bytes(other / "big.rpf"), bytes);
  EXPECT_EQ(placed->files[0].sha256, orbel::sha256_hex(bytes));
  EXPECT_EQ(placed->files[0].size, bytes.size());
  ASSERT_EQ(placed->backups.size(), 1u);
  EXPECT_EQ(read_bytes(placed->backups[0].backup), "old");
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing; this only runs when the
  // assertions above pass.
  fs::remove_all(other, ec);
}
