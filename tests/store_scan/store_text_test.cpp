// Other programs' text files and the numbers in them.

#include <gtest/gtest.h>

#include <filesystem>

#include "orbel/library/stores/store_text.hpp"
#include "private_home.hpp"
#include "windows_machine.hpp"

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
