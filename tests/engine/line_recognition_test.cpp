// Line recognition's batching and CTC decoding on small hand-made arrays, without any runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/image.h"
#include "engine/line_recognition.h"
#include "filled_image.h"

namespace qw::engine {
namespace {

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

// A character as the recogniser placed it and the ink it leaves around its place: `half_ink`
// columns either side, eight columns a time step. A Chinese character's advance is 5 steps, 40
// columns; its ink 34 wide.
struct Glyph {
  const char* text;
  double step;
  int half_ink;
};

std::vector<EmittedCharacter> emitted(const std::vector<Glyph>& glyphs) {
  std::vector<EmittedCharacter> characters;
  for (const Glyph& glyph : glyphs) characters.push_back({glyph.text, glyph.step});
  return characters;
}

LineInk ink_of(const std::vector<Glyph>& glyphs) {
  LineInk ink;
  ink.columns_per_step = 8;
  ink.inked.assign(static_cast<std::size_t>(glyphs.back().step * 8 + 48), false);
  for (const Glyph& glyph : glyphs) {
    const int centre = static_cast<int>((glyph.step + 0.5) * 8);
    for (int x = std::max(0, centre - glyph.half_ink); x <= centre + glyph.half_ink; ++x) {
      ink.inked[static_cast<std::size_t>(x)] = true;
    }
  }
  return ink;
}

TEST(LineText, ASpaceWhereTheInkLeavesAGapWiderThanNeighboursSetSolid) {
  // Set solid, two Chinese characters leave 6 columns (0.15 advances) between their inks.
  const struct {
    const char* what;
    std::vector<Glyph> glyphs;
    std::string text;
  } cases[] = {
      {"Chinese set solid", {{u8"中", 0, 17}, {u8"文", 5, 17}, {u8"字", 10, 17}, {u8"体", 15, 17}}, u8"中文字体"},
      // Words of a manual page a narrow space apart: 14 blank columns (0.35 advances), though the
      // recogniser placed them only 1.2 advances apart.
      {"Chinese words a narrow space apart", {{u8"中", 0, 17}, {u8"文", 5, 17}, {u8"字", 11, 17}, {u8"体", 16, 17}},
       u8"中文 字体"},
      // Narrow characters leave 12 blank columns (0.3 advances) set solid: placed an advance apart.
      {"narrow Chinese characters set solid", {{u8"门", 0, 17}, {u8"口", 5, 10}, {u8"的", 10, 17}}, u8"门口的"},
      // Placed 1.4 advances apart, but the ink shows no gap: wide strokes.
      {"Chinese placed apart, inked solid", {{u8"中", 0, 17}, {u8"文", 5, 17}, {u8"字", 12, 31}, {u8"体", 17, 17}},
       u8"中文字体"},
      {"Latin after Chinese, 12 blank columns",
       {{u8"中", 0, 17}, {u8"表", 5, 17}, {u8"格", 10, 17}, {"O", 14.5, 6}, {"K", 16.5, 6}}, u8"中表格 OK"},
      {"Latin after Chinese, 4 blank columns",
       {{u8"中", 0, 17}, {u8"表", 5, 17}, {u8"格", 10, 17}, {"O", 13.5, 6}, {"K", 15.5, 6}}, u8"中表格OK"},
      {"a Latin word space the recogniser missed",
       {{u8"中", 0, 17}, {u8"文", 5, 17}, {u8"字", 10, 17}, {"a", 14, 6}, {"b", 17.5, 6}}, u8"中文字 a b"},
      {"Latin letters set solid", {{u8"中", 0, 17}, {u8"文", 5, 17}, {u8"字", 10, 17}, {"a", 14, 6}, {"b", 16.5, 6}},
       u8"中文字 ab"},
      {"an opening Latin mark after a Latin word",
       {{u8"中", 0, 17}, {u8"文", 5, 17}, {u8"字", 10, 17}, {"a", 14, 6}, {"(", 17, 3}}, u8"中文字 a ("},
      // A full-width mark's square is half blank: 30 blank columns after 。 are no space, 34 are;
      // 49 between two such marks none either.
      {"after a full stop, solid", {{u8"中", 0, 17}, {u8"文", 5, 17}, {u8"。", 8.5, 5}, {u8"新", 15.125, 17}, {u8"的", 20.125, 17}},
       u8"中文。新的"},
      {"after a full stop, spaced", {{u8"中", 0, 17}, {u8"文", 5, 17}, {u8"。", 8.5, 5}, {u8"新", 15.625, 17}, {u8"的", 20.625, 17}},
       u8"中文。 新的"},
      {"two full-width marks side by side", {{u8"中", 0, 17}, {u8"文", 5, 17}, {u8"。", 8.5, 5}, {u8"（", 16, 5}, {u8"的", 19, 17}},
       u8"中文。（的"},
      // Text on a shaded span: no blank column; the recogniser's places decide.
      {"shaded Latin, placed apart", {{u8"中", 0, 17}, {u8"表", 5, 17}, {u8"格", 10, 17}, {"O", 14, 20}}, u8"中表格 O"},
      {"shaded Latin, placed close", {{u8"中", 0, 17}, {u8"表", 5, 17}, {u8"格", 10, 17}, {"O", 13, 20}}, u8"中表格O"},
      // Without Chinese characters to measure by, the usual advance (5 steps), and a fixed-width
      // font's marks stand far from their letters: only words the recogniser ran together are parted.
      {"a Latin line", {{"a", 0, 6}, {"b", 3.5, 6}, {"c", 5.25, 6}, {"-", 8, 4}, {"d", 11, 6}}, "a bc-d"},
  };
  for (const auto& c : cases) EXPECT_EQ(line_text(emitted(c.glyphs), ink_of(c.glyphs)), c.text) << c.what;
}

TEST(LineText, MarksAsTheInkShowsThem) {
  const struct {
    const char* what;
    std::vector<Glyph> glyphs;
    std::string text;
  } cases[] = {
      // A manual page's name line: "cpio - 存取", read with a full-width hyphen whose ink is 13
      // columns wide (0.33 advances), spaces either side.
      {"a narrow hyphen between spaces",
       {{"o", 0, 6}, {u8"－", 3.5, 6}, {u8"存", 8.5, 17}, {u8"取", 13.5, 17}, {u8"归", 18.5, 17}}, u8"o - 存取归"},
      {"a full-width hyphen", {{u8"中", 0, 17}, {u8"－", 5, 17}, {u8"存", 10, 17}, {u8"取", 15, 17}, {u8"归", 20, 17}},
       u8"中－存取归"},
      // From its neighbours' ink to theirs a full-width mark takes an advance, a half-width one and
      // a space 0.85 (placed as far apart as a full-width one's neighbours).
      {"a half-width bracket and a space", {{u8"中", 0, 17}, {u8"文", 5, 17}, {"a", 8.5, 6}, {u8"）", 10.5, 2}, {u8"机", 15.75, 17},
        {u8"器", 20.75, 17}},
       u8"中文a) 机器"},
      {"a full-width comma", {{u8"中", 0, 17}, {u8"文", 5, 17}, {u8"，", 9, 3}, {u8"的", 14.5, 17}, {u8"字", 19.5, 17}},
       u8"中文，的字"},
      // After a Latin letter and before a Latin mark: a half-width comma, and its space.
      {"an option list's comma",
       {{u8"中", 0, 17}, {u8"文", 5, 17}, {u8"字", 10, 17}, {"c", 14, 6}, {u8"，", 16, 2}, {"-", 18.5, 5}, {"-", 20, 5},
        {"a", 21.5, 6}},
       u8"中文字 c, --a"},
  };
  for (const auto& c : cases) EXPECT_EQ(line_text(emitted(c.glyphs), ink_of(c.glyphs)), c.text) << c.what;
}

TEST(DecodeLine, EachCharacterStandsAtTheMiddleOfItsRun) {
  const CharacterSet characters(u8"甲\n乙\nA");
  // 甲 at 0.5, 乙 at 5, 甲 at 10: five steps apart; A 3 or 4 steps after the last.
  EXPECT_EQ(decode_line(probabilities({1, 1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 3}), 0, characters).text, u8"甲乙甲A");
  EXPECT_EQ(decode_line(probabilities({1, 1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 3}), 0, characters).text, u8"甲乙甲 A");
  // A long run counts from its middle: 乙 spans 4 to 6.
  EXPECT_EQ(decode_line(probabilities({1, 0, 0, 0, 2, 2, 2, 0, 0, 0, 1, 0, 0, 0, 3}), 0, characters).text, u8"甲乙甲 A");
}

}  // namespace
}  // namespace qw::engine
