// Recognized pieces put in reading order.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/reading_order.h"

namespace qw::engine {
namespace {

// Keeps only each line's text, in the order in_reading_order returns the lines, so a case checks
// order and joining but not boxes.
std::vector<std::string> texts(const std::vector<RecognizedLine>& lines) {
  std::vector<std::string> result;
  for (const auto& line : lines) result.push_back(line.text);
  return result;
}

// A table of pieces and the lines they read as.
struct OrderCase {
  // Streamed after a failed expectation, so the report names the failing case within its table.
  const char* name;
  // Boxes are {left, top, width, height}; most cases list pieces out of reading order, so the
  // order has to come from the boxes rather than from the input.
  std::vector<RecognizedLine> pieces;
  std::vector<std::string> expected;
};

// N is deduced from the array's size, so each test hands over its whole table without counting the
// cases.
template <std::size_t N>
void expect_reading_order(const OrderCase (&cases)[N]) {
  for (const OrderCase& c : cases) EXPECT_EQ(texts(in_reading_order(c.pieces)), c.expected) << c.name;
}

// "hello" ends at x 100 and "world" starts at 115, a 15-pixel gap under the 20-pixel height, so
// the two join. "b" starts 450 pixels past the end of "a", so it stays apart. "right" at top 6
// still overlaps rows 0 to 20 of "left", so it stays in that row.
TEST(ReadingOrder, RowsTopToBottomPiecesLeftToRightCloseOnesJoined) {
  const OrderCase cases[] = {
      {"rows in order",
       {{"second", {0, 40, 100, 20}, 1}, {"first", {0, 0, 100, 20}, 1}},
       {"first", "second"}},
      {"a slightly lower piece of the same row stays in it",
       {{"right", {200, 6, 80, 20}, 1}, {"left", {0, 0, 100, 20}, 1}},
       {"left", "right"}},
      {"a gap within one line height joins with a space",
       {{"world", {115, 0, 60, 20}, 1}, {"hello", {0, 0, 100, 20}, 1}},
       {"hello world"}},
      {"columns far apart stay separate lines",
       {{"b", {500, 0, 50, 20}, 1}, {"a", {0, 0, 50, 20}, 1}, {"c", {0, 30, 50, 20}, 1}},
       {"a", "b", "c"}},
      {"nothing", {}, {}},
  };
  expect_reading_order(cases);
}

// A piece inside another's box is dropped: ")" spans x 534 to 548, within 150 to 557, and "J"
// spans 184 to 194, within 175 to 539. The "--" ends at 174, one pixel short of "Josip Rodin", so
// it is kept and joined. Of two identical boxes the first listed is kept. "upper" and "lower"
// overlap by 6 of their 24 rows and both stay, while "next", starting at 90 inside upper's 0 to
// 100, joins "upper".
TEST(ReadingOrder, TextTheDetectorFoundTwiceReadOnce) {
  const OrderCase cases[] = {
      {"a bracket at a line's end also found as a box of its own",
       {{")", {534, 1376, 14, 28}, 1}, {"(Closes: #nnnn)", {150, 1371, 407, 36}, 1}},
       {"(Closes: #nnnn)"}},
      {"a capital found again inside the line's box, beside a dash it was found with",
       {{"Josip Rodin", {175, 1422, 364, 28}, 1}, {"--", {158, 1428, 16, 13}, 1}, {"J", {184, 1428, 10, 13}, 1}},
       {"-- Josip Rodin"}},
      {"one box found twice", {{"a", {0, 0, 100, 20}, 1}, {"b", {0, 0, 100, 20}, 1}}, {"a"}},
      {"neighbours whose boxes overlap a little both stay",
       {{"upper", {0, 0, 100, 24}, 1}, {"lower", {0, 18, 100, 24}, 1}, {"next", {90, 0, 60, 24}, 1}},
       {"upper next", "lower"}},
  };
  expect_reading_order(cases);
}

// "a" spans y 2 to 22 and "b" spans x 110 to 160 and y 0 to 24, so their union starts at (0, 0)
// and is 160 wide and 24 high.
TEST(ReadingOrder, AJoinedLineCoversBothBoxes) {
  const auto lines = in_reading_order({{"a", {0, 2, 100, 20}, 1}, {"b", {110, 0, 50, 24}, 1}});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].box.left, 0);
  EXPECT_EQ(lines[0].box.top, 0);
  EXPECT_EQ(lines[0].box.width, 160);
  EXPECT_EQ(lines[0].box.height, 24);
}

// Lines of a page laid out by hand: `rows` rows from `top`, 30 pixels apart and 20 high, each row
// one piece per column given (left edge, width), named by the column's letter and the row.
std::vector<RecognizedLine> laid_out(int top, int rows, const std::vector<std::pair<int, int>>& columns,
                                     const std::string& names = "LR") {
  std::vector<RecognizedLine> lines;
  for (int r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      // Every third line ends a little short of its column, as wrapped text does.
      const int width = columns[c].second - (r % 3 == 2 ? 60 : 0);
      // Each column takes the letter of `names` at its index, so `names` needs a letter per
      // column; a char plus a string gives names such as "L0".
      lines.push_back({names[c] + std::to_string(r), {columns[c].first, top + r * 30, width, 20}, 1});
    }
  }
  return lines;
}

// `a` is taken by value, so the caller's vectors stay as they were; the result lists a's pieces,
// then b's.
std::vector<RecognizedLine> plus(std::vector<RecognizedLine> a, const std::vector<RecognizedLine>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Two columns of paragraphs of two lines, the right one half a line lower: each paragraph's boxes
// reach into the next line's, as a detector's boxes of tightly set lines do.
std::vector<RecognizedLine> half_a_line_apart() {
  std::vector<RecognizedLine> lines;
  for (int line = 0; line < 6; ++line) {
    const int top = line / 2 * 60 + line % 2 * 21;
    const int width = line % 2 == 0 ? 496 : 440;
    lines.push_back({"L" + std::to_string(line), {0, top, width, 24}, 1});
    lines.push_back({"R" + std::to_string(line), {521, top + 12, width, 24}, 1});
  }
  return lines;
}

// The window's panes leave 560 pixels between x 460 and 1020, yet the sidebar's 50-pixel gap and
// the table's 40-pixel gap are read row by row too, so the expected orders do not follow from
// gutter width alone.
TEST(ReadingOrder, DocumentColumnsReadOneAfterTheOtherWindowPanesAcross) {
  // Each column is 400 wide, with a 40-pixel gutter from x 400 to 440, twice the 20-pixel line
  // height.
  const std::vector<std::pair<int, int>> two_columns{{0, 400}, {440, 400}};
  const OrderCase cases[] = {
      {"two columns", laid_out(0, 4, two_columns), {"L0", "L1", "L2", "L3", "R0", "R1", "R2", "R3"}},
      {"a heading across both columns above them",
       plus({{"heading", {0, 0, 600, 28}, 1}}, laid_out(40, 3, two_columns)),
       {"heading", "L0", "L1", "L2", "R0", "R1", "R2"}},
      {"a full-width paragraph between two column sections",
       plus(plus(laid_out(0, 3, two_columns, "AB"), laid_out(90, 2, {{0, 840}}, "P")), laid_out(150, 3, two_columns, "CD")),
       {"A0", "A1", "A2", "B0", "B1", "B2", "P0", "P1", "C0", "C1", "C2", "D0", "D1", "D2"}},
      {"a line across too short to reach the gutter between two column sections",
       plus(plus(laid_out(0, 3, two_columns, "AB"), {{"P", {0, 120, 250, 20}, 1}}), laid_out(160, 3, two_columns, "CD")),
       {"A0", "A1", "A2", "B0", "B1", "B2", "P", "C0", "C1", "C2", "D0", "D1", "D2"}},
      {"lines across (one parted at a wide space) below a left column that ends a short line later than the right",
       plus(plus(laid_out(0, 3, two_columns, "AB"),
                 {{"A3", {0, 90, 120, 20}, 1}, {"P", {0, 140, 250, 20}, 1}, {"Q", {0, 175, 120, 20}, 1}, {"R", {200, 175, 100, 20}, 1}}),
            laid_out(210, 3, two_columns, "CD")),
       {"A0", "A1", "A2", "A3", "B0", "B1", "B2", "P", "Q", "R", "C0", "C1", "C2", "D0", "D1", "D2"}},
      {"a right column pausing beside a figure, the left column's lines beside it full",
       plus(plus(laid_out(0, 8, {{0, 400}}, "L"), laid_out(0, 2, {{440, 400}}, "R")), laid_out(180, 2, {{440, 400}}, "S")),
       {"L0", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "R0", "R1", "S0", "S1"}},
      {"a short left line in the right column's pause, the right column going on out of step",
       plus(plus(plus(laid_out(0, 3, two_columns, "AB"), {{"P", {0, 120, 250, 20}, 1}}), laid_out(150, 3, {{0, 400}}, "C")),
            laid_out(165, 3, {{440, 400}}, "D")),
       {"A0", "A1", "A2", "P", "C0", "C1", "C2", "B0", "B1", "B2", "D0", "D1", "D2"}},
      {"the right column one line short, its last line lower than the left's",
       plus(laid_out(0, 4, {{0, 400}}, "L"), laid_out(5, 3, {{440, 400}}, "R")),
       {"L0", "L1", "L2", "L3", "R0", "R1", "R2"}},
      {"two columns half a line apart, boxes taller than the lines' spacing (a row holds lines of each)",
       half_a_line_apart(), {"L0", "L1", "L2", "L3", "L4", "L5", "R0", "R1", "R2", "R3", "R4", "R5"}},
      {"three columns", laid_out(0, 3, {{0, 300}, {340, 300}, {680, 300}}, "ABC"),
       {"A0", "A1", "A2", "B0", "B1", "B2", "C0", "C1", "C2"}},
      {"a window's two panes far apart, rows across",
       laid_out(0, 3, {{60, 400}, {1020, 400}}), {"L0", "R0", "L1", "R1", "L2", "R2"}},
      {"a sidebar of short items beside text, rows across",
       laid_out(0, 3, {{0, 120}, {170, 600}}, "SR"), {"S0", "R0", "S1", "R1", "S2", "R2"}},
      {"one column with an indented block",
       plus(plus(laid_out(0, 2, {{0, 600}}, "P"), laid_out(60, 3, {{60, 540}}, "I")), laid_out(150, 2, {{0, 600}}, "Q")),
       {"P0", "P1", "I0", "I1", "I2", "Q0", "Q1"}},
      {"a table's few short cells, rows across",
       laid_out(0, 2, {{0, 200}, {240, 200}}, "AB"), {"A0", "B0", "A1", "B1"}},
  };
  expect_reading_order(cases);
}

}  // namespace
}  // namespace qw::engine
