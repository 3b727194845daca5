#include "recognition/text_layout.h"

#include <algorithm>
#include <initializer_list>

#include "common/text.h"

namespace qw {
namespace {

// A character of GBK text as its one or two bytes.
std::string_view first_character(std::string_view text) {
  return text.empty() ? text : text.substr(0, static_cast<std::size_t>(character_length(text, 0)));
}

// Found by walking from the start: a trail byte can look like any ASCII character.
std::string_view last_character(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); i += static_cast<std::size_t>(character_length(text, i))) start = i;
  return text.substr(start);
}

std::string_view without_last_character(std::string_view text) {
  return text.substr(0, text.size() - last_character(text).size());
}

bool is_double_byte(std::string_view character) { return character.size() == 2; }
bool is_ascii_small_letter(std::string_view character) {
  return character.size() == 1 && character[0] >= 'a' && character[0] <= 'z';
}
bool is_ascii_letter(std::string_view character) {
  return is_ascii_small_letter(character) || (character.size() == 1 && character[0] >= 'A' && character[0] <= 'Z');
}

// Full-width punctuation and symbols: row A1, and row A3 (the full-width forms of ASCII) but for its
// digits and letters. They carry their own spacing, so nothing is put beside them.
bool is_full_width_mark(std::string_view character) {
  if (!is_double_byte(character)) return false;
  const auto row = static_cast<unsigned char>(character[0]);
  const auto cell = static_cast<unsigned char>(character[1]);
  if (row == 0xA1) return true;
  if (row != 0xA3) return false;
  const bool digit = cell >= 0xB0 && cell <= 0xB9;
  const bool letter = (cell >= 0xC1 && cell <= 0xDA) || (cell >= 0xE1 && cell <= 0xFA);
  return !digit && !letter;
}

bool is_one_of(std::string_view character, std::initializer_list<std::string_view> characters) {
  return std::find(characters.begin(), characters.end(), character) != characters.end();
}

// A line that ends a sentence with a mark that closes a paragraph, quotes and brackets after it
// included (“好。” ends where 。 would).
bool ends_with_paragraph_mark(std::string_view text) {
  while (!text.empty() && is_one_of(last_character(text), {"”", "’", "」", "』", "）", "》", ")", "\"", "'"})) {
    text = without_last_character(text);
  }
  return !text.empty() && is_one_of(last_character(text), {"。", "！", "？", "：", "；", ".", "!", "?", ":"});
}

// Display width in units of a single-byte character: a double-byte character takes two.
int width_units(std::string_view text) {
  int units = 0;
  for (std::size_t i = 0; i < text.size(); i += static_cast<std::size_t>(character_length(text, i))) {
    units += character_length(text, i);
  }
  return units;
}

// The units of the first word: one double-byte character (Chinese breaks between any two), or the
// single-byte characters up to a space or a double-byte one.
int first_word_units(std::string_view text) {
  if (is_double_byte(first_character(text))) return 2;
  int units = 0;
  for (std::size_t i = 0; i < text.size() && text[i] != ' ' && character_length(text, i) == 1; ++i) ++units;
  return units;
}

double lower_median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

bool overlap_horizontally(const LineBox& a, const LineBox& b) { return a.left < b.right() && b.left < a.right(); }

// Two boxes in one row: their heights overlap by more than half the lower one's.
bool in_one_row(const LineBox& a, const LineBox& b) {
  const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top, b.top);
  return 2 * overlap > std::min(a.height, b.height);
}

// Where the paragraphs of a picture's lines end. The measures are the picture's own: its usual
// line height and the usual gap between a line and the next one below it, so that line spacing,
// font size and the detector's margins around the text do not matter.
class ParagraphEnds {
 public:
  explicit ParagraphEnds(const std::vector<TextLine>& lines) {
    std::vector<double> heights;
    for (const TextLine& line : lines) {
      if (!line.box) continue;
      boxes_.push_back(*line.box);
      heights.push_back(line.box->height);
    }
    line_height_ = lower_median(std::move(heights));
    std::vector<double> gaps;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const auto& above = lines[i - 1].box;
      const auto& below = lines[i].box;
      if (above && below && below->top > above->top && !in_one_row(*above, *below)) {
        gaps.push_back(below->top - above->bottom());
      }
    }
    usual_gap_ = lower_median(std::move(gaps));
  }

  bool between(const TextLine& line, const TextLine& next) const {
    if (line.box && next.box) return between_boxes(*line.box, *next.box, next.text);
    return ends_with_paragraph_mark(line.text);
  }

 private:
  bool between_boxes(const LineBox& line, const LineBox& next, std::string_view next_text) const {
    // A row the reading order parted reads on to the right; anything else in the row is elsewhere.
    if (in_one_row(line, next)) return next.left < line.left;
    if (next.top < line.top) return true;  // back up: another column or region
    if (next.top - line.bottom() > usual_gap_ + kWiderGap * line_height_) return true;
    if (next.left - column_left(next) > kIndent * line_height_) return true;
    // A short last line: the next line's first word would have fitted after it.
    const int units = width_units(next_text);
    if (units == 0) return false;
    const double unit = static_cast<double>(next.width) / units;
    const double first_word_with_space = (first_word_units(next_text) + 1) * unit;
    return column_right(line) - line.right() > first_word_with_space + kShortLineSlack * line_height_;
  }

  // The text's left and right edges beside a line: those of the lines above and below it.
  int column_left(const LineBox& line) const {
    int left = line.left;
    for (const LineBox& box : boxes_) {
      if (overlap_horizontally(box, line)) left = std::min(left, box.left);
    }
    return left;
  }
  int column_right(const LineBox& line) const {
    int right = line.right();
    for (const LineBox& box : boxes_) {
      if (overlap_horizontally(box, line)) right = std::max(right, box.right());
    }
    return right;
  }

  // In line heights: how much wider than the usual gap a paragraph's gap is, how far an indented
  // first line starts right of the text's left edge (Chinese paragraphs indent two characters,
  // about 1.5 line heights), and the room a short last line leaves beyond the next line's first word.
  static constexpr double kWiderGap = 0.5;
  static constexpr double kIndent = 0.8;
  static constexpr double kShortLineSlack = 0.5;

  std::vector<LineBox> boxes_;
  double line_height_ = 0;
  double usual_gap_ = 0;
};

}  // namespace

void join_lines(std::string& joined, std::string_view next) {
  if (joined.empty() || next.empty()) {
    joined += next;
    return;
  }
  const std::string_view last = last_character(joined);
  const std::string_view first = first_character(next);
  if (last == "-" && is_ascii_letter(last_character(without_last_character(joined))) && is_ascii_small_letter(first)) {
    joined.pop_back();
  } else if (!(is_double_byte(last) && is_double_byte(first)) && !is_full_width_mark(last) &&
             !is_full_width_mark(first)) {
    joined += ' ';
  }
  joined += next;
}

std::vector<std::string> laid_out_lines(const std::vector<TextLine>& lines, config::ResultLayout layout) {
  std::vector<std::string> result;
  if (layout == config::ResultLayout::by_line) {
    for (const TextLine& line : lines) result.push_back(line.text);
    return result;
  }
  // The lines with text, their spaces at both ends dropped; an empty line in between ends a paragraph.
  std::vector<TextLine> kept;
  std::vector<bool> after_empty_line;
  bool empty_line_seen = false;
  for (const TextLine& line : lines) {
    std::string text = trim_spaces(line.text);
    if (text.empty()) {
      empty_line_seen = true;
      continue;
    }
    kept.push_back({std::move(text), line.box});
    after_empty_line.push_back(empty_line_seen);
    empty_line_seen = false;
  }
  if (kept.empty()) return result;
  const ParagraphEnds paragraph_ends(kept);
  std::string paragraph = kept[0].text;
  for (std::size_t i = 1; i < kept.size(); ++i) {
    if (layout == config::ResultLayout::paragraphs &&
        (after_empty_line[i] || paragraph_ends.between(kept[i - 1], kept[i]))) {
      result.push_back(std::move(paragraph));
      paragraph.clear();
    }
    join_lines(paragraph, kept[i].text);
  }
  result.push_back(std::move(paragraph));
  return result;
}

std::string laid_out_text(const std::vector<TextLine>& lines, config::ResultLayout layout) {
  std::string text;
  for (const std::string& line : laid_out_lines(lines, layout)) text += line + "\r\n";
  return text;
}

std::vector<TextLine> lines_of_texts(const std::vector<std::string>& texts) {
  std::vector<TextLine> lines;
  for (const std::string& text : texts) {
    for (std::string line : split_text(text, "\n")) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back({std::move(line), std::nullopt});
    }
  }
  return lines;
}

}  // namespace qw
