// Text detection's pre- and post-processing on small hand-made arrays, without any runtime.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/detection.h"

namespace qw::engine {
namespace {

TEST(DetectionGeometry, KeepsScreenshotsAtTheirOwnSizeWithABorderAndScalesOnlyLargePictures) {
  const struct {
    int width, height;
    double scale;
    int map_width, map_height;
  } cases[] = {
      {1920, 1080, 1.0, 1952, 1120},  // full HD: 12-pixel UI text stays 12 pixels
      {300, 40, 1.0, 352, 96},
      {1, 1, 1.0, 64, 64},
      {4000, 3000, 0.5543, 2272, 1696},  // 3.69 million pixels at most
  };
  for (const auto& c : cases) {
    const DetectionGeometry geometry = detection_geometry(c.width, c.height);
    EXPECT_NEAR(geometry.scale, c.scale, 1e-4) << c.width << "x" << c.height;
    EXPECT_EQ(geometry.border, kDetectionBorder);
    EXPECT_EQ(geometry.width, c.map_width) << c.width << "x" << c.height;
    EXPECT_EQ(geometry.height, c.map_height) << c.width << "x" << c.height;
  }
}

TEST(DetectionInput, NormalisesInBgrOrderAndRepeatsTheEdgesAround) {
  Image image(2, 1);
  image.bgr = {255, 0, 128, 0, 255, 0};  // left pixel: blue 255, red 128; right pixel: green 255
  const DetectionGeometry geometry{1.0, 2, 32, 32};
  const Tensor tensor = detection_input(image, geometry);
  ASSERT_EQ(tensor.shape, (std::vector<std::int64_t>{1, 3, 32, 32}));
  const auto at = [&](int c, int y, int x) { return tensor.values[(static_cast<std::size_t>(c) * 32 + y) * 32 + x]; };
  EXPECT_NEAR(at(0, 2, 2), (1.0f - 0.485f) / 0.229f, 1e-4);          // the picture starts at the border
  EXPECT_NEAR(at(2, 2, 2), (128 / 255.0f - 0.406f) / 0.225f, 1e-4);
  EXPECT_NEAR(at(1, 2, 3), (1.0f - 0.456f) / 0.224f, 1e-4);
  EXPECT_FLOAT_EQ(at(0, 0, 0), at(0, 2, 2));                         // corner: the nearest edge pixel
  EXPECT_FLOAT_EQ(at(1, 31, 31), at(1, 2, 3));
}

TEST(RowBands, CoverEveryRowOnceWithContextAroundAndMultiplesOf32) {
  const struct {
    int width, height;
    long long band_pixels;
    int overlap;
    std::vector<RowBand> expected;
  } cases[] = {
      {352, 96, 520'000, 32, {{0, 96, 0, 96}}},  // small: one band
      {1000, 640, 256'000, 32, {{0, 224, 0, 192}, {160, 256, 192, 192}, {352, 256, 384, 192}, {544, 96, 576, 64}}},
      {100000, 128, 1000, 32, {{0, 64, 0, 32}, {0, 96, 32, 32}, {32, 96, 64, 32}, {64, 64, 96, 32}}},  // never below 2 × overlap + 32 rows
  };
  for (const auto& c : cases) {
    const auto bands = row_bands(c.width, c.height, c.band_pixels, c.overlap);
    ASSERT_EQ(bands.size(), c.expected.size()) << c.height;
    for (std::size_t i = 0; i < bands.size(); ++i) {
      EXPECT_EQ(bands[i].top, c.expected[i].top) << i;
      EXPECT_EQ(bands[i].rows, c.expected[i].rows) << i;
      EXPECT_EQ(bands[i].keep_top, c.expected[i].keep_top) << i;
      EXPECT_EQ(bands[i].keep_rows, c.expected[i].keep_rows) << i;
      EXPECT_EQ(bands[i].rows % 32, 0);
    }
  }
}

TEST(RowBands, BandOfCopiesTheRowsOfEveryChannel) {
  Tensor input;
  input.shape = {1, 2, 4, 3};
  for (int i = 0; i < 24; ++i) input.values.push_back(static_cast<float>(i));
  const Tensor band = band_of(input, {1, 2, 1, 2}, {0, 3});
  EXPECT_EQ(band.shape, (std::vector<std::int64_t>{1, 2, 2, 3}));
  EXPECT_EQ(band.values, (std::vector<float>{3, 4, 5, 6, 7, 8, 15, 16, 17, 18, 19, 20}));
  const Tensor columns = band_of(input, {1, 2, 1, 2}, {1, 2});
  EXPECT_EQ(columns.shape, (std::vector<std::int64_t>{1, 2, 2, 2}));
  EXPECT_EQ(columns.values, (std::vector<float>{4, 5, 7, 8, 16, 17, 19, 20}));
}

// A one-band [1, 3, 64, width] input of one flat colour with a dark mark (or a faint one) in the
// given columns of its rows 20 to 40.
Tensor marked_input(int width, const std::vector<std::pair<int, int>>& marks, float contrast) {
  Tensor input;
  input.shape = {1, 3, 64, width};
  input.values.assign(static_cast<std::size_t>(3) * 64 * width, 1.5f);
  for (int c = 0; c < 3; ++c) {
    for (int y = 20; y < 40; ++y) {
      for (const auto& [left, right] : marks) {
        for (int x = left; x < right; ++x) input.values[(static_cast<std::size_t>(c) * 64 + y) * width + x] -= contrast;
      }
    }
  }
  return input;
}

TEST(ContentColumns, SkipFlatColumnsKeepContextAndMultiplesOf32) {
  const struct {
    const char* what;
    int width;
    std::vector<std::pair<int, int>> marks;  // [left, right) columns
    float contrast;
    std::vector<std::pair<int, int>> expected;  // left, width
  } cases[] = {
      {"flat", 512, {}, 0, {}},
      {"too faint to be text", 512, {{100, 200}}, 0.5f * kFlatTolerance, {}},
      {"one mark", 512, {{100, 130}}, 2.0f, {{68, 96}}},
      {"far apart: two runs", 512, {{100, 110}, {400, 410}}, 2.0f, {{68, 96}, {368, 96}}},
      {"contexts overlap: one run", 512, {{100, 110}, {150, 160}}, 2.0f, {{68, 160}}},
      {"rounding reaches the next run: joined", 512, {{100, 110}, {190, 200}}, 2.0f, {{68, 192}}},
      {"at the left edge", 512, {{0, 10}}, 2.0f, {{0, 64}}},
      {"at the right edge: widened to the left", 512, {{500, 512}}, 2.0f, {{448, 64}}},
      {"everywhere", 128, {{0, 128}}, 2.0f, {{0, 128}}},
  };
  for (const auto& c : cases) {
    const Tensor input = marked_input(c.width, c.marks, c.contrast);
    const auto spans = content_columns(input, {0, 64, 0, 64}, 32);
    std::vector<std::pair<int, int>> found;
    for (const ColumnSpan& span : spans) found.emplace_back(span.left, span.width);
    EXPECT_EQ(found, c.expected) << c.what;
  }
  // Only the band's own rows count.
  const Tensor input = marked_input(512, {{100, 130}}, 2.0f);
  EXPECT_TRUE(content_columns(input, {40, 24, 40, 24}, 32).empty());
}

// A probability map with rectangles of given probabilities.
struct Map {
  int width, height;
  std::vector<float> values;
  Map(int w, int h) : width(w), height(h), values(static_cast<std::size_t>(w) * h, 0.0f) {}
  void fill(int left, int top, int w, int h, float p) {
    for (int y = top; y < top + h; ++y) {
      for (int x = left; x < left + w; ++x) values[static_cast<std::size_t>(y) * width + x] = p;
    }
  }
};

TEST(FindTextBoxes, KeepsConfidentRegionsGrownByTheirUnclipDistance) {
  Map map(100, 60);
  map.fill(10, 10, 40, 6, 0.9f);   // a text line: kept, grown by 40*6*1.5/(2*46) = 3.9 → 4
  map.fill(10, 30, 40, 6, 0.45f);  // above the pixel threshold but its mean is below the box threshold
  map.fill(70, 40, 20, 2, 0.95f);  // thinner than 3 pixels: noise
  map.fill(70, 10, 1, 1, 0.99f);   // a speck
  map.fill(10, 46, 60, 4, 0.95f);  // a line whose descenders make its box mostly background: kept
  map.fill(20, 50, 2, 6, 0.95f);
  map.fill(50, 50, 2, 6, 0.95f);
  const auto boxes = find_text_boxes(map.values.data(), map.width, map.height);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].box.top, 40);  // grown by 60*10*1.5/(2*70) = 6.4 → 6
  EXPECT_NEAR(boxes[1].score, 0.95f, 1e-5);
  EXPECT_EQ(boxes[0].box.left, 6);
  EXPECT_EQ(boxes[0].box.top, 6);
  EXPECT_EQ(boxes[0].box.width, 48);
  EXPECT_EQ(boxes[0].box.height, 14);
  EXPECT_NEAR(boxes[0].score, 0.9f, 1e-5);
}

TEST(FindTextBoxes, DiagonalNeighboursBelongToOneRegionAndEmptyMapsGiveNone) {
  Map map(40, 40);
  map.fill(5, 5, 20, 10, 0.29f);  // just below the pixel threshold: no region
  map.fill(5, 5, 10, 5, 0.95f);
  map.fill(15, 10, 10, 5, 0.95f);  // touches the first only at a corner
  EXPECT_EQ(find_text_boxes(map.values.data(), map.width, map.height).size(), 1u);
  Map empty(40, 40);
  EXPECT_TRUE(find_text_boxes(empty.values.data(), empty.width, empty.height).empty());
  EXPECT_TRUE(find_text_boxes(nullptr, 0, 0).empty());
}

TEST(ToPicture, TakesTheBorderAwayScalesBackAndClips) {
  const DetectionGeometry half{0.5, 4, 64, 32};
  const Box scaled = to_picture({14, 8, 20, 8}, half, 200, 100);
  EXPECT_EQ(scaled.left, 20);
  EXPECT_EQ(scaled.top, 8);
  EXPECT_EQ(scaled.width, 40);
  EXPECT_EQ(scaled.height, 16);
  const Box clipped = to_picture({0, 0, 70, 40}, {1.0, 4, 64, 32}, 50, 20);
  EXPECT_EQ(clipped.left, 0);
  EXPECT_EQ(clipped.top, 0);
  EXPECT_EQ(clipped.width, 50);
  EXPECT_EQ(clipped.height, 20);
}

}  // namespace
}  // namespace qw::engine
