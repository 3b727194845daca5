// A table's vertical ruling lines inside the detector's boxes. The detector takes text standing
// close on both sides of a thin line for one line of text (a spreadsheet's cells are a few pixels
// apart), so a box that a ruling line crosses is parted there before its text is read.
#pragma once

#include <vector>

#include "engine/image.h"

namespace qw::engine {

// The boxes with every box that a vertical ruling line crosses parted at that line, the line itself
// in neither part; parts narrower than a few pixels hold no text and are left out. A ruling line is
// a run of at most a few pixel columns, inside the box, that differ from the box's background over
// the middle of the box's height and on some way above or below the box (a glyph's stroke ends
// where its text does).
std::vector<Box> parted_at_rulings(const Image& picture, const std::vector<Box>& boxes);

}  // namespace qw::engine
