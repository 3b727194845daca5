// Lines scaled and padded into one batch tensor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/image.h"
#include "engine/line_input.h"
#include "filled_image.h"

namespace qw::engine {
namespace {

TEST(LineInput, ScalesToTheHeightByAspectRatioAndPadsWithZeros) {
  EXPECT_EQ(scaled_line_width(100, 20, 48, 1000), 240);
  EXPECT_EQ(scaled_line_width(1000, 10, 48, 1000), 1000);
  EXPECT_EQ(scaled_line_width(0, 10, 48, 1000), 1);
  const Image white = filled(10, 4, 255), black = filled(4, 4, 0);
  const Tensor tensor = line_batch_input({&white, &black}, 8, 24);
  ASSERT_EQ(tensor.shape, (std::vector<std::int64_t>{2, 3, 8, 24}));
  const std::size_t plane = 8 * 24;
  EXPECT_FLOAT_EQ(tensor.values[0], 1.0f);          // white, first line
  EXPECT_FLOAT_EQ(tensor.values[19], 1.0f);         // 10 × 4 at height 8 is 20 wide
  EXPECT_FLOAT_EQ(tensor.values[20], 0.0f);         // padding
  EXPECT_FLOAT_EQ(tensor.values[3 * plane], -1.0f); // black, second line
  EXPECT_FLOAT_EQ(tensor.values[3 * plane + 8], 0.0f);
}

TEST(InkedColumns, StrokesThatStandOutFromTheLinesBackgroundEitherWay) {
  // 12 columns: background, a stroke at 3-4 and a faint smudge at 8; the padding beyond is no column.
  const auto line = [](std::uint8_t background, std::uint8_t stroke, std::uint8_t smudge) {
    Image image = filled(12, 8, background);
    for (int y = 2; y < 6; ++y) {
      for (const int x : {3, 4}) std::fill_n(image.pixel(x, y), 3, stroke);
    }
    std::fill_n(image.pixel(8, 4), 3, smudge);
    return image;
  };
  const Image dark_on_light = line(240, 30, 215), light_on_dark = line(20, 200, 45);
  const Tensor batch = line_batch_input({&dark_on_light, &light_on_dark}, 8, 16);
  const std::vector<bool> expected{false, false, false, true, true, false, false, false, false, false, false, false};
  EXPECT_EQ(inked_columns(batch, 0, 12), expected);
  EXPECT_EQ(inked_columns(batch, 1, 12), expected);
  EXPECT_TRUE(inked_columns(Tensor{}, 0, 12).empty());
}

}  // namespace
}  // namespace qw::engine
