// The .xls writer, its files read back by a real spreadsheet reader (python3-xlrd).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/file_io.h"
#include "common/spreadsheet_xls.h"
#include "support/temp_dir.h"
#include "support/xls_reader.h"

namespace qw {
namespace {

TEST(SpreadsheetXls, IsACompoundFileThatAReaderOpensWithEveryCell) {
  const testing::TempDir folder;
  const struct {
    const char* name;
    SheetRows rows;
    std::string expected;
  } cases[] = {
      {"small", {{u8"姓名", u8"年龄"}, {"Zhang San", "42"}, {u8"一行"}}, u8"姓名\t年龄\nZhang San\t42\n一行\t\n"},
      {"empty", {}, ""},
      // Enough distinct text to need the string table's continuation records and several FAT entries.
      {"large", [] {
         SheetRows rows;
         for (int i = 0; i < 3000; ++i) rows.push_back({u8"第" + std::to_string(i) + u8"行文字", "line " + std::to_string(i)});
         return rows;
       }(), ""},
  };
  for (const auto& c : cases) {
    const std::string bytes = xls_workbook(c.rows);
    ASSERT_GE(bytes.size(), 512u + 4096u) << c.name;
    EXPECT_EQ(bytes.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) << c.name;
    EXPECT_EQ(bytes.size() % 512, 0u) << c.name;
    const std::filesystem::path file = folder.path() / (std::string(c.name) + ".xls");
    ASSERT_TRUE(replace_file_atomically(file, bytes));
    const auto cells = testing::read_back_with_xlrd(file);
    if (!cells) GTEST_SKIP() << "python3-xlrd is not installed";
    if (std::string(c.name) == "large") {
      EXPECT_NE(cells->find(u8"第2999行文字\tline 2999\n"), std::string::npos);
      EXPECT_EQ(std::count(cells->begin(), cells->end(), '\n'), 3000);
    } else {
      EXPECT_EQ(*cells, c.expected) << c.name;
    }
  }
}

// A shared string as the file holds it: its length, the UTF-16 flag, its UTF-16LE units.
std::string string_entry(std::u16string_view text) {
  std::string entry{static_cast<char>(text.size() & 0xFF), static_cast<char>(text.size() >> 8), '\x01'};
  for (const char16_t unit : text) entry += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  return entry;
}

TEST(SpreadsheetXls, CutsALongCellWithoutPartingASurrogatePair) {
  const std::u16string pair = u"\U0001F600";
  const std::string pair_utf8 = "\xF0\x9F\x98\x80";
  const struct {
    std::string cell;
    std::u16string kept;
  } cases[] = {
      {std::string(3999, 'a') + pair_utf8, std::u16string(3999, u'a')},  // the pair would straddle the cut
      {std::string(3998, 'a') + pair_utf8 + "b", std::u16string(3998, u'a') + pair},
      {std::string(4001, 'a'), std::u16string(4000, u'a')},
  };
  for (const auto& c : cases) {
    const std::string bytes = xls_workbook({{c.cell}});
    EXPECT_NE(bytes.find(string_entry(c.kept)), std::string::npos) << c.kept.size() << " units expected";
  }
}

}  // namespace
}  // namespace qw
