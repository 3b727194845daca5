// Cut-out text lines as model input, shared by the angle classifier and the recogniser: each line
// scaled to a fixed height with its width by aspect ratio, normalised to (x / 255 − 0.5) / 0.5, and
// padded on the right with zeros up to the batch's width.
#pragma once

#include <vector>

#include "engine/image.h"
#include "engine/tensor.h"

namespace qw::engine {

// The width a `width` × `height` line takes at `target_height`: by its aspect ratio, rounded up, at
// least 1 and at most `largest_width`.
int scaled_line_width(int width, int height, int target_height, int largest_width);

// [N, 3, target_height, batch_width] for the lines in order.
Tensor line_batch_input(const std::vector<const Image*>& lines, int target_height, int batch_width);

// Which of line `n`'s first `width` columns in such a tensor hold ink: a pixel of the column stands
// out from the line's background (the middle of its columns' middle values, so dark text on light
// and light on dark alike) by more than kInkContrast of the full range.
std::vector<bool> inked_columns(const Tensor& batch, std::size_t n, int width);
inline constexpr double kInkContrast = 0.157;

}  // namespace qw::engine
