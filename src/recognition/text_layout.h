// How recognised lines become the result text: one line a line as the service gave them, the lines
// of each paragraph joined, or everything on one line (the setting 排版).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_keys.h"
#include "engine/image.h"

namespace qw {

// Where a line stands in the picture, in pixels: the offline engine's boxes, or the place an online
// answer gives.
using LineBox = engine::Box;

struct TextLine {
  std::string text;            // GBK
  std::optional<LineBox> box;  // where the route knows it
};

// The lines of the result, each to be followed by "\r\n". By line: the texts exactly as given.
// Paragraphs: the lines of one paragraph joined (see join_lines); where both lines have boxes, a
// paragraph ends at a gap wider than the usual line spacing, before an indented line, after a line
// that stops short of the text's right edge, or where the text goes back up (a new column); without
// boxes, after a line ending in 。！？：；.!?: (closing quotes and brackets after it allowed).
// One line: every line joined. Joining drops the spaces at both ends of each line and lines left
// empty; an empty line ends a paragraph.
std::vector<std::string> laid_out_lines(const std::vector<TextLine>& lines, config::ResultLayout layout);
// The same lines, each followed by "\r\n".
std::string laid_out_text(const std::vector<TextLine>& lines, config::ResultLayout layout);

// `next` appended to `joined` as the next line of the same paragraph: nothing between two double-
// byte characters or beside full-width punctuation, one space otherwise; a hyphen between a letter
// at the end of `joined` and a small letter starting `next` splits a word and goes.
void join_lines(std::string& joined, std::string_view next);

// Lines without boxes from texts that may hold line breaks of their own ("\n" or "\r\n").
std::vector<TextLine> lines_of_texts(const std::vector<std::string>& texts);

}  // namespace qw
