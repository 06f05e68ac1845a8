// Other programs' text files and the numbers in them.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "orbel/library/stores/store_text.hpp"
#include "planted_fifo.hpp"
#include "private_home.hpp"
#include "windows_machine.hpp"

// A file must be valid UTF-8 all the way through: the bad byte after 4000 good ones still rejects
// it. A file of exactly kMaxStoreTextSize bytes is read; one byte more is refused. The "c:\A.VDF"
// lookup finds C:\a.vdf despite the different case.
TEST(StoreText, ReadsUtf8FilesUpToTheLimit) {
  orbel::testing::PrivateHome home("store-text");
  orbel::testing::WindowsMachine pc(home.root() / "windows");
  pc.write(R"(C:\a.vdf)", "\"naïve\" \"1\"");
  pc.write(R"(C:\latin1.vdf)", "\"na\xefve\" \"1\"");
  pc.write(R"(C:\late.vdf)", std::string(4000, 'x') + "\xff");
  pc.make_dir(R"(C:\folder.vdf)");
  pc.write(R"(C:\huge.vdf)", "");
  std::filesystem::resize_file(pc.native(R"(C:\huge.vdf)"), orbel::kMaxStoreTextSize + 1);  // sparse: never read
  pc.write(R"(C:\limit.vdf)", "");
  std::filesystem::resize_file(pc.native(R"(C:\limit.vdf)"), orbel::kMaxStoreTextSize);

  EXPECT_EQ(orbel::read_store_text(R"(c:\A.VDF)"), "\"naïve\" \"1\"");
  EXPECT_EQ(orbel::read_store_text(R"(C:\latin1.vdf)"), std::nullopt);
  EXPECT_EQ(orbel::read_store_text(R"(C:\late.vdf)"), std::nullopt);
  EXPECT_EQ(orbel::read_store_text(R"(C:\folder.vdf)"), std::nullopt);
  EXPECT_EQ(orbel::read_store_text(R"(C:\missing.vdf)"), std::nullopt);
  EXPECT_EQ(orbel::read_store_text(R"(C:\huge.vdf)"), std::nullopt);
  EXPECT_EQ(orbel::read_store_text(R"(C:\limit.vdf)").value_or("").size(), orbel::kMaxStoreTextSize);
}

TEST(StoreText, Decimals) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> u;
    std::optional<std::int64_t> i;
  };
  // Both parsers accept a leading "+". Only the signed one accepts "-". Values that do not fit,
  // spaces, hex and doubled signs give nothing. 18446744073709551615 is the largest uint64 and
  // does not fit int64. -9223372036854775808 is the smallest int64 and is accepted.
  const Case cases[] = {
      {"0", 0, 0},
      {"+7", 7, 7},
      {"-5", std::nullopt, -5},
      {"18446744073709551615", 18446744073709551615u, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"-9223372036854775808", std::nullopt, INT64_MIN},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"12a", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(orbel::parse_unsigned_decimal(c.text), c.u);
    EXPECT_EQ(orbel::parse_signed_decimal(c.text), c.i);
  }
}

// Files read through their folder into one buffer, in turn: each read gives
// that file's bytes alone (a shorter file after a longer one leaves nothing
// of it), a file longer than the first read is read whole, and what is not a
// regular UTF-8 file is refused without waiting, whatever the listing said.
TEST(StoreText, ReadsAFolderEntriesIntoOneBuffer) {
  orbel::testing::PrivateHome home("store-text-at");
  const std::filesystem::path dir = home.root() / "steamapps";
  const std::string big = std::string(200'000, 'b') + "é";
  // 64u << 10 is 65536 bytes, exactly the size of one first read.
  const std::string exact(64u << 10, 'e');
  orbel::testing::write_bytes(dir / "big.acf", big);
  orbel::testing::write_bytes(dir / "exact.acf", exact);
  orbel::testing::write_bytes(dir / "short.acf", "\"a\" \"1\"");
  orbel::testing::write_bytes(dir / "empty.acf", "");
  orbel::testing::write_bytes(dir / "latin1.acf", "na\xefve");
  orbel::testing::write_bytes(home.root() / "elsewhere.acf", "linked");
  std::filesystem::create_symlink(home.root() / "elsewhere.acf", dir / "link.acf");
  std::filesystem::create_directories(dir / "folder.acf");
  orbel::testing::PlantedFifo fifo(dir / "fifo.acf");

  struct Case {
    const char* name;
    bool listed_as_file;
    std::optional<std::string> bytes;
  };
  // Order matters: short.acf read after big.acf checks that the buffer holds only the new bytes.
  // Cases with listed_as_file false make the reader check the type itself.
  const Case cases[] = {
      {"big.acf", true, big},
      {"short.acf", true, "\"a\" \"1\""},
      {"exact.acf", true, exact},
      {"empty.acf", true, ""},
      {"big.acf", false, big},
      {"short.acf", false, "\"a\" \"1\""},
      {"latin1.acf", true, std::nullopt},
      {"link.acf", false, "linked"},
      {"link.acf", true, "linked"},  // became a link after the listing: still followed
      {"folder.acf", false, std::nullopt},
      {"folder.acf", true, std::nullopt},
      {"fifo.acf", false, std::nullopt},
      {"fifo.acf", true, std::nullopt},
      {"missing.acf", true, std::nullopt},
  };
  // read_store_text_at opens each name relative to this folder descriptor, which is closed at the
  // end.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  // The same buffer is reused for every case.
  std::string buffer;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.listed_as_file ? " listed as a file" : ""));
    const auto read = orbel::testing::answers_without_waiting(
        [&] { return orbel::read_store_text_at(dir_fd, c.name, c.listed_as_file, buffer); }, {&fifo});
    ASSERT_TRUE(read.has_value());
    // The call returns true only when the bytes were read. The buffer is compared only on success.
    EXPECT_EQ(*read, c.bytes.has_value());
    if (*read && c.bytes) {
      EXPECT_EQ(buffer, *c.bytes);
    }
  }
  ::close(dir_fd);
}
