// Turning Tesseract's words into lines of text, as the service did. All text is UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qw::bench {

// One recognised word with its horizontal extent in the picture's pixels.
struct TextWord {
  std::string text;
  int left = 0;
  int right = 0;
};

// One recognised line: its words in reading order and its box in the picture's pixels.
struct TextLine {
  std::vector<TextWord> words;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// True for characters written without spaces between them: CJK ideographs, kana, hangul, CJK
// punctuation and full-width forms.
bool is_unspaced_script(char32_t code_point);

// The words joined by single spaces, except where the characters on both sides of the gap are of an
// unspaced script: the engine separates every Chinese character as a word of its own, and a space
// there is an artefact, not text. A gap of `spaced_gap` pixels or more is a real space in any script.
std::string join_words(const std::vector<TextWord>& words, int spaced_gap = 1 << 30);
// The line's words joined, a gap of one and a half line heights or more counting as a space.
std::string line_text(const TextLine& line);

}  // namespace qw::bench
