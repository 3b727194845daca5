// Tables rebuilt from hand-made boxes (rows, columns, empty and merged cells, skew), and boxes parted
// at the ruling lines of hand-drawn pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "engine/table_layout.h"
#include "engine/table_rulings.h"

namespace qw::engine {
namespace {

RecognizedLine piece(const std::string& text, int left, int top, int width, int height = 20) {
  return {text, {left, top, width, height}, 0.9f};
}

// Three columns at x 20, 220 and 420 (200 pixels apart), rows 40 pixels apart; a cell's text is
// `width` pixels wide from its column's left edge, drifting down `skew` pixels a column and right
// `drift` pixels a row.
std::vector<RecognizedLine> grid(const std::vector<std::vector<std::string>>& cells, int skew = 0, int drift = 0) {
  std::vector<RecognizedLine> pieces;
  for (std::size_t r = 0; r < cells.size(); ++r) {
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      if (cells[r][c].empty()) continue;
      const int width = 12 * static_cast<int>(cells[r][c].size());
      pieces.push_back(piece(cells[r][c], 20 + 200 * static_cast<int>(c) + drift * static_cast<int>(r),
                             10 + 40 * static_cast<int>(r) + skew * static_cast<int>(c), width));
    }
  }
  return pieces;
}

std::vector<RecognizedLine> with(std::vector<RecognizedLine> pieces, const std::vector<RecognizedLine>& more) {
  pieces.insert(pieces.end(), more.begin(), more.end());
  return pieces;
}

TEST(TableRows, RowsByHeightColumnsByExtentsAcrossRows) {
  const SheetRows three_by_three = {{"name", "age", "city"}, {"Zhang", "42", "Beijing"}, {"Li", "7", "Xi'an"}};
  const struct {
    const char* name;
    std::vector<RecognizedLine> pieces;
    SheetRows expected;
  } cases[] = {
      {"regular grid", grid(three_by_three), three_by_three},
      {"a missing cell stays an empty cell",
       grid({{"name", "age", "city"}, {"Zhang", "", "Beijing"}, {"", "7", ""}}),
       {{"name", "age", "city"}, {"Zhang", "", "Beijing"}, {"", "7", ""}}},
      {"a heading over every column goes to the leftmost cell",
       with(grid({{}, {"name", "age", "city"}, {"Zhang", "42", "Beijing"}}), {piece("Staff list", 20, 10, 480)}),
       {{"Staff list", "", ""}, {"name", "age", "city"}, {"Zhang", "42", "Beijing"}}},
      {"a cell over two columns goes to the left one",
       with(grid({{"name", "age", "city"}, {}, {"Li", "7", "Xi'an"}}), {piece("Zhang (moved)", 20, 50, 300)}),
       {{"name", "age", "city"}, {"Zhang (moved)", "", ""}, {"Li", "7", "Xi'an"}}},
      {"slightly skewed rows", grid(three_by_three, 4, 3), three_by_three},
      {"skewed the other way", grid(three_by_three, -4, -3), three_by_three},
      {"one line", {piece("only text", 5, 5, 100)}, {{"only text"}}},
      {"one row", grid({{"name", "age", "city"}}), {{"name", "age", "city"}}},
      {"no lines", {}, {}},
      // Numbers set right under a heading set left: extents that chain into one column.
      {"right-aligned numbers under a left-aligned heading",
       {piece("amount", 200, 10, 72), piece("4", 288, 50, 12), piece("1234567", 216, 90, 84), piece("89", 276, 130, 24)},
       {{"amount"}, {"4"}, {"1234567"}, {"89"}}},
      // Two pieces of one cell (the detector parts a line at a wide space) are joined, left to right.
      {"a cell the detector split",
       with(grid({{"name", "age", "city"}, {"", "42", "Beijing"}}), {piece("Zhang", 20, 50, 60), piece("San", 92, 50, 36)}),
       {{"name", "age", "city"}, {"Zhang San", "42", "Beijing"}}},
      // ...but a column of its own when it stands apart.
      {"a column with one cell",
       with(grid({{"name", "age", "city"}, {"", "42", "Beijing"}}), {piece("Zhang", 20, 50, 60), piece("note", 120, 50, 48)}),
       {{"name", "", "age", "city"}, {"Zhang", "note", "42", "Beijing"}}},
      {"a piece found twice, alone and in a longer one",
       with(grid({{"name", "age", "city"}, {"Zhang", "42", "Beijing"}}), {piece("4", 220, 50, 12)}),
       {{"name", "age", "city"}, {"Zhang", "42", "Beijing"}}},
      // Columns closer than a line height, as in a spreadsheet's screenshot, stay apart.
      {"columns four pixels apart",
       {piece("100", 10, 10, 36), piece("alpha", 50, 10, 60), piece("2", 34, 40, 12), piece("beta", 50, 40, 48)},
       {{"100", "alpha"}, {"2", "beta"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table_rows(c.pieces), c.expected) << c.name;
    std::vector<RecognizedLine> reversed(c.pieces.rbegin(), c.pieces.rend());
    EXPECT_EQ(table_rows(reversed), c.expected) << c.name << " (pieces in reverse order)";
  }
}

TEST(TableRows, EveryRowHasACellForEveryColumn) {
  const SheetRows rows = table_rows(grid({{"a", "", ""}, {"", "b", ""}, {"", "", "c"}, {"d"}}));
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) EXPECT_EQ(row.size(), 3u);
  EXPECT_EQ(rows[2][2], "c");
  EXPECT_EQ(rows[3][0], "d");
}

TEST(TableRows, AManyRowTableKeepsItsColumnsHoweverSparse) {
  // A heading over the table, and a middle column with text in two rows far apart only.
  std::vector<std::vector<std::string>> cells = {{}};
  for (int r = 1; r <= 300; ++r) {
    cells.push_back({"r" + std::to_string(r), r == 3 || r == 250 ? "note" + std::to_string(r) : "", std::to_string(r * 7)});
  }
  const SheetRows rows = table_rows(with(grid(cells), {piece("All rows", 20, 10, 480)}));
  ASSERT_EQ(rows.size(), 301u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"All rows", "", ""}));
  for (std::size_t r = 1; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r], cells[r]) << r;
  }
}

// A picture of `background` with vertical bars of `ink` (left, width, top, bottom).
struct Bar {
  int left, width, top, bottom;
};
Image drawn(int width, int height, std::uint8_t background, std::uint8_t ink, const std::vector<Bar>& bars) {
  Image image(width, height);
  std::fill(image.bgr.begin(), image.bgr.end(), background);
  for (const Bar& bar : bars) {
    for (int y = bar.top; y < bar.bottom; ++y) {
      for (int x = bar.left; x < bar.left + bar.width; ++x) std::fill_n(image.pixel(x, y), 3, ink);
    }
  }
  return image;
}

TEST(PartedAtRulings, PartsABoxWhereARuleRunsThroughItOnly) {
  const Box box{10, 20, 100, 24};  // a line of text from x 10 to 110, y 20 to 44
  const struct {
    const char* name;
    Image picture;
    std::vector<Box> expected;
  } cases[] = {
      {"a light grey rule through the table", drawn(200, 80, 255, 212, {{60, 1, 0, 80}}),
       {{10, 20, 50, 24}, {61, 20, 49, 24}}},
      {"light on dark", drawn(200, 80, 30, 90, {{60, 1, 0, 80}}), {{10, 20, 50, 24}, {61, 20, 49, 24}}},
      {"two rules, two pixels wide", drawn(200, 80, 255, 160, {{40, 2, 0, 80}, {80, 2, 0, 80}}),
       {{10, 20, 30, 24}, {42, 20, 38, 24}, {82, 20, 28, 24}}},
      // The table's first row: the rule starts inside the box's top margin and runs on below it.
      {"a rule that begins in the box", drawn(200, 80, 255, 200, {{60, 1, 23, 80}}),
       {{10, 20, 50, 24}, {61, 20, 49, 24}}},
      {"a rule that ends in the box", drawn(200, 80, 255, 200, {{60, 1, 0, 41}}),
       {{10, 20, 50, 24}, {61, 20, 49, 24}}},
      // A stroke of a character (an "l", a "|") ends with its text.
      {"a stroke within the text", drawn(200, 80, 255, 0, {{60, 2, 24, 40}}), {box}},
      {"a stroke as tall as the box", drawn(200, 80, 255, 0, {{60, 2, 20, 44}}), {box}},
      {"a band too wide for a rule", drawn(200, 80, 255, 200, {{60, 6, 0, 80}}), {box}},
      {"a rule too faint", drawn(200, 80, 255, 240, {{60, 1, 0, 80}}), {box}},
      {"a rule just inside the box's edge leaves no empty part", drawn(200, 80, 255, 200, {{12, 1, 0, 80}}),
       {{13, 20, 97, 24}}},
      {"no rule", drawn(200, 80, 255, 0, {}), {box}},
  };
  for (const auto& c : cases) {
    const std::vector<Box> parts = parted_at_rulings(c.picture, {box});
    ASSERT_EQ(parts.size(), c.expected.size()) << c.name;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      EXPECT_EQ(std::tie(parts[k].left, parts[k].top, parts[k].width, parts[k].height),
                std::tie(c.expected[k].left, c.expected[k].top, c.expected[k].width, c.expected[k].height))
          << c.name << ", part " << k;
    }
  }
}

TEST(PartedAtRulings, BoxesAtOrPastThePicturesEdges) {
  const Image picture = drawn(100, 40, 255, 200, {{50, 1, 0, 40}});
  const struct {
    Box box;
    std::size_t parts;
  } cases[] = {
      {{45, 10, 100, 20}, 2},  // past the right edge: parted at the rule all the same
      {{30, -3, 40, 46}, 1},   // as tall as the picture: nothing shows the line run on past the text
      {{-5, 5, 30, 20}, 1},
      {{0, 0, 0, 0}, 1},
      {{200, 200, 10, 10}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parted_at_rulings(picture, {c.box}).size(), c.parts) << c.box.left << "," << c.box.top;
  }
}

}  // namespace
}  // namespace qw::engine
