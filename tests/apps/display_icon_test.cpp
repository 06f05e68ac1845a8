// The DisplayIcon reader shared by the program list, the store readers and
// the icons: where the path ends and which index it names.

#include "orbel/library/programs/display_icon.hpp"

#include <gtest/gtest.h>

namespace {

using orbel::IconQuotes;
using orbel::parse_display_icon;

TEST(AppsDisplayIcon, SplitsPathAndIndex) {
  const struct {
    std::string value;
    std::string path;
    std::int32_t index;
  } cases[] = {
      {R"("C:\Apps\Tool\tool.exe",0)", R"(C:\Apps\Tool\tool.exe)", 0},
      {R"(C:\Apps\Tool\tool.exe,-101)", R"(C:\Apps\Tool\tool.exe)", -101},
      {R"(  "C:\Apps\Tool\tool.exe" ,  +3 )", R"(C:\Apps\Tool\tool.exe)", 3},
      {R"(C:\Apps\Tool\tool.exe,2147483647)", R"(C:\Apps\Tool\tool.exe)", 2147483647},
      {R"(C:\Apps\Tool\tool.exe,-2147483648)", R"(C:\Apps\Tool\tool.exe)", -2147483648},
      {"C:\\Apps\\Tool\\tool.exe,\u00a012\u3000", R"(C:\Apps\Tool\tool.exe)", 12},
      // Not an index: the whole text is the path.
      {R"(C:\Apps\Tool\tool.exe,abc)", R"(C:\Apps\Tool\tool.exe,abc)", 0},
      {R"(C:\Apps\Tool\tool.exe,2147483648)", R"(C:\Apps\Tool\tool.exe,2147483648)", 0},
      {R"(C:\Apps\Tool\tool.exe,-)", R"(C:\Apps\Tool\tool.exe,-)", 0},
      {R"(C:\Apps\Tool\tool.exe,+-1)", R"(C:\Apps\Tool\tool.exe,+-1)", 0},
      {R"(C:\Apps\Tool\tool.exe,1 2)", R"(C:\Apps\Tool\tool.exe,1 2)", 0},
      {R"(C:\Apps\Tool\tool.exe,)", R"(C:\Apps\Tool\tool.exe,)", 0},
      // Only the last comma counts; a comma inside the path stays.
      {R"(C:\Apps\A,B\tool.exe,1)", R"(C:\Apps\A,B\tool.exe)", 1},
      {R"(C:\Apps\A,B\tool.exe)", R"(C:\Apps\A,B\tool.exe)", 0},
      {"", "", 0},
      {R"("")", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    for (auto quotes : {IconQuotes::All, IconQuotes::OnePair}) {
      auto icon = parse_display_icon(c.value, quotes);
      EXPECT_EQ(icon.path, c.path);
      EXPECT_EQ(icon.index, c.index);
    }
  }
}

TEST(AppsDisplayIcon, QuoteRulesDifferOnlyInHowManyQuotesComeOff) {
  // Each of the two trims takes one quote off each end.
  const std::string value = R"("""C:\Apps\Tool\tool.exe""")";
  EXPECT_EQ(parse_display_icon(value, IconQuotes::All).path, R"(C:\Apps\Tool\tool.exe)");
  EXPECT_EQ(parse_display_icon(value, IconQuotes::OnePair).path, R"("C:\Apps\Tool\tool.exe")");
}

}  // namespace
