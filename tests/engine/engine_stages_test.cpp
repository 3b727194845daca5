// The engine's pre- and post-processing on small hand-made arrays, without any runtime.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/detection.h"
#include "engine/image.h"
#include "engine/line_input.h"
#include "engine/line_recognition.h"
#include "engine/orientation.h"
#include "engine/reading_order.h"

namespace qw::engine {
namespace {

Image filled(int width, int height, std::uint8_t value) {
  Image image(width, height);
  std::fill(image.bgr.begin(), image.bgr.end(), value);
  return image;
}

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

TEST(RecognitionBatchWidth, IsTheWidestLineButNeverBelowTheTrainedWidth) {
  const Image narrow = filled(20, 48, 0), wide = filled(1000, 48, 0), huge = filled(9000, 10, 0);
  EXPECT_EQ(recognition_batch_width({&narrow}), kSmallestRecognitionWidth);
  EXPECT_EQ(recognition_batch_width({&narrow, &wide}), 1000);
  EXPECT_EQ(recognition_batch_width({&huge}), kLargestRecognitionWidth);
}

TEST(BatchSizes, AtMostSixLinesAndWideLinesInSmallerBatches) {
  const struct {
    std::vector<int> widths;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {{320, 320, 320, 320, 320, 320, 320}, {6, 1}},
      {{320, 400, 900, 1500, 2000, 5000}, {3, 2, 1}},  // 3 × 900, then 2 × 2000 fit 4096 columns; 5000 alone
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(batch_sizes(c.widths, 6, 4096), c.sizes);
}

TEST(CharacterSet, BlankFirstThenTheDictionaryThenTheSpace) {
  const CharacterSet characters("甲\r\n乙\nA");
  EXPECT_EQ(characters.class_count(), 5u);
  EXPECT_EQ(characters.text(0), "");
  EXPECT_EQ(characters.text(1), "甲");
  EXPECT_EQ(characters.text(2), "乙");
  EXPECT_EQ(characters.text(3), "A");
  EXPECT_EQ(characters.text(4), " ");
  EXPECT_EQ(characters.text(5), "");
}

// A [1, T, 5] output whose best class at each step is `best` (probability 0.9).
Tensor probabilities(const std::vector<int>& best) {
  Tensor tensor;
  tensor.shape = {1, static_cast<std::int64_t>(best.size()), 5};
  tensor.values.assign(best.size() * 5, 0.025f);
  for (std::size_t t = 0; t < best.size(); ++t) tensor.values[t * 5 + best[t]] = 0.9f;
  return tensor;
}

TEST(DecodeLine, GreedyCtcMergesRepeatsDropsBlanksKeepsInnerSpaces) {
  const CharacterSet characters("甲\n乙\nA");
  const struct {
    std::vector<int> best;
    std::string text;
  } cases[] = {
      {{1, 1, 0, 1, 2, 2}, "甲甲乙"},   // a blank between repeats keeps both
      {{0, 0, 0}, ""},
      {{3, 4, 4, 3}, "A A"},            // the space class between words
      {{4, 3, 0, 4}, "A"},              // spaces at both ends are margin, not text
      {{4, 4}, ""},
  };
  for (const auto& c : cases) {
    const DecodedLine line = decode_line(probabilities(c.best), 0, characters);
    EXPECT_EQ(line.text, c.text);
    EXPECT_NEAR(line.confidence, c.text.empty() && c.best[0] == 0 ? 0.0f : 0.9f, 1e-5);
  }
}

TEST(LineText, ASpaceWhereChineseAndLatinStandFurtherApartThanSetSolid) {
  // Texts in UTF-8, as the dictionary gives them. The line's Chinese advance is 5 steps: set solid,
  // a Latin neighbour stands about 3 away, with a space 4 or more.
  const struct {
    const char* what;
    std::vector<EmittedCharacter> characters;
    std::string text;
  } cases[] = {
      {"Latin after Chinese, spaced", {{u8"表", 0}, {u8"格", 5}, {u8"的", 10}, {"O", 14}, {"K", 16}}, u8"表格的 OK"},
      {"Latin after Chinese, solid", {{u8"表", 0}, {u8"格", 5}, {u8"的", 10}, {"O", 13}, {"K", 15}}, u8"表格的OK"},
      {"Chinese after Latin, spaced", {{"-", 0}, {"n", 2}, {u8"选", 6}, {u8"项", 11}, {u8"效", 16}}, u8"-n 选项效"},
      {"Chinese after Latin punctuation, spaced", {{"a", 0}, {")", 2}, {u8"中", 6}, {u8"文", 11}, {u8"字", 16}}, u8"a) 中文字"},
      {"two Chinese characters set solid", {{u8"中", 0}, {u8"文", 5}, {u8"字", 11}, {u8"体", 16}}, u8"中文字体"},
      {"two Chinese characters a space apart", {{u8"中", 0}, {u8"文", 5}, {u8"字", 12}, {u8"体", 17}}, u8"中文 字体"},
      {"opening Latin mark after Chinese, spaced", {{u8"中", 0}, {u8"文", 5}, {u8"的", 10}, {"/", 15}, {"v", 17}},
       u8"中文的 /v"},
      {"opening Latin mark after Chinese, solid", {{u8"中", 0}, {u8"文", 5}, {u8"的", 10}, {"(", 14}, {"v", 16}},
       u8"中文的(v"},
      {"after a closing full-width mark, spaced", {{u8"中", 0}, {u8"文", 5}, {u8"。", 9}, {u8"新", 17}, {u8"的", 22}},
       u8"中文。 新的"},
      {"after a closing full-width mark, solid", {{u8"中", 0}, {u8"文", 5}, {u8"。", 9}, {u8"新", 15}, {u8"的", 20}},
       u8"中文。新的"},
      {"a space the recogniser gave is kept once", {{u8"中", 0}, {u8"文", 5}, {" ", 8}, {"A", 10}}, u8"中文 A"},
      {"Latin words are the recogniser's own", {{"a", 0}, {"b", 2}, {"c", 9}}, "abc"},
      // Too few Chinese neighbours to measure: the usual advance, 5 steps.
      {"no Chinese advance to measure, solid", {{"A", 0}, {u8"中", 3}}, u8"A中"},
      {"no Chinese advance to measure, spaced", {{"A", 0}, {u8"中", 4}}, u8"A 中"},
  };
  for (const auto& c : cases) EXPECT_EQ(line_text(c.characters), c.text) << c.what;
}

TEST(LineText, MarksAsThePictureShowsThem) {
  // The Chinese advance is 5 steps: a full-width mark's neighbours stand 10 apart, a narrow one's 7.
  const struct {
    const char* what;
    std::vector<EmittedCharacter> characters;
    std::string text;
  } cases[] = {
      {"full-width comma", {{u8"中", 0}, {u8"文", 5}, {u8"字", 10}, {u8"，", 14}, {u8"的", 20}}, u8"中文字，的"},
      // Narrow, and the next character stands a space's width further: a comma and a space.
      {"comma and space", {{u8"中", 0}, {u8"文", 5}, {u8"字", 10}, {u8"，", 12}, {u8"的", 17}}, u8"中文字, 的"},
      // Beside a Latin letter the neighbours stand closer: a Latin letter is half as wide.
      {"full-width colon before Latin", {{u8"中", 0}, {u8"文", 5}, {u8"字", 10}, {u8"：", 13}, {"d", 18}}, u8"中文字：d"},
      {"narrow brackets", {{u8"中", 0}, {u8"文", 5}, {u8"字", 10}, {u8"（", 13}, {"a", 15}, {u8"）", 17}, {u8"体", 20}},
       u8"中文字(a)体"},
      // Between digits or Latin letters a mark is half-width, measured or not.
      {"between digits", {{"1", 0}, {u8"，", 2}, {"0", 3}, {"0", 5}, {"0", 7}}, "1,000"},
      {"between Latin words", {{"a", 0}, {u8"：", 2}, {"b", 4}}, "a:b"},
      {"a middle dot beginning a line is its bullet", {{u8"·", 0}, {" ", 2}, {"a", 4}, {u8"·", 6}, {"b", 8}}, u8"• a·b"},
      // Spaces around a mark leave its width unmeasured: the recogniser's guess stays.
      {"spaced mark", {{u8"中", 0}, {u8"文", 5}, {u8"字", 10}, {" ", 12}, {u8"，", 13}, {u8"的", 17}}, u8"中文字 ，的"},
  };
  for (const auto& c : cases) EXPECT_EQ(line_text(c.characters), c.text) << c.what;
}

TEST(DecodeLine, EachCharacterStandsAtTheMiddleOfItsRun) {
  const CharacterSet characters(u8"甲\n乙\nA");
  // 甲 at 0.5, 乙 at 5, 甲 at 10: five steps apart; A 3 or 4 steps after the last.
  EXPECT_EQ(decode_line(probabilities({1, 1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 3}), 0, characters).text, u8"甲乙甲A");
  EXPECT_EQ(decode_line(probabilities({1, 1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 3}), 0, characters).text, u8"甲乙甲 A");
  // A long run counts from its middle: 乙 spans 4 to 6.
  EXPECT_EQ(decode_line(probabilities({1, 0, 0, 0, 2, 2, 2, 0, 0, 0, 1, 0, 0, 0, 3}), 0, characters).text, u8"甲乙甲 A");
}

TEST(UpsideDownLines, OnlyAConfidentSecondClassTurnsALine) {
  Tensor scores;
  scores.shape = {3, 2};
  scores.values = {0.95f, 0.05f, 0.05f, 0.95f, 0.15f, 0.85f};
  EXPECT_EQ(upside_down_lines(scores), (std::vector<bool>{false, true, false}));
  scores.shape = {3, 3};
  EXPECT_TRUE(upside_down_lines(scores).empty());
}

TEST(OrientedReadings, AFlaggedLineKeepsTheSurerReadingAndAMajorityTurnsThePicture) {
  const std::vector<DecodedLine> upright{{"a", 0.9f}, {"b", 0.4f}, {"c", 0.6f}, {"d", 0.8f}};
  const struct {
    std::vector<std::size_t> flagged;
    std::vector<DecodedLine> turned;
    std::vector<std::string> kept;
    bool picture_turned;
  } cases[] = {
      {{}, {}, {"a", "b", "c", "d"}, false},
      // A turned reading no surer than the upright one (a tie included) leaves the line as read.
      {{0, 3}, {{"A", 0.5f}, {"D", 0.8f}}, {"a", "b", "c", "d"}, false},
      // Half the lines turned round is no majority.
      {{1, 2}, {{"B", 0.7f}, {"C", 0.9f}}, {"a", "B", "C", "d"}, false},
      {{0, 1, 2}, {{"A", 0.95f}, {"B", 0.7f}, {"C", 0.9f}}, {"A", "B", "C", "d"}, true},
      // Flagged three, but only two read better turned round.
      {{0, 1, 2}, {{"A", 0.1f}, {"B", 0.7f}, {"C", 0.9f}}, {"a", "B", "C", "d"}, false},
  };
  for (const auto& c : cases) {
    const OrientedReadings readings = oriented_readings(upright, c.flagged, c.turned);
    std::vector<std::string> kept;
    for (const DecodedLine& line : readings.lines) kept.push_back(line.text);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(readings.picture_turned, c.picture_turned);
  }
  EXPECT_EQ(flagged_lines({false, true, false, true}), (std::vector<std::size_t>{1, 3}));
}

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

TEST(ImageOperations, CropClipsResizeInterpolatesRotateTurnsRound) {
  Image image(3, 2);
  for (std::size_t i = 0; i < image.bgr.size(); ++i) image.bgr[i] = static_cast<std::uint8_t>(i);
  const Image corner = cropped(image, {2, 1, 5, 5});
  ASSERT_EQ(corner.width, 1);
  ASSERT_EQ(corner.height, 1);
  EXPECT_EQ(corner.pixel(0, 0)[0], image.pixel(2, 1)[0]);
  EXPECT_TRUE(cropped(image, {5, 5, 2, 2}).empty());
  const Image turned = rotated_180(image);
  EXPECT_EQ(turned.pixel(0, 0)[1], image.pixel(2, 1)[1]);
  EXPECT_EQ(turned.pixel(2, 1)[2], image.pixel(0, 0)[2]);

  Image ramp(2, 1);
  ramp.bgr = {0, 0, 0, 200, 200, 200};
  const Image wider = resized(ramp, 4, 1);
  EXPECT_EQ(wider.pixel(0, 0)[0], 0);
  EXPECT_EQ(wider.pixel(1, 0)[0], 50);
  EXPECT_EQ(wider.pixel(2, 0)[0], 150);
  EXPECT_EQ(wider.pixel(3, 0)[0], 200);
}

TEST(ImageOf, AScreenPictureGivesTheEngineThePixelsItsBmpFileWould) {
  Picture24 screen;
  screen.width = 5;  // rows padded to 16 bytes
  screen.height = 3;
  screen.pixels.resize(screen.stride() * screen.height, 0xEE);
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width * 3; ++x) screen.pixels[y * screen.stride() + x] = static_cast<std::uint8_t>(y * 40 + x);
  }
  const Image pixels = image_of(screen);
  std::string error;
  const auto decoded = decode_picture(bmp_file_bytes(screen), error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_EQ(pixels.width, decoded->width);
  EXPECT_EQ(pixels.height, decoded->height);
  EXPECT_EQ(pixels.bgr, decoded->bgr);
  EXPECT_TRUE(image_of(Picture24{}).empty());
}

// A 24-bit BMP file of `width` × `height` pixels, bottom row first, every pixel (b, g, r).
Bytes bmp_file(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  const int row = (width * 3 + 3) / 4 * 4;
  const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * height);
  Bytes file(size, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) file[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  file[26] = 1;
  file[28] = 24;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t at = 54 + static_cast<std::size_t>(y) * row + x * 3;
      file[at] = b, file[at + 1] = g, file[at + 2] = r;
    }
  }
  return file;
}

// The same BMP stored top down: its header gives the height negative.
Bytes top_down(Bytes bmp) {
  std::uint32_t height = 0;
  for (int k = 0; k < 4; ++k) height |= static_cast<std::uint32_t>(bmp[22 + k]) << (8 * k);
  const std::uint32_t negative = ~height + 1;
  for (int k = 0; k < 4; ++k) bmp[22 + k] = static_cast<std::uint8_t>(negative >> (8 * k));
  return bmp;
}

TEST(DecodePicture, ReadsBgrPixelsAndRefusesWhatIsNoPicture) {
  std::string error;
  const auto picture = decode_picture(bmp_file(5, 3, 10, 20, 30), error);
  ASSERT_TRUE(picture) << error;
  EXPECT_EQ(picture->width, 5);
  EXPECT_EQ(picture->height, 3);
  EXPECT_EQ(picture->pixel(4, 2)[0], 10);
  EXPECT_EQ(picture->pixel(4, 2)[2], 30);

  const struct {
    Bytes file;
    const char* says;
  } refused[] = {
      {{}, "empty"},
      {Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}, "no PNG"},
      {bmp_file(1, 1, 0, 0, 0), nullptr},
      {top_down(bmp_file(4, 3, 0, 0, 0)), nullptr},
  };
  for (const auto& c : refused) {
    error.clear();
    const auto decoded = decode_picture(c.file, error);
    if (c.says == nullptr) {
      EXPECT_TRUE(decoded);
      continue;
    }
    EXPECT_FALSE(decoded);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(DecodePicture, RefusesAHugePictureFromItsHeaderAlone) {
  Bytes header = bmp_file(1, 1, 0, 0, 0);
  header[18] = 0x00, header[19] = 0x50;  // 20480 pixels wide
  std::string error;
  EXPECT_FALSE(decode_picture(header, error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

// A PNG of one RGB pixel whose one IDAT chunk holds `compressed`, its length given as `claimed_length`
// (the CRCs are not checked by the decoder and left zero).
Bytes one_pixel_png(const Bytes& compressed, std::uint32_t claimed_length) {
  Bytes file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto chunk = [&](const char* type, const Bytes& data, std::uint32_t length) {
    for (int k = 3; k >= 0; --k) file.push_back(static_cast<std::uint8_t>(length >> (8 * k)));
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), 4, 0);
  };
  chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}, 13);
  chunk("IDAT", compressed, claimed_length);
  chunk("IEND", {}, 0);
  return file;
}

// A zlib stream of `size` zero bytes, made of the longest back-references a fixed-code block has:
// 13 bits for every 258 bytes.
Bytes zeros_compressed(std::size_t size) {
  Bytes stream{0x78, 0x01};
  std::uint32_t bits = 0;
  int bit_count = 0;
  const auto put = [&](std::uint32_t value, int count, bool code) {  // codes go most significant bit first
    for (int k = 0; k < count; ++k) {
      const int bit = code ? (value >> (count - 1 - k)) & 1 : (value >> k) & 1;
      bits |= static_cast<std::uint32_t>(bit) << bit_count;
      if (++bit_count == 8) stream.push_back(static_cast<std::uint8_t>(bits)), bits = 0, bit_count = 0;
    }
  };
  put(1, 1, false);       // the last block
  put(1, 2, false);       // fixed codes
  put(0x30, 8, true);     // the literal 0
  for (std::size_t written = 1; written + 258 <= size; written += 258) {
    put(0xC5, 8, true);   // length 258
    put(0, 5, true);      // distance 1
  }
  put(0, 7, true);        // end of block
  if (bit_count > 0) stream.push_back(static_cast<std::uint8_t>(bits));
  stream.insert(stream.end(), 4, 0);  // the checksum, not checked
  return stream;
}

TEST(DecodePicture, RefusesDataThatClaimsFarMoreMemoryThanItsPicture) {
  const Bytes small = zeros_compressed(259);
  const Bytes inflating = zeros_compressed(4 << 20);  // 4 MB for one pixel, from 26 KB
  const struct {
    const char* name;
    Bytes file;
    bool decodes;
  } cases[] = {
      {"one pixel", one_pixel_png(small, static_cast<std::uint32_t>(small.size())), true},
      {"a chunk claiming a gigabyte", one_pixel_png(small, 1u << 30), false},
      {"a stream inflating past the picture", one_pixel_png(inflating, static_cast<std::uint32_t>(inflating.size())), false},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto decoded = decode_picture(c.file, error);
    EXPECT_EQ(decoded.has_value(), c.decodes) << c.name << ": " << error;
    if (!c.decodes) {
      EXPECT_NE(error.find("claims more memory"), std::string::npos) << c.name << ": " << error;
    }
  }
}

// An 8 × 8 grey JPEG's header followed by a Huffman table of 8 × 255 codes of 9 to 16 bits: valid
// code lengths, but far more codes than a table holds (256).
Bytes jpeg_with_oversized_huffman_table() {
  Bytes file{0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0};
  constexpr int kCodes = 8 * 255;
  const int length = 2 + 1 + 16 + kCodes;
  file.insert(file.end(), {0xFF, 0xC4, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF), 0x00});
  for (int bits = 1; bits <= 16; ++bits) file.push_back(bits > 8 ? 255 : 0);
  for (int i = 0; i < kCodes; ++i) file.push_back(static_cast<std::uint8_t>(i));
  file.insert(file.end(), {0xFF, 0xD9});
  return file;
}

TEST(DecodePicture, RefusesAHuffmanTableOfMoreCodesThanItHolds) {
  std::string error;
  EXPECT_FALSE(decode_picture(jpeg_with_oversized_huffman_table(), error));
  EXPECT_NE(error.find("bad DHT header"), std::string::npos) << error;
}

// An 8 × 8 grey JPEG whose scan uses a Huffman table the file never defines.
Bytes jpeg_without_huffman_tables() {
  Bytes file{0xFF, 0xD8, 0xFF, 0xDB, 0, 0x43, 0};
  file.insert(file.end(), 64, 1);
  file.insert(file.end(), {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0x3F, 0});
  file.insert(file.end(), 32, 0x5A);
  file.insert(file.end(), {0xFF, 0xD9});
  return file;
}

// What the decoder makes of a picture, as one comparable text.
std::string decoding_of(const Bytes& file) {
  std::string error;
  const auto picture = decode_picture(file, error);
  return picture ? std::string(picture->bgr.begin(), picture->bgr.end()) : error;
}

TEST(DecodePicture, NeverReadsMemoryItDidNotWrite) {
  // Memory that held something else just before the decoding: the decoder's state would be made of it
  // if it read any part before writing it (another client's picture, in the service).
  const auto after_memory_held = [](std::uint8_t fill) {
    std::vector<std::uint8_t*> blocks;
    for (std::size_t size = 1024; size <= 96 * 1024; size += 1024) {
      blocks.push_back(static_cast<std::uint8_t*>(std::malloc(size)));
      std::fill_n(blocks.back(), size, fill);
    }
    for (std::uint8_t* block : blocks) std::free(block);
    return decoding_of(jpeg_without_huffman_tables());
  };
  const std::string first = after_memory_held(0x00);
  for (const std::uint8_t fill : {0xBE, 0x11, 0xFF, 0x00}) EXPECT_EQ(after_memory_held(fill), first) << int{fill};
}

}  // namespace
}  // namespace qw::engine
