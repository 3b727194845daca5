#include "engine/line_input.h"

#include <algorithm>
#include <cmath>

namespace qw::engine {

int scaled_line_width(int width, int height, int target_height, int largest_width) {
  if (width <= 0 || height <= 0) return 1;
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
        for (int x = 0; x < width; ++x) row[x] = scaled.pixel(x, y)[c] / 127.5f - 1.0f;
      }
    }
  }
  return tensor;
}

}  // namespace qw::engine
