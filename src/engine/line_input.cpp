/*
 * Turns cut-out line pictures into one batch tensor for the line models, and reads back which
 * columns of a line in such a tensor hold ink. scaled_line_width gives each line's width at the
 * target height. line_batch_input resizes every line to that width and writes its channels as
 * planes of values in -1 … 1. inked_columns takes a line's planes back, finds each column's
 * darkest, lightest and middle grey, and compares them with the line's background.
 */
#include "engine/line_input.h"

#include <algorithm>
#include <cmath>

namespace qw::engine {

int scaled_line_width(int width, int height, int target_height, int largest_width) {
  if (width <= 0 || height <= 0) return 1;
  // For example, a 200 × 20 line at height 48 takes ceil(48 × 200 / 20) = 480 columns, then is
  // clamped to between 1 and largest_width.
  const double scaled = std::ceil(static_cast<double>(target_height) * width / height);
  return static_cast<int>(std::clamp(scaled, 1.0, static_cast<double>(largest_width)));
}

Tensor line_batch_input(const std::vector<const Image*>& lines, int target_height, int batch_width) {
  Tensor tensor;
  tensor.shape = {static_cast<std::int64_t>(lines.size()), 3, target_height, batch_width};
  tensor.values.assign(Tensor::element_count(tensor.shape), 0.0f);
  const std::size_t plane = static_cast<std::size_t>(target_height) * batch_width;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const Image& line = *lines[n];
    const int width = scaled_line_width(line.width, line.height, target_height, batch_width);
    const Image scaled = resized(line, width, target_height);
    float* first = &tensor.values[plane * 3 * n];
    for (int c = 0; c < 3; ++c) {
      for (int y = 0; y < target_height; ++y) {
        float* row = first + plane * c + static_cast<std::size_t>(y) * batch_width;
        // Planes follow the image's BGR order; grey 0 becomes -1 and 255 becomes 1, and columns
        // from `width` on keep the zeros assigned above.
        for (int x = 0; x < width; ++x) row[x] = scaled.pixel(x, y)[c] / 127.5f - 1.0f;
      }
    }
  }
  return tensor;
}

std::vector<bool> inked_columns(const Tensor& batch, std::size_t n, int width) {
  if (batch.shape.size() != 4 || batch.shape[1] != 3 || width <= 0) return {};
  const auto height = static_cast<std::size_t>(batch.shape[2]);
  const auto batch_width = static_cast<std::size_t>(batch.shape[3]);
  const auto columns = std::min(static_cast<std::size_t>(width), batch_width);
  const std::size_t plane = height * batch_width;
  const float* first = batch.values.data() + plane * 3 * n;
  std::vector<float> darkest(columns), lightest(columns), middles(columns), column(height);
  for (std::size_t x = 0; x < columns; ++x) {
    for (std::size_t y = 0; y < height; ++y) {
      const std::size_t at = y * batch_width + x;
      column[y] = (first[at] + first[plane + at] + first[2 * plane + at]) / 3.0f;
    }
    const auto [low, high] = std::minmax_element(column.begin(), column.end());
    darkest[x] = *low;
    lightest[x] = *high;
    // nth_element reorders `column`, which is why the darkest and lightest are read before it.
    std::nth_element(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(height / 2), column.end());
    middles[x] = column[height / 2];
  }
  std::nth_element(middles.begin(), middles.begin() + static_cast<std::ptrdiff_t>(columns / 2), middles.end());
  const float background = middles[columns / 2];
  // The tensor's values span 2 (-1 … 1).
  const auto contrast = static_cast<float>(2 * kInkContrast);
  std::vector<bool> inked(columns);
  for (std::size_t x = 0; x < columns; ++x) {
    inked[x] = background - darkest[x] > contrast || lightest[x] - background > contrast;
  }
  return inked;
}

}  // namespace qw::engine
