// The line crop brought in to its own ink, on hand-made pictures.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/image.h"
#include "engine/line_crop.h"

namespace qw::engine {
namespace {

// A `width` × `height` picture in `background` with `ink` rows [first, last] over columns [left, right).
struct Stroke {
  int first, last, left, right;
};
Image picture_of(int width, int height, std::uint8_t background, std::uint8_t ink, std::initializer_list<Stroke> strokes) {
  Image image(width, height);
  std::fill(image.bgr.begin(), image.bgr.end(), background);
  for (const Stroke& stroke : strokes) {
    for (int y = stroke.first; y <= stroke.last; ++y) {
      for (int x = stroke.left; x < stroke.right; ++x) std::fill_n(image.pixel(x, y), 3, ink);
    }
  }
  return image;
}

TEST(FittedToInk, BringsATallBoxInToItsLineAndLeavesTheNextLinesStrokesOut) {
  const struct {
    const char* what;
    Image picture;
    Box box, fitted;
  } cases[] = {
      // A long line of 13 rows (20 to 32) in a box of 37 rows whose last rows hold the ascenders of
      // the line below (38 to 46, at the box's bottom edge): 5 rows of room (0.35 of the ink's
      // height) above, and below as far as the next line's strokes.
      {"next line's ascenders at the bottom edge", picture_of(200, 60, 255, 0, {{20, 32, 10, 190}, {38, 46, 10, 60}}),
       {4, 10, 192, 37}, {4, 15, 192, 23}},
      {"room bounded by the neighbour", picture_of(200, 60, 255, 0, {{20, 32, 10, 190}, {34, 46, 10, 60}}),
       {4, 10, 192, 37}, {4, 15, 192, 19}},
      // Ink parted from the line by background but away from the box's edges (an i's dot) stays.
      {"dots above the letters", picture_of(200, 60, 255, 0, {{17, 18, 30, 32}, {20, 32, 10, 190}}),
       {4, 4, 192, 40}, {4, 11, 192, 28}},
      // Light text on a dark background, a neighbour's descenders at the top edge.
      {"light on dark", picture_of(200, 60, 30, 220, {{0, 6, 10, 80}, {12, 23, 10, 190}}),
       {4, 0, 192, 40}, {4, 8, 192, 20}},
      // Nothing stands out from the background: the box as it was.
      {"no ink", picture_of(200, 60, 128, 140, {{20, 32, 10, 190}}), {4, 10, 192, 30}, {4, 10, 192, 30}},
      // A box that already fits keeps its rows.
      {"fitting box", picture_of(200, 60, 255, 0, {{20, 32, 10, 190}}), {4, 15, 192, 23}, {4, 15, 192, 23}},
  };
  for (const auto& c : cases) {
    const Box fitted = fitted_to_ink(c.picture, c.box);
    EXPECT_EQ(fitted.left, c.fitted.left) << c.what;
    EXPECT_EQ(fitted.width, c.fitted.width) << c.what;
    EXPECT_EQ(fitted.top, c.fitted.top) << c.what;
    EXPECT_EQ(fitted.height, c.fitted.height) << c.what;
  }
}

TEST(PartedAtWideGaps, AGutterPartsALineAWordSpaceDoesNot) {
  const Box box{4, 10, 220, 30};
  // Ink 13 rows high: a gap of 10 columns is a space between words, one of 30 a gutter.
  const auto words = parted_at_wide_gaps(picture_of(240, 60, 255, 0, {{20, 32, 10, 90}, {20, 32, 100, 200}}), box, 1.5, 4);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].width, box.width);
  const auto columns = parted_at_wide_gaps(picture_of(240, 60, 255, 0, {{20, 32, 10, 90}, {20, 32, 120, 200}}), box, 1.5, 4);
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0].left, 4);
  EXPECT_EQ(columns[0].right(), 94);  // the last ink column and 4 of room
  EXPECT_EQ(columns[1].left, 116);
  EXPECT_EQ(columns[1].right(), box.right());
  EXPECT_EQ(columns[1].top, box.top);
  EXPECT_EQ(columns[1].height, box.height);
  // A picture behind the text: nothing told apart, the box kept.
  EXPECT_EQ(parted_at_wide_gaps(picture_of(240, 60, 128, 140, {{20, 32, 10, 90}, {20, 32, 120, 200}}), box, 1.5, 4).size(), 1u);
}

}  // namespace
}  // namespace qw::engine
