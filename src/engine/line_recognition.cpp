#include "engine/line_recognition.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/line_input.h"

namespace qw::engine {

CharacterSet::CharacterSet(const std::string& dictionary_text) {
  std::size_t start = 0;
  while (start < dictionary_text.size()) {
    std::size_t end = dictionary_text.find('\n', start);
    if (end == std::string::npos) end = dictionary_text.size();
    std::string line = dictionary_text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    characters_.push_back(std::move(line));
    start = end + 1;
  }
}

const std::string& CharacterSet::text(std::size_t index) const {
  if (index >= 1 && index <= characters_.size()) return characters_[index - 1];
  if (index == characters_.size() + 1) return space_;
  return nothing_;
}

std::vector<std::size_t> batch_sizes(const std::vector<int>& widths, std::size_t largest_count,
                                     long long largest_columns) {
  std::vector<std::size_t> sizes;
  std::size_t count = 0;
  int widest = 0;
  for (const int width : widths) {
    const int batch_widest = std::max(widest, width);
    if (count > 0 && (count == largest_count || static_cast<long long>(count + 1) * batch_widest > largest_columns)) {
      sizes.push_back(count);
      count = 0;
      widest = 0;
    }
    ++count;
    widest = std::max(widest, width);
  }
  if (count > 0) sizes.push_back(count);
  return sizes;
}

int recognition_batch_width(const std::vector<const Image*>& lines) {
  int width = kSmallestRecognitionWidth;
  for (const Image* line : lines) {
    width = std::max(width, scaled_line_width(line->width, line->height, kRecognitionHeight, kLargestRecognitionWidth));
  }
  return width;
}

Tensor recognition_input(const std::vector<const Image*>& lines) {
  return line_batch_input(lines, kRecognitionHeight, recognition_batch_width(lines));
}

namespace {

// The index of the largest of `count` values (the first of equals). Two passes the compiler can
// vectorise, the maximum in eight lanes and then where it first occurs, instead of one comparison
// after another: a batch's output is millions of values.
std::size_t index_of_largest(const float* values, std::size_t count) {
  constexpr std::size_t kLanes = 8;
  float lanes[kLanes];
  std::fill_n(lanes, kLanes, values[0]);
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (std::size_t k = 0; k < kLanes; ++k) lanes[k] = std::max(lanes[k], values[i + k]);
  }
  float largest = *std::max_element(lanes, lanes + kLanes);
  for (; i < count; ++i) largest = std::max(largest, values[i]);
  return static_cast<std::size_t>(std::find(values, values + count, largest) - values);
}

}  // namespace

namespace {

enum class Kind { chinese, latin, latin_punctuation, other };

char32_t first_code_point(const std::string& utf8) {
  if (utf8.empty()) return 0;
  const auto lead = static_cast<unsigned char>(utf8[0]);
  const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (int k = 1; k < length && k < static_cast<int>(utf8.size()); ++k) point = (point << 6) | (utf8[k] & 0x3F);
  return point;
}

Kind kind_of(const std::string& character) {
  const char32_t c = first_code_point(character);
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF)) return Kind::chinese;
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return Kind::latin;
  if (c > ' ' && c < 0x7F) return Kind::latin_punctuation;
  return Kind::other;
}

// Measured on real documentation text in several fonts: a Chinese character and a Latin one set solid
// stand 0.6-0.67 of a Chinese character's advance apart, with a space between them 0.8-1.5.
constexpr double kSpacedAdvance = 0.75;
// A Chinese character and an opening Latin mark after it ( ( [ / " - ) set solid stand at most 0.8
// advances apart, with a space 1.0-1.2.
constexpr double kSpacedOpeningMark = 1.0;
// A closing full-width mark (。，、) and the Chinese character after it stand at most 1.5 advances
// apart set solid, with a space 1.2-1.8.
constexpr double kSpacedAfterClosingMark = 1.55;
// Two Chinese characters set solid stand at most 1.2 advances apart (as the recogniser places them),
// with a space between them 1.2-1.6: only the clearly wider gaps are taken for spaces.
constexpr double kSpacedChineseAdvance = 1.35;
// Gaps the line's ink leaves between two neighbours, in the line's Chinese advances, measured on real
// documentation text in several fonts at 100% and 150% (the recogniser's places are a time step
// apart, a fifth of a Chinese character: too coarse to tell a narrow space from none):
// - two Chinese characters set solid leave at most 0.26, with a space 0.26-0.6; but narrow ones
//   (门口, 自己 in some fonts) leave up to 0.28 set solid, so a gap below 0.36 is a space only where
//   the recogniser also placed them further apart than set solid (1.1 advances or more: solid ones
//   0.9-1.13, spaced ones 1.12-1.55, and a few 0.94-0.97 lost);
constexpr double kInkSpaceChinese = 0.27;
constexpr double kClearInkSpaceChinese = 0.36;
constexpr double kPlacedApartChinese = 1.1;
// - a Chinese character and a Latin letter or digit at most 0.1, with a space 0.25 or more;
constexpr double kInkSpaceMixed = 0.2;
// - two Latin letters or digits at most 0.28 (the narrow letters of a fixed-width font), with a
//   space 0.27 or more; the recogniser finds most of these spaces itself;
constexpr double kInkSpaceLatin = 0.3;
// - Latin punctuation and its neighbour at most 0.25, with a space 0.28 or more;
constexpr double kInkSpacePunctuation = 0.27;
// - a full-width mark, whose own square is half blank, and its neighbour at most 0.81, with a space
//   0.82 or more.
constexpr double kInkSpaceFullWidthMark = 0.83;
// - two full-width marks side by side leave both their blank halves: 0.94 set solid.
constexpr double kInkSpaceBetweenFullWidthMarks = 1.45;
// A half-width hyphen's ink spans at most 0.45 advances, a full-width one's most of its square.
constexpr double kWidestHalfWidthHyphen = 0.5;
// A full-width mark (，：；！？（）) takes 0.97 advances or more from its neighbours' ink to theirs, a
// half-width one 0.3-0.8 (a space beside it included); its own ink spans at most 0.4.
constexpr double kLeastFullWidthSpan = 0.9;
constexpr double kWidestMarkInk = 0.5;
// A mark's own width: how far its neighbours stand apart less half of each one's advance. Between
// two Chinese characters the neighbours of a full-width mark stand 1.7-2.6 advances apart, those of
// a half-width one (with or without a space after it) 1.2-1.6: a full-width mark is 0.7 advances
// wide or more.
constexpr double kLeastFullWidth = 0.65;
// A Latin letter or digit's advance, in Chinese advances.
constexpr double kLatinAdvance = 0.5;
// A line with too few neighbouring Chinese characters to measure takes this advance, in time steps:
// a Chinese character fills the recogniser's fixed height about as wide as it is tall.
constexpr double kUsualChineseAdvance = 5.0;

// The line's Chinese character advance in time steps; nothing when too few neighbours to measure.
std::optional<double> chinese_advance(const std::vector<EmittedCharacter>& characters) {
  std::vector<double> advances;
  for (std::size_t i = 1; i < characters.size(); ++i) {
    if (kind_of(characters[i - 1].text) == Kind::chinese && kind_of(characters[i].text) == Kind::chinese) {
      advances.push_back(characters[i].step - characters[i - 1].step);
    }
  }
  if (advances.size() < 2) return std::nullopt;
  std::nth_element(advances.begin(), advances.begin() + advances.size() / 2, advances.end());
  const double middle = advances[advances.size() / 2];
  // The places are whole time steps: an advance of 4.4 steps shows as gaps of 4 and 5, whose middle
  // is 4, a tenth short. The mean of the gaps a step about the middle is nearer (the wider gaps a
  // space makes, a step or more beyond, pull it up a little: fewer spaces rather than false ones).
  double sum = 0;
  int count = 0;
  for (const double gap : advances) {
    if (std::abs(gap - middle) <= 1.0) {
      sum += gap;
      ++count;
    }
  }
  return sum / count;  // the middle itself is among them
}

// The half-width twin of a full-width mark the recogniser may give for either; empty for others.
const char* half_width_twin(const std::string& character) {
  static constexpr const char* kTwins[][2] = {
      {"\xEF\xBC\x8C", ","}, {"\xEF\xBC\x9A", ":"}, {"\xEF\xBC\x9B", ";"}, {"\xEF\xBC\x81", "!"},
      {"\xEF\xBC\x9F", "?"}, {"\xEF\xBC\x88", "("}, {"\xEF\xBC\x89", ")"}, {"\xEF\xBC\x8D", "-"}};
  for (const auto& twin : kTwins) {
    if (character == twin[0]) return twin[1];
  }
  return "";
}

// A character's place in the line's columns.
double column_of(const LineInk& ink, double step) { return (step + 0.5) * ink.columns_per_step; }

// The widest run of columns without ink from column `from` up to `to`.
int widest_blank(const LineInk& ink, long from, long to) {
  const auto columns = static_cast<long>(ink.inked.size());
  int widest = 0, run = 0;
  for (long x = std::max(from, 0L); x < std::min(to, columns); ++x) {
    run = ink.inked[static_cast<std::size_t>(x)] ? 0 : run + 1;
    widest = std::max(widest, run);
  }
  return widest;
}

// The widest run of columns without ink between two characters' places.
int blank_between(const LineInk& ink, double first_step, double second_step) {
  return widest_blank(ink, static_cast<long>(column_of(ink, first_step)), static_cast<long>(column_of(ink, second_step)));
}

// The first and last column of the ink nearest to a character's place; nothing without ink within a
// time step.
std::optional<std::pair<long, long>> ink_at(const LineInk& ink, double step) {
  const auto columns = static_cast<long>(ink.inked.size());
  const auto centre = static_cast<long>(column_of(ink, step));
  const auto reach = static_cast<long>(ink.columns_per_step);
  long found = -1;
  for (long offset = 0; offset <= reach && found < 0; ++offset) {
    for (const long x : {centre - offset, centre + offset}) {
      if (found < 0 && x >= 0 && x < columns && ink.inked[static_cast<std::size_t>(x)]) found = x;
    }
  }
  if (found < 0) return std::nullopt;
  long left = found, right = found;
  while (left > 0 && ink.inked[static_cast<std::size_t>(left - 1)]) --left;
  while (right + 1 < columns && ink.inked[static_cast<std::size_t>(right + 1)]) ++right;
  return std::pair{left, right};
}

// How many columns the ink nearest to a character's place spans (0 without ink within a time step).
int ink_width_at(const LineInk& ink, double step) {
  const auto extent = ink_at(ink, step);
  return extent ? static_cast<int>(extent->second - extent->first + 1) : 0;
}

// How many columns a mark takes between its neighbours: the blank before its ink, its ink and the
// blank after; nothing where its ink is not its own alone (none found, or run into a neighbour's).
std::optional<int> mark_span(const LineInk& ink, const EmittedCharacter& before, const EmittedCharacter& mark,
                             const EmittedCharacter& after, double advance) {
  const auto extent = ink_at(ink, mark.step);
  if (!extent || extent->second - extent->first + 1 >= kWidestMarkInk * advance * ink.columns_per_step) {
    return std::nullopt;
  }
  return widest_blank(ink, static_cast<long>(column_of(ink, before.step)), extent->first) +
         static_cast<int>(extent->second - extent->first + 1) +
         widest_blank(ink, extent->second + 1, static_cast<long>(column_of(ink, after.step)));
}

bool has_ink(const LineInk& ink) { return !ink.inked.empty() && ink.columns_per_step > 0; }

// Full-width marks the picture shows half-width, in place.
void narrow_marks(std::vector<EmittedCharacter>& characters, std::optional<double> advance, const LineInk& ink) {
  for (std::size_t i = 1; i + 1 < characters.size(); ++i) {
    const char* twin = half_width_twin(characters[i].text);
    if (*twin == '\0') continue;
    const EmittedCharacter& before = characters[i - 1];
    const EmittedCharacter& after = characters[i + 1];
    // Chinese text sets no full-width mark after a Latin letter or digit and before Latin text.
    const Kind following = kind_of(after.text);
    const bool between_latin =
        kind_of(before.text) == Kind::latin && (following == Kind::latin || following == Kind::latin_punctuation);
    const bool thin_hyphen = *twin == '-' && has_ink(ink) &&
                             ink_width_at(ink, characters[i].step) <
                                 kWidestHalfWidthHyphen * advance.value_or(kUsualChineseAdvance) * ink.columns_per_step;
    const auto half_advance = [](const EmittedCharacter& neighbour) {
      return kind_of(neighbour.text) == Kind::chinese ? 0.5 : kLatinAdvance / 2;
    };
    const bool narrow = advance && before.text != " " && after.text != " " &&
                        after.step - before.step < (half_advance(before) + kLeastFullWidth + half_advance(after)) * *advance;
    const std::optional<int> span =
        advance && has_ink(ink) ? mark_span(ink, before, characters[i], after, *advance) : std::nullopt;
    const bool narrow_span = span && *span < kLeastFullWidthSpan * *advance * ink.columns_per_step;
    if (between_latin || narrow || thin_hyphen || narrow_span) characters[i].text = twin;
  }
}

bool chinese_beside_latin(Kind before, Kind after) {
  return (before == Kind::chinese && after == Kind::latin) || (before == Kind::latin && after == Kind::chinese);
}

bool space_may_part(Kind before, Kind after) {
  return chinese_beside_latin(before, after) || (before == Kind::latin_punctuation && after == Kind::chinese);
}

bool opening_latin_mark(const std::string& character) {
  return character.size() == 1 && std::string_view("([{/\"'-$#~<").find(character[0]) != std::string_view::npos;
}

template <std::size_t N>
bool is_one_of(const std::string& character, const std::string_view (&marks)[N]) {
  return std::find(std::begin(marks), std::end(marks), character) != std::end(marks);
}

// Full-width marks whose ink stands at the left of their square: 。，、；：！？）》」』”
bool closing_full_width_mark(const std::string& character) {
  static constexpr std::string_view kMarks[] = {
      "\xE3\x80\x82", "\xEF\xBC\x8C", "\xE3\x80\x81", "\xEF\xBC\x9B", "\xEF\xBC\x9A", "\xEF\xBC\x81",
      "\xEF\xBC\x9F", "\xEF\xBC\x89", "\xE3\x80\x8B", "\xE3\x80\x8D", "\xE3\x80\x8F", "\xE2\x80\x9D"};
  return is_one_of(character, kMarks);
}

// Full-width marks whose ink stands at the right of their square: （《「『“
bool opening_full_width_mark(const std::string& character) {
  static constexpr std::string_view kMarks[] = {"\xEF\xBC\x88", "\xE3\x80\x8A", "\xE3\x80\x8C", "\xE3\x80\x8E",
                                                "\xE2\x80\x9C"};
  return is_one_of(character, kMarks);
}

// The least blank, in Chinese advances, the ink leaves between two neighbours (not both Chinese) a
// space parts.
double least_ink_space(const EmittedCharacter& before, const EmittedCharacter& after) {
  const Kind first = kind_of(before.text), second = kind_of(after.text);
  const auto full_width = [](const std::string& character) {
    return closing_full_width_mark(character) || opening_full_width_mark(character);
  };
  if (full_width(before.text) && full_width(after.text)) return kInkSpaceBetweenFullWidthMarks;
  if (full_width(before.text) || full_width(after.text)) return kInkSpaceFullWidthMark;
  if (first == Kind::latin && second == Kind::latin) return kInkSpaceLatin;
  return chinese_beside_latin(first, second) ? kInkSpaceMixed : kInkSpacePunctuation;
}

// Whether the picture shows a space between two neighbours the recogniser set `gap` time steps
// apart, on a line whose Chinese advance is `advance` (`measured` when the line's own).
bool spaced(const EmittedCharacter& before, const EmittedCharacter& after, double gap, double advance, bool measured,
            const LineInk& ink) {
  const Kind first = kind_of(before.text), second = kind_of(after.text);
  // A line without Chinese characters to measure by may be set in a fixed-width font, whose marks
  // stand far from the letters beside them: there the ink decides only between letters and digits.
  if (has_ink(ink) && (measured || (first == Kind::latin && second == Kind::latin))) {
    const int blank = blank_between(ink, before.step, after.step);
    const double columns = advance * ink.columns_per_step;
    if (first == Kind::chinese && second == Kind::chinese) {
      return blank >= kClearInkSpaceChinese * columns ||
             (blank >= kInkSpaceChinese * columns && gap >= kPlacedApartChinese * advance);
    }
    if (blank >= least_ink_space(before, after) * columns) return true;
    // No column without ink between a Chinese character and a Latin one: text on a shaded span,
    // whose background the ink does not tell from strokes. Their places decide.
    const bool shaded = blank == 0 && chinese_beside_latin(first, second);
    return shaded && gap >= kSpacedAdvance * advance;
  }
  if (space_may_part(first, second)) return gap >= kSpacedAdvance * advance;
  if (first == Kind::chinese && opening_latin_mark(after.text)) return gap >= kSpacedOpeningMark * advance;
  if (!measured) return false;
  if (first == Kind::chinese && second == Kind::chinese) return gap >= kSpacedChineseAdvance * advance;
  if (second == Kind::chinese && closing_full_width_mark(before.text)) return gap >= kSpacedAfterClosingMark * advance;
  return false;
}

}  // namespace

// A middle dot never begins a line of text, a list's bullet does; the recogniser reads a small
// bullet as the dot.
void bullet_first(std::vector<EmittedCharacter>& characters) {
  const auto first = std::find_if(characters.begin(), characters.end(),
                                  [](const EmittedCharacter& character) { return character.text != " "; });
  if (first != characters.end() && first->text == "\xC2\xB7") first->text = "\xE2\x80\xA2";
}

std::string line_text(std::vector<EmittedCharacter> characters, const LineInk& ink) {
  const std::optional<double> measured = chinese_advance(characters);
  bullet_first(characters);
  narrow_marks(characters, measured, ink);
  const double advance = measured.value_or(kUsualChineseAdvance);
  std::string text;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const EmittedCharacter& character = characters[i];
    if (i > 0 && character.text != " " && characters[i - 1].text != " " &&
        spaced(characters[i - 1], character, character.step - characters[i - 1].step, advance, measured.has_value(),
               ink)) {
      text += ' ';
    }
    text += character.text;
  }
  return text;
}

DecodedLine decode_line(const Tensor& probabilities, std::size_t n, const CharacterSet& characters, const LineInk& ink) {
  DecodedLine line;
  if (probabilities.shape.size() != 3 || probabilities.shape[2] < 1) return line;
  const auto steps = static_cast<std::size_t>(probabilities.shape[1]);
  const auto classes = static_cast<std::size_t>(probabilities.shape[2]);
  const float* first = probabilities.values.data() + n * steps * classes;
  std::vector<EmittedCharacter> emitted;
  std::size_t previous = 0, run_start = 0;
  double confidence_sum = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    const float* step = first + t * classes;
    const std::size_t best = index_of_largest(step, classes);
    if (best != 0 && best != previous) {
      emitted.push_back({characters.text(best), static_cast<double>(t)});
      confidence_sum += step[best];
      run_start = t;
    } else if (best != 0) {
      emitted.back().step = (run_start + t) / 2.0;
    }
    previous = best;
  }
  line.confidence = emitted.empty() ? 0.0f : static_cast<float>(confidence_sum / emitted.size());
  line.text = line_text(std::move(emitted), ink);
  // A space the recogniser sees in the margin before or after the text is no part of it.
  const std::size_t begin = line.text.find_first_not_of(' ');
  line.text = begin == std::string::npos ? std::string() : line.text.substr(begin, line.text.find_last_not_of(' ') + 1 - begin);
  return line;
}

}  // namespace qw::engine
