// Lines scaled and padded into one batch tensor.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qw::engine
