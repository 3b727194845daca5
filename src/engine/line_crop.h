// The rows of a detected line that hold its own text. The detector's box grows its region by a fixed
// share of the region's size, and a long thin line grows far more above and below than its letters
// reach: at the recogniser's fixed height its text then shrinks until the model has too few steps
// for its characters, and a long line of small text is garbled. The box can also take in the
// ascenders or descenders of the next line.
#pragma once

#include <vector>

#include "engine/image.h"

namespace qw::engine {

// `box` with its top and bottom brought in to the line's ink and a little room around it: rows whose
// pixels all keep to the background's colour go, and so does ink at the box's top or bottom edge
// parted from the line's own by background rows (a neighbouring line's strokes). Left and right are
// kept. The box unchanged where no ink stands out from the background (a picture behind the text).
Box fitted_to_ink(const Image& picture, const Box& box);

// `box` parted where the line's ink leaves a gap of more than `widest_space` times its height: the
// detector takes two columns of a page a gutter apart for one line. Each part keeps `room` pixels on
// the side of the cut, and the box's rows; the box alone where no gap is that wide.
std::vector<Box> parted_at_wide_gaps(const Image& picture, const Box& box, double widest_space, int room);

}  // namespace qw::engine
