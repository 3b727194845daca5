/*
 * Checks how recognised lines become result lines under each layout. by_line keeps them as given,
 * and one_line joins everything. paragraphs joins lines into paragraphs found from the text alone
 * or, where lines carry boxes, from indents, short lines, gaps and jumps back up. join_lines picks
 * the separator between two pieces, and laid_out_text ends each output line with CR LF.
 */
#include "recognition/text_layout.h"

#include <gtest/gtest.h>

namespace qw {
namespace {

using config::ResultLayout;
using Lines = std::vector<std::string>;

// Lines without boxes, so only their text can guide the layout.
std::vector<TextLine> texts(const Lines& lines) {
  std::vector<TextLine> result;
  for (const std::string& text : lines) result.push_back({text, std::nullopt});
  return result;
}

// A line standing at (left, top), `width` wide, in a text whose lines are 20 pixels high.
TextLine boxed(std::string text, int left, int top, int width, int height = 20) {
  return {std::move(text), LineBox{left, top, width, height}};
}

TEST(TextLayout, ByLineKeepsEveryLineExactly) {
  const Lines lines = {" 前后有空格 ", "", "inter-", "national", "第二行。", "　"};
  std::vector<TextLine> with_boxes = texts(lines);
  // A box on the first line, far from the others, changes nothing under by_line.
  with_boxes[0].box = LineBox{500, 500, 10, 10};
  EXPECT_EQ(laid_out_lines(with_boxes, ResultLayout::by_line), lines);
  // laid_out_text ends every line with CR LF, a trailing space included; no lines give an empty
  // text.
  EXPECT_EQ(laid_out_text(texts({"a", "b "}), ResultLayout::by_line), "a\r\nb \r\n");
  EXPECT_EQ(laid_out_text({}, ResultLayout::by_line), "");
}

TEST(TextLayout, JoiningTwoLines) {
  struct Case {
    const char* line;
    const char* next;
    const char* joined;
  };
  const Case cases[] = {
      {"中文接着", "中文", "中文接着中文"},
      {"The quick", "brown fox", "The quick brown fox"},
      {"取消", "-n 选项效果", "取消 -n 选项效果"},  // Chinese to Latin and back: one space
      {"表格", "OK", "表格 OK"},
      {"version", "三", "version 三"},
      {"共", "3 个", "共 3 个"},
      {"结果，", "OK", "结果，OK"},  // full-width punctuation has its own room
      {"see", "（注）", "see（注）"},
      {"句子完了。", "下一句", "句子完了。下一句"},
      {"inter-", "national", "international"},  // a word split at the line end
      {"Jean-", "Paul", "Jean- Paul"},          // a capital may be a name's own hyphen
      {"a -", "b", "a - b"},
      {"2020-", "2021", "2020- 2021"},
      {"中-", "abc", "中- abc"},
      // The trail byte of 乤 (81 61) reads as "a": it is no letter before the hyphen.
      {"乤-", "abc", "乤- abc"},
  };
  // The separator follows the scripts on both sides: none between Chinese, one space between Latin
  // words or across Chinese and Latin, none beside full-width punctuation. A hyphen straight after
  // a Latin letter is dropped with the break only when the next line starts in lowercase.
  for (const Case& c : cases) {
    std::string joined = c.line;
    join_lines(joined, c.next);
    EXPECT_EQ(joined, c.joined) << c.line << " | " << c.next;
  }
  std::string empty;
  // Joining onto an empty string adds no separator.
  join_lines(empty, "first");
  EXPECT_EQ(empty, "first");
}

TEST(TextLayout, ParagraphsFromTheTextWhereThereAreNoBoxes) {
  struct Case {
    Lines lines;
    Lines paragraphs;
    const char* one_line;
  };
  const Case cases[] = {
      {{"第一段的文字", "接着写完。", "第二段"}, {"第一段的文字接着写完。", "第二段"}, "第一段的文字接着写完。第二段"},
      {{"The quick brown", "fox jumps.", "Next one"}, {"The quick brown fox jumps.", "Next one"},
       "The quick brown fox jumps. Next one"},
      // Every closing mark, also behind closing quotes and brackets; a comma or a dot inside a
      // word does not close.
      {{"问：", "答；", "好！", "真的？", "Yes!", "No?", "Note:", "他说：“好。”", "（完。）", "e.g", "x,", "y"},
       {"问：", "答；", "好！", "真的？", "Yes!", "No?", "Note:", "他说：“好。”", "（完。）", "e.g x, y"},
       "问：答；好！真的？Yes! No? Note: 他说：“好。”（完。）e.g x, y"},
      // Spaces at the ends of lines go; an empty line ends a paragraph.
      {{" 前面 ", "　后面　", "", "new", "　", "para- ", "graph"}, {"前面后面", "new", "paragraph"},
       "前面后面 new paragraph"},
      {{"", " "}, {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(laid_out_lines(texts(c.lines), ResultLayout::paragraphs), c.paragraphs) << c.lines[0];
    // An empty expected one_line text means no line at all, not one empty line, as for the last
    // case whose lines are all blank.
    const Lines one_line = *c.one_line ? Lines{c.one_line} : Lines{};
    EXPECT_EQ(laid_out_lines(texts(c.lines), ResultLayout::one_line), one_line) << c.lines[0];
  }
  EXPECT_EQ(laid_out_text(texts({"段。", "落"}), ResultLayout::paragraphs), "段。\r\n落\r\n");
  // 段。 closes a paragraph, so paragraphs gives two lines, while one_line joins them with no space
  // after the full-width mark.
  EXPECT_EQ(laid_out_text(texts({"段。", "落"}), ResultLayout::one_line), "段。落\r\n");
}

TEST(TextLayout, ParagraphsFromTheLineBoxes) {
  struct Case {
    const char* what;
    std::vector<TextLine> lines;
    Lines paragraphs;
  };
  const Case cases[] = {
      {"an indented first line and a short last line; a full line ending in 。 goes on",
       {boxed("第一段第一行", 50, 10, 360), boxed("第一段第二行。", 10, 40, 400), boxed("第一段末行", 10, 70, 150),
        boxed("第二段第一行", 50, 100, 360), boxed("第二段第二行", 10, 130, 400)},
       {"第一段第一行第一段第二行。第一段末行", "第二段第一行第二段第二行"}},
      {"an indented line after an indented line starts a paragraph too",
       {boxed("第一段只有一行，", 50, 10, 360), boxed("第二段也只有一行", 50, 40, 360),
        boxed("第三段的第一行", 10, 70, 400)},
       {"第一段只有一行，", "第二段也只有一行第三段的第一行"}},
      {"a gap wider than the usual line spacing",
       {boxed("alpha", 10, 10, 400), boxed("beta", 10, 40, 400), boxed("gamma", 10, 70, 400),
        boxed("delta", 10, 130, 400), boxed("epsilon", 10, 160, 400)},
       {"alpha beta gamma", "delta epsilon"}},
      {"the usual spacing is the picture's own: wide spacing everywhere joins",
       {boxed("alpha", 10, 10, 400), boxed("beta", 10, 60, 400), boxed("gamma", 10, 110, 400)},
       {"alpha beta gamma"}},
      {"a ragged line whose room the next line's first word would not fit goes on",
       {boxed("The engine reads the whole picture and", 10, 10, 300),
        boxed("extraordinarily long words follow here", 10, 40, 400)},
       {"The engine reads the whole picture and extraordinarily long words follow here"}},
      {"a ragged line with room for the next line's first word ends its paragraph",
       {boxed("The engine reads the whole picture and", 10, 10, 300),
        boxed("a short word follows in the next one here", 10, 40, 400)},
       {"The engine reads the whole picture and", "a short word follows in the next one here"}},
      {"Chinese lines short by one character (a mark pushed over) go on",
       {boxed("这一行因为标点挤压而短了一个字", 10, 10, 380), boxed("，下一行接着写完了这一段的文字", 10, 40, 400)},
       {"这一行因为标点挤压而短了一个字，下一行接着写完了这一段的文字"}},
      {"two columns: back up to the top starts a paragraph; each column has its own edges",
       {boxed("左栏第一行", 10, 10, 190), boxed("左栏第二行", 10, 40, 190), boxed("右栏第一行", 250, 10, 190),
        boxed("右栏第二行", 250, 40, 190)},
       {"左栏第一行左栏第二行", "右栏第一行右栏第二行"}},
      {"pieces of one row read on",
       {boxed("名称", 10, 10, 60), boxed("数值", 200, 12, 60), boxed("下一行的文字", 10, 40, 250)},
       {"名称数值下一行的文字"}},
      {"where a line has no box, the text decides",
       {boxed("有框的一行", 10, 10, 400), {"没有框。", std::nullopt}, boxed("有框", 10, 70, 400)},
       {"有框的一行没有框。", "有框"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(laid_out_lines(c.lines, ResultLayout::paragraphs), c.paragraphs) << c.what;
    // One line ignores where the paragraphs end.
    std::string everything;
    // The one_line result must equal the expected paragraphs joined with join_lines, so its
    // separators match those of two joined lines.
    for (const std::string& paragraph : c.paragraphs) join_lines(everything, paragraph);
    EXPECT_EQ(laid_out_lines(c.lines, ResultLayout::one_line), Lines{everything}) << c.what;
  }
}

TEST(TextLayout, LinesOfTextsWithTheirOwnBreaks) {
  // Breaks inside a text, CR LF or LF, split it; empty texts and the empty end after a final LF
  // give no line.
  const auto lines = lines_of_texts({"ab", "c\r\nd\n", "", "e"});
  Lines found;
  for (const TextLine& line : lines) {
    // Lines made from texts carry no box.
    EXPECT_FALSE(line.box);
    found.push_back(line.text);
  }
  EXPECT_EQ(found, (Lines{"ab", "c", "d", "e"}));
}

}  // namespace
}  // namespace qw
