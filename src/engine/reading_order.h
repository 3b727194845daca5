// Recognised pieces put in reading order: rows from top to bottom, pieces of a row from left to
// right, and pieces of one row that nearly touch joined into one line; where the lines of a document
// stand in columns, each column read through before the next.
#pragma once

#include <string>
#include <vector>

#include "engine/image.h"

namespace qw::engine {

struct RecognizedLine {
  std::string text;  // UTF-8
  Box box;           // in the picture's pixels
  float confidence = 0;
};

// The pieces in rows, top to bottom, each row's pieces from left to right. A piece joins a row when
// their vertical extents overlap by at least half the lower one's height (the row grows with its
// pieces, so a slightly skewed row stays one).
std::vector<std::vector<RecognizedLine>> in_rows(std::vector<RecognizedLine> pieces);

// The row's pieces but those lying mostly (four fifths of their width, half their height) over a wider
// one of the row: the same text that the detector found twice.
std::vector<RecognizedLine> without_repeats(std::vector<RecognizedLine> row);

// The pieces in rows as in_rows (but for repeats, as without_repeats), except where a gutter of a few characters runs down through rows
// of long lines filling the width on each side: those rows are read column by column, left first
// (a window's panes, far apart or of short items, are still read across; a line across the page
// between two runs of columns is read between them, even when too short to reach the gutter). Neighbours of a row whose gap is at most `joined_gap` times the row's height are one line,
// their texts joined by a space: the detector parts a line at a wide space, the text keeps it.
std::vector<RecognizedLine> in_reading_order(std::vector<RecognizedLine> pieces, double joined_gap = 1.0);

}  // namespace qw::engine
