// Recognized pieces put in reading order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/reading_order.h"

namespace qw::engine {
namespace {

std::vector<std::string> texts(const std::vector<RecognizedLine>& lines) {
  std::vector<std::string> result;
  for (const auto& line : lines) result.push_back(line.text);
  return result;
}

TEST(ReadingOrder, RowsTopToBottomPiecesLeftToRightCloseOnesJoined) {
  const struct {
    const char* name;
    std::vector<RecognizedLine> pieces;
    std::vector<std::string> expected;
  } cases[] = {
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
  for (const auto& c : cases) EXPECT_EQ(texts(in_reading_order(c.pieces)), c.expected) << c.name;
}

TEST(ReadingOrder, AJoinedLineCoversBothBoxes) {
  const auto lines = in_reading_order({{"a", {0, 2, 100, 20}, 1}, {"b", {110, 0, 50, 24}, 1}});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].box.left, 0);
  EXPECT_EQ(lines[0].box.top, 0);
  EXPECT_EQ(lines[0].box.width, 160);
  EXPECT_EQ(lines[0].box.height, 24);
}

}  // namespace
}  // namespace qw::engine
