// A table rebuilt from where its text stands: the recognised pieces of a picture of a table become
// rows of cells by their boxes alone, so a spreadsheet can be written without any service.
//
// Rows: pieces whose boxes overlap vertically (in_rows); a piece lying mostly inside a wider one of
// its row is the same text found twice and left out. Columns: pieces of different rows whose
// horizontal extents overlap belong to one column, most-overlapping pairs first, and never two pieces
// of one row; a piece that reaches over several columns (a heading over the whole table) goes to the
// leftmost of them, the cell a spreadsheet shows a merged cell's text in. A piece alone in its column
// that follows a piece of its row within one line height is the rest of that piece's cell (the
// detector parts a line at a wide space). Pieces that fall in one cell are joined by a space, left to
// right; a row with nothing in a column gets an empty cell there.
// Multi-line text in one cell becomes one row per line.
#pragma once

#include <vector>

#include "common/spreadsheet_xls.h"
#include "engine/reading_order.h"

namespace qw::engine {

// The table's rows, top to bottom, each with one cell (UTF-8, as the pieces' texts) per column, left
// to right: every row has as many cells as the table has columns. No rows for no pieces.
// Give it the pieces as the detector found them (LocalEngine::read with Pieces::kept_apart): lines
// joined for reading would run two cells that stand close together into one.
SheetRows table_rows(std::vector<RecognizedLine> pieces);

}  // namespace qw::engine
